#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace moxvale::json {

struct Number;

// The fixed phrases of the syntax errors, each used exactly as it stands.
namespace syntax {
    inline constexpr std::string_view eof_while_parsing_value = "EOF while parsing a value";
    inline constexpr std::string_view eof_while_parsing_list = "EOF while parsing a list";
    inline constexpr std::string_view eof_while_parsing_object = "EOF while parsing an object";
    inline constexpr std::string_view eof_while_parsing_string = "EOF while parsing a string";
    inline constexpr std::string_view expected_value = "expected value";
    inline constexpr std::string_view expected_ident = "expected ident";
    inline constexpr std::string_view expected_colon = "expected `:`";
    inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
    inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
    inline constexpr std::string_view key_must_be_a_string = "key must be a string";
    inline constexpr std::string_view trailing_comma = "trailing comma";
    inline constexpr std::string_view trailing_characters = "trailing characters";
    inline constexpr std::string_view invalid_number = "invalid number";
    inline constexpr std::string_view number_out_of_range = "number out of range";
    inline constexpr std::string_view invalid_escape = "invalid escape";
    inline constexpr std::string_view control_character
        = "control character (\\u0000-\\u001F) found while parsing a string";
    inline constexpr std::string_view lone_leading_surrogate = "lone leading surrogate in hex escape";
    inline constexpr std::string_view unexpected_end_of_hex_escape = "unexpected end of hex escape";
    inline constexpr std::string_view invalid_unicode_code_point = "invalid unicode code point";
    inline constexpr std::string_view recursion_limit_exceeded = "recursion limit exceeded";
}

// The expectation texts of the field kinds.
inline constexpr std::string_view expecting_string = "a string";
inline constexpr std::string_view expecting_boolean = "a boolean";
inline constexpr std::string_view expecting_sequence = "a sequence";

// The messages that readers of records form themselves.
std::string missing_field_message(std::string_view key);
std::string duplicate_field_message(std::string_view key);
std::string invalid_length_message(std::size_t count, std::string_view expected);
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);

// The found-value texts of a reading error: "string \"x\"", "integer `5`", "floating point `1.5`",
// "boolean `true`", "null", "sequence", "map".
std::string found_string(std::string_view text);
std::string found_unsigned(std::uint64_t value);
std::string found_signed(std::int64_t value);
std::string found_double(double value);
std::string found_number(const Number& number);
std::string found_boolean(bool value);
inline constexpr std::string_view found_null = "null";
inline constexpr std::string_view found_sequence = "sequence";
inline constexpr std::string_view found_map = "map";

// Appends `text` in double quotes, with a backslash before each double quote and backslash, and
// control characters (U+0000 to U+001F, U+007F, U+0080 to U+009F) written as escapes (\n, \r, \t,
// \0, else \u{1b}, \u{85}). Other non-ASCII text is kept.
void append_quoted(std::string& out, std::string_view text);

}
