/*
 * Builds the texts of reading errors: fixed phrases around a key, a count or a description of the
 * value found, plus the quoting that makes a found string printable. found_number dispatches on
 * the Number's kind to the unsigned, signed or floating point wording, the last formatted by
 * format_double. found_string uses append_quoted, which writes escapes for control characters and
 * keeps other text as it is.
 */
#include "json/messages.hpp"

#include "json/cursor.hpp"
#include "json/writer.hpp"

namespace moxvale::json {

std::string missing_field_message(std::string_view key)
{
    std::string message = "missing field `";
    message += key;
    message += '`';
    return message;
}

std::string duplicate_field_message(std::string_view key)
{
    std::string message = "duplicate field `";
    message += key;
    message += '`';
    return message;
}

// invalid_length_message(2, "a pair") gives "invalid length 2, expected a pair".
std::string invalid_length_message(std::size_t count, std::string_view expected)
{
    std::string message = "invalid length ";
    message += std::to_string(count);
    message += ", expected ";
    message += expected;
    return message;
}

std::string invalid_type_message(std::string_view found, std::string_view expected)
{
    std::string message = "invalid type: ";
    message += found;
    message += ", expected ";
    message += expected;
    return message;
}

std::string invalid_value_message(std::string_view found, std::string_view expected)
{
    std::string message = "invalid value: ";
    message += found;
    message += ", expected ";
    message += expected;
    return message;
}

std::string found_string(std::string_view text)
{
    std::string found = "string ";
    append_quoted(found, text);
    return found;
}

std::string found_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string found_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string found_double(double value) { return "floating point `" + format_double(value) + "`"; }

// Each kind gets its own wording, so -0 reads as floating point while 0 reads as an integer.
std::string found_number(const Number& number)
{
    switch (number.kind) {
    case Number::Kind::Unsigned:
        return found_unsigned(number.unsigned_value);
    case Number::Kind::Signed:
        return found_signed(number.signed_value);
    case Number::Kind::Double:
        break;
    }
    return found_double(number.double_value);
}

std::string found_boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

namespace {

    void append_escaped_code(std::string& out, unsigned code)
    {
        static constexpr char hex_digits[] = "0123456789abcdef";
        out += "\\u{";
        if (code >= 0x10)
            out += hex_digits[code >> 4];
        out += hex_digits[code & 0xf];
        out += '}';
    }

}

void append_quoted(std::string& out, std::string_view text)
{
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        auto byte = static_cast<unsigned char>(c);
        // U+0080 to U+009F, the second block of control characters, are two bytes in UTF-8: C2 80
        // to C2 9F.
        if (byte == 0xc2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                append_escaped_code(out, next);
                ++i;
                continue;
            }
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            // All other bytes, including the rest of any UTF-8 text, are copied unchanged.
            if (byte < 0x20 || byte == 0x7f) {
                append_escaped_code(out, byte);
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

}
