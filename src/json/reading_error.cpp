/*
 * Turns a ReadingError into text: plain() appends its line and column to the message, and debug()
 * puts the quoted message and place in an Error form.
 */
#include "json/reading_error.hpp"

#include "json/messages.hpp"

namespace moxvale::json {

std::string ReadingError::plain() const
{
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string ReadingError::debug() const
{
    std::string text = "Error(";
    append_quoted(text, message);
    text += ", line: ";
    text += std::to_string(line);
    text += ", column: ";
    text += std::to_string(column);
    text += ')';
    return text;
}

}
