/*
 * Holds the parts of the record and list readers that do not depend on the record type. Each field
 * reader peeks past whitespace, reports end of text as an unexpected end, reports a wrong first
 * character as a wrong-kind error naming what it expected, and otherwise leaves the value to the
 * cursor's own reader. Outputs are assigned only after the read succeeds, so a failed read leaves
 * them as they were.
 */
#include "json/record.hpp"

#include "json/messages.hpp"
#include "json/type_names.hpp"

namespace moxvale::json {

std::optional<std::size_t> match_key(std::span<const std::string_view> keys, std::string_view key)
{
    // A linear byte-for-byte scan, so if keys repeat the first index wins; with keys {"width",
    // "height"}, "height" gives 1.
    for (std::size_t index = 0; index < keys.size(); ++index) {
        if (keys[index] == key)
            return index;
    }
    return std::nullopt;
}

ReadResult<RecordForm> open_record(Cursor& cursor, const RecordShape& shape)
{
    int c = cursor.peek_after_whitespace();
    if (c == end_of_text)
        return tl::unexpected(cursor.peek_error(syntax::eof_while_parsing_value));
    // '[' is accepted only when the shape allows the array form; otherwise it falls to the
    // wrong-kind error naming shape.description.
    if (c == '{' || (c == '[' && shape.array_form)) {
        cursor.take();
        return c == '{' ? RecordForm::Object : RecordForm::Array;
    }
    return tl::unexpected(cursor.invalid_type(shape.description));
}

ReadingError record_too_short(Cursor& cursor, const RecordShape& shape, std::size_t count)
{
    // The closing bracket is taken before the record is found short.
    cursor.take();
    // `count` is how many fields were read before the array ended: [1, 2] for a three-field record
    // gives 2.
    return cursor.error(invalid_length_message(count, shape.length_description));
}

ReadingError repeated_key(Cursor& cursor, std::string_view key)
{
    std::string message = duplicate_field_message(key);
    // Skipping the blanks after the key puts the reported place on the next character rather than
    // right after the key.
    cursor.skip_whitespace();
    return cursor.error(message);
}

ReadResult<> close_record_object(Cursor& cursor, const RecordShape& shape, std::uint64_t fields_read)
{
    // The closing brace is taken before missing keys are looked for.
    cursor.take();
    // Required fields are checked in declared order and the first one missing is reported: keys a,
    // b, c with optional_fields 4 (c) and fields_read 1 (only a) stops at index 1 and names b.
    for (std::size_t index = 0; index < shape.keys.size(); ++index) {
        std::uint64_t bit = std::uint64_t { 1 } << index;
        if (!(fields_read & bit) && !(shape.optional_fields & bit))
            return tl::unexpected(cursor.error(missing_field_message(shape.keys[index])));
    }
    return {};
}

ReadResult<> open_list(Cursor& cursor)
{
    int c = cursor.peek_after_whitespace();
    if (c == end_of_text)
        return tl::unexpected(cursor.peek_error(syntax::eof_while_parsing_value));
    if (c != '[')
        return tl::unexpected(cursor.invalid_type(expecting_sequence));
    cursor.take();
    return {};
}

ReadResult<> read_text(Cursor& cursor, std::string& out)
{
    int c = cursor.peek_after_whitespace();
    if (c == end_of_text)
        return tl::unexpected(cursor.peek_error(syntax::eof_while_parsing_value));
    if (c != '"')
        return tl::unexpected(cursor.invalid_type(expecting_string));
    auto text = cursor.read_string();
    if (!text)
        return tl::unexpected(std::move(text.error()));
    out = std::string(*text);
    return {};
}

ReadResult<> read_optional_text(Cursor& cursor, std::optional<std::string>& out)
{
    // Only 'n' is taken as null; anything else goes to read_text, whose errors name a string as
    // the expectation.
    if (cursor.peek_after_whitespace() == 'n') {
        if (auto literal = cursor.read_null(); !literal)
            return literal;
        out.reset();
        return {};
    }
    std::string text;
    if (auto read = read_text(cursor, text); !read)
        return read;
    out = std::move(text);
    return {};
}

ReadResult<> read_flag(Cursor& cursor, bool& out)
{
    int c = cursor.peek_after_whitespace();
    if (c == end_of_text)
        return tl::unexpected(cursor.peek_error(syntax::eof_while_parsing_value));
    // The first letter only chooses the reader; read_boolean checks the rest of the literal.
    if (c != 't' && c != 'f')
        return tl::unexpected(cursor.invalid_type(expecting_boolean));
    auto flag = cursor.read_boolean();
    if (!flag)
        return tl::unexpected(std::move(flag.error()));
    out = *flag;
    return {};
}

ReadResult<> read_f64(Cursor& cursor, double& out)
{
    int c = cursor.peek_after_whitespace();
    if (c == end_of_text)
        return tl::unexpected(cursor.peek_error(syntax::eof_while_parsing_value));
    if (c != '-' && !(c >= '0' && c <= '9'))
        return tl::unexpected(cursor.invalid_type(f64_type_name));
    auto number = cursor.read_number();
    if (!number)
        return tl::unexpected(std::move(number.error()));
    // Unsigned, signed and double numbers are all accepted and converted.
    out = number->as_double();
    return {};
}

ReadResult<> read_text_list(Cursor& cursor, std::vector<std::string>& out)
{
    // Elements collect in a local vector, so a failure partway through the list leaves `out`
    // unchanged.
    std::vector<std::string> texts;
    auto read = read_list(cursor, [&](Cursor& at) {
        std::string text;
        if (auto element = read_text(at, text); !element)
            return element;
        texts.push_back(std::move(text));
        return ReadResult<> {};
    });
    if (!read)
        return read;
    out = std::move(texts);
    return {};
}

}
