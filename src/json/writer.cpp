/*
 * Writes Values as compact JSON with no whitespace, appended to a caller's string. write_value
 * dispatches on the kind and recurses into arrays and objects; packed arrays write their bytes as
 * decimal numbers without unpacking. Strings escape quotes, backslashes and control bytes; doubles
 * use their shortest round-trip digits in plain or exponent form, with non-finite ones written as
 * null. format_double gives the same number text but names NaN and infinities.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace moxvale::json {

namespace {

    constexpr char hex_digits[] = "0123456789abcdef";

    void write_value(std::string& out, const Value& value);

    void write_array(std::string& out, const Array& array)
    {
        out += '[';
        if (array.is_packed()) {
            bool first = true;
            for (std::uint8_t byte : array.bytes()) {
                if (!first)
                    out += ',';
                first = false;
                // Three characters hold 255, the largest byte; to_chars writes no terminator.
                char digits[4];
                auto end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(byte)).ptr;
                out.append(digits, end);
            }
        } else {
            bool first = true;
            // The const items() is usable here because this branch runs only for unpacked arrays.
            for (const Value& item : array.items()) {
                if (!first)
                    out += ',';
                first = false;
                write_value(out, item);
            }
        }
        out += ']';
    }

    void write_object(std::string& out, const Object& object)
    {
        out += '{';
        bool first = true;
        for (const auto& [name, member] : object) {
            if (!first)
                out += ',';
            first = false;
            write_string(out, name);
            out += ':';
            write_value(out, member);
        }
        out += '}';
    }

    // Values nest only as deep as the reader allows (or as code builds them), so writing them
    // recursively is bounded.
    void write_value(std::string& out, const Value& value)
    {
        switch (value.kind()) {
        case Value::Kind::Null:
            out += "null";
            return;
        case Value::Kind::Boolean:
            out += value.as_bool() ? "true" : "false";
            return;
        case Value::Kind::Unsigned:
            out += std::to_string(value.as_unsigned());
            return;
        case Value::Kind::Signed:
            out += std::to_string(value.as_signed());
            return;
        case Value::Kind::Double:
            write_double(out, value.as_double());
            return;
        case Value::Kind::String:
            write_string(out, value.as_string());
            return;
        case Value::Kind::Array:
            write_array(out, value.as_array());
            return;
        case Value::Kind::Object:
            write_object(out, value.as_object());
            return;
        }
    }

    // Writes a finite double in the float form, from its shortest round-trip digits.
    void write_finite_double(std::string& out, double value)
    {
        char scientific[32];
        // Scientific form with no precision gives the shortest digits that read back as the same
        // double: 1234.5 gives "1.2345e+03".
        auto end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
        std::string_view text(scientific, static_cast<std::size_t>(end - scientific));

        if (text.front() == '-') {
            out += '-';
            text.remove_prefix(1);
        }
        std::size_t exponent_mark = text.find('e');
        std::string digits;
        // Dropping the point leaves the significant digits, "12345"; the exponent, sign included,
        // parses to 3.
        for (char c : text.substr(0, exponent_mark)) {
            if (c != '.')
                digits += c;
        }
        int exponent = std::atoi(std::string(text.substr(exponent_mark + 1)).c_str());

        // The place of the decimal point, counted in digits from the first one.
        const int point = exponent + 1;
        const int count = static_cast<int>(digits.size());
        // Whole numbers up to 16 digits are padded with zeros and end in ".0": 1e3 has digits "1"
        // and point 4, giving "1000.0"; 1e16 has point 17 and goes to the exponent form.
        if (point >= count && point <= 16) {
            out += digits;
            out.append(static_cast<std::size_t>(point - count), '0');
            out += ".0";
        } else if (point > 0 && point <= 16) {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out += '.';
            out.append(digits, static_cast<std::size_t>(point));
        } else if (point > -5 && point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else {
            // The exponent form has no plus sign or padding: 1.2e-06 gives "1.2e-6" and 1e20 gives
            // "1e20".
            out += digits[0];
            if (count > 1) {
                out += '.';
                out.append(digits, 1);
            }
            out += 'e';
            out += std::to_string(point - 1);
        }
    }

}

void write_string(std::string& out, std::string_view text)
{
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        // Bytes from 0x20 up, other than quote and backslash, only extend the current run, so high
        // bytes such as UTF-8 pass through unchanged.
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        // The plain run before the escaped byte goes out in one append.
        out.append(text, run, i - run);
        run = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out += hex_digits[byte >> 4];
            out += hex_digits[byte & 0xf];
        }
    }
    // The run after the last escaped byte, or the whole text when nothing was escaped.
    out.append(text, run);
    out += '"';
}

void write_double(std::string& out, double value)
{
    // JSON has no form for NaN or infinities, so they are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    write_finite_double(out, value);
}

std::string format_double(double value)
{
    // Unlike write_double, non-finite values are named rather than written as null; finite ones
    // get the same text, so 2.0 gives "2.0".
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    std::string out;
    write_finite_double(out, value);
    return out;
}

void write_compact(std::string& out, const Value& value) { write_value(out, value); }

std::string write_compact(const Value& value)
{
    std::string out;
    write_value(out, value);
    return out;
}

}
