#pragma once

#include "json/messages.hpp"
#include "json/reading_error.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace moxvale::json {

template <typename T = void> using ReadResult = tl::expected<T, ReadingError>;

// A number in the form the reader found it: unsigned 64-bit for an integer from 0 that fits,
// signed 64-bit for a negative integer that fits, else a double (-0 included, as negative zero).
struct Number {
    enum class Kind : std::uint8_t { Unsigned, Signed, Double };
    Kind kind { Kind::Unsigned };
    std::uint64_t unsigned_value { 0 };
    std::int64_t signed_value { 0 };
    double double_value { 0 };

    // The nearest double, whatever the kind.
    double as_double() const;
};

// What `peek` returns at the end of the text.
inline constexpr int end_of_text = -1;

// The tokenizer that every reader in the program works on: one pass over the bytes of a strict
// JSON text (RFC 8259), with the position kept as a byte offset only. Line and column are
// counted from the offset when an error is made, so reading costs nothing for them.
//
// An error is placed after the bytes taken so far (`error`), or after the next byte as well
// (`peek_error`), which is how a syntax error names the byte that broke it.
class Cursor {
public:
    explicit Cursor(std::string_view text)
        : m_text(text)
    {
    }

    std::string_view text() const { return m_text; }
    std::size_t offset() const { return m_offset; }
    bool at_end() const { return m_offset >= m_text.size(); }
    // The next byte (0-255), or end_of_text.
    int peek() const { return at_end() ? end_of_text : static_cast<unsigned char>(m_text[m_offset]); }
    void take() { ++m_offset; }
    // Takes every byte up to `offset`, for readers that have looked ahead in text() themselves.
    void take_to(std::size_t offset) { m_offset = offset; }
    // Skips blanks, tabs, line feeds and carriage returns, nothing else.
    void skip_whitespace()
    {
        while (m_offset < m_text.size()) {
            char c = m_text[m_offset];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
                break;
            ++m_offset;
        }
    }
    int peek_after_whitespace()
    {
        skip_whitespace();
        return peek();
    }

    ReadingError error(std::string_view message) const;
    ReadingError peek_error(std::string_view message) const;

    // Scalars. Each expects the cursor on the value's first byte and leaves it just after the value.
    // The decoded string stays valid until the next string is read from this cursor.
    ReadResult<std::string_view> read_string();
    ReadResult<Number> read_number();
    ReadResult<bool> read_boolean();
    ReadResult<> read_null();

    // Skips one whole value, checking its syntax. Open brackets and braces are kept on a stack of
    // their own, so a value may nest to any depth.
    ReadResult<> skip_value();

    // Between array elements: after the opening bracket (`first`) or after an element. True when
    // an element follows (the cursor is then on it); false when the closing bracket is next, not
    // yet taken.
    ReadResult<bool> array_has_next(bool first)
    {
        int c = peek_after_whitespace();
        if (c == ']')
            return false;
        if (c == ',' && !first) {
            take();
            c = peek_after_whitespace();
            if (c == ']')
                return tl::unexpected(peek_error(syntax::trailing_comma));
            if (c == end_of_text)
                return tl::unexpected(peek_error(syntax::eof_while_parsing_value));
            return true;
        }
        if (c == end_of_text)
            return tl::unexpected(peek_error(syntax::eof_while_parsing_list));
        if (first)
            return true;
        return tl::unexpected(peek_error(syntax::expected_list_comma_or_end));
    }
    // Between object members, in the same way: the decoded key of the next member, or nothing
    // when the closing brace is next, not yet taken.
    ReadResult<std::optional<std::string_view>> object_next_key(bool first);
    // The colon after a key.
    ReadResult<> object_colon();
    // The end of a record given as an array, after its last field: the closing bracket is taken;
    // a further element fails with "trailing characters".
    ReadResult<> close_record_array();

    // The wrong-kind error for the value at the cursor: a string, number or literal is read whole
    // to describe it; an array or object is described without taking its opening byte. A value
    // that is itself malformed gives its syntax error instead.
    ReadingError invalid_type(std::string_view expected);

private:
    ReadingError error_at(std::size_t offset, std::string_view message) const;
    ReadResult<> read_escape();
    ReadResult<std::uint16_t> read_hex_escape();
    ReadResult<> read_literal(std::string_view word);
    std::size_t valid_utf8_sequence(std::size_t at) const;

    std::string_view m_text;
    std::size_t m_offset { 0 };
    std::string m_scratch;
};

// Line (from 1) and column (bytes of that line up to and including the last byte taken) of a
// reader that has taken the first `taken` bytes of `text`.
ReadingError make_reading_error(std::string_view text, std::size_t taken, std::string_view message);

}
