#pragma once

#include <string>
#include <tl/expected.hpp>

namespace moxvale {

// An expected failure, carried as a value. `message` is the text shown to whoever asked.
struct Error {
    std::string message;
};

template <typename T = void> using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(std::string message) { return tl::unexpected<Error>(Error { std::move(message) }); }

}
