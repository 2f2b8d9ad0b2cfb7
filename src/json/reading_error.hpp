#pragma once

#include <cstdint>
#include <string>

namespace moxvale::json {

// A failed read: the message and the place (line from 1, column in bytes) where the reader stopped.
struct ReadingError {
    std::string message;
    std::uint64_t line { 1 };
    std::uint64_t column { 0 };

    // "<message> at line <line> column <column>"
    std::string plain() const;
    // "Error(\"<message>\", line: <line>, column: <column>)", with \" and \\ escaped in the message.
    std::string debug() const;
};

}
