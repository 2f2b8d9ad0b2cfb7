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

void append_quoted(std::string& out, std::string_view text)
{
    static constexpr char hex_digits[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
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
            if (byte < 0x20 || byte == 0x7f) {
                out += "\\u{";
                if (byte >= 0x10)
                    out += hex_digits[byte >> 4];
                out += hex_digits[byte & 0xf];
                out += '}';
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

}
