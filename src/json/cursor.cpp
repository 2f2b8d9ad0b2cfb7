/*
 * Reads JSON scalars and structure for a Cursor that keeps only a byte offset into the text, plus
 * the helpers these readers share. read_string scans plain bytes in place and returns a view into
 * the text, switching to the cursor's scratch buffer only once an escape appears; read_escape and
 * read_hex_escape append decoded bytes to that buffer. read_number checks the number grammar
 * first, then picks an unsigned, signed or double form. The structural steps (array_has_next,
 * object_next_key, object_colon) are called in turn by callers or by skip_value's stack loop. Each
 * error is placed from an offset alone by make_reading_error.
 */
#include "json/cursor.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

namespace moxvale::json {

namespace {

    // Takes an int so that both peek's bytes (0-255) and end_of_text (-1) can be tested; -1 is
    // simply not a digit.
    bool is_digit(int c) { return c >= '0' && c <= '9'; }

    // The value 0 to 15 of a hex digit in either case, or -1 for any other byte or end_of_text,
    // which read_hex_escape reports as an invalid escape.
    int hex_value(int c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Encodes by range into 1 to 4 bytes: U+00E9 is below 0x800, so it gives 0xc0|0x03 = C3 then
    // 0x80|0x29 = A9. read_escape never passes a surrogate, and a combined pair is at most
    // 0x10FFFF, so the four-byte branch covers the rest.
    void append_utf8(std::string& out, std::uint32_t code_point)
    {
        if (code_point < 0x80) {
            out += static_cast<char>(code_point);
        } else if (code_point < 0x800) {
            out += static_cast<char>(0xc0 | (code_point >> 6));
            out += static_cast<char>(0x80 | (code_point & 0x3f));
        } else if (code_point < 0x10000) {
            out += static_cast<char>(0xe0 | (code_point >> 12));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code_point & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (code_point >> 18));
            out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code_point & 0x3f));
        }
    }

    // Whether a number that the double conversion reports as out of range is too large (rather
    // than too small, which reads as zero). `digits` is a valid JSON number.
    bool overflows(std::string_view digits)
    {
        std::size_t i = digits.front() == '-' ? 1 : 0;
        // The decimal exponent of the first significant digit, up to a constant.
        std::int64_t magnitude = 0;
        bool significant = false;
        // Each integer digit from the first nonzero one on raises the magnitude, so leading zeros
        // do not count: 00123 gives 3.
        for (; i < digits.size() && is_digit(digits[i]); ++i) {
            if (digits[i] != '0')
                significant = true;
            if (significant)
                ++magnitude;
        }
        if (i < digits.size() && digits[i] == '.') {
            // Before the first significant digit, each fraction zero lowers the magnitude (0.001
            // gives -2); digits after it change nothing.
            for (++i; i < digits.size() && is_digit(digits[i]); ++i) {
                if (significant)
                    continue;
                if (digits[i] != '0')
                    significant = true;
                else
                    --magnitude;
            }
        }
        // The exponent is capped at 1e9 while it is accumulated, so a very long exponent cannot
        // wrap; at that size only its sign decides the outcome.
        std::int64_t exponent = 0;
        if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
            ++i;
            bool negative = false;
            if (digits[i] == '+' || digits[i] == '-')
                negative = digits[i++] == '-';
            for (; i < digits.size(); ++i)
                exponent = std::min<std::int64_t>(exponent * 10 + (digits[i] - '0'), 1'000'000'000);
            if (negative)
                exponent = -exponent;
        }
        // Only the sign of magnitude + exponent matters here, since the conversion has already
        // failed: 1e400 gives 1 + 400 > 0, too large; 0.001e-400 gives -2 - 400, too small. A
        // number of zeros alone is never too large.
        return significant && magnitude + exponent > 0;
    }

}

// Reads the field that kind names; unsigned and signed values beyond 2^53 may lose low digits in
// the conversion.
double Number::as_double() const
{
    switch (kind) {
    case Kind::Unsigned:
        return static_cast<double>(unsigned_value);
    case Kind::Signed:
        return static_cast<double>(signed_value);
    case Kind::Double:
        break;
    }
    return double_value;
}

ReadingError make_reading_error(std::string_view text, std::size_t taken, std::string_view message)
{
    // Clamping lets an offset one past the end, as peek_error gives at the end of the text, still
    // describe the last line.
    taken = std::min(taken, text.size());
    std::string_view before = text.substr(0, taken);
    std::size_t last_line_feed = before.rfind('\n');
    std::size_t line_start = last_line_feed == std::string_view::npos ? 0 : last_line_feed + 1;
    ReadingError error;
    error.message = std::string(message);
    error.line = 1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
    error.column = taken - line_start;
    return error;
}

ReadingError Cursor::error_at(std::size_t offset, std::string_view message) const
{
    return make_reading_error(m_text, offset, message);
}

ReadingError Cursor::error(std::string_view message) const { return error_at(m_offset, message); }

// The extra byte puts the offending byte inside the reported column, so the column names the byte
// that broke the syntax.
ReadingError Cursor::peek_error(std::string_view message) const { return error_at(m_offset + 1, message); }

// The length of the well-formed UTF-8 sequence at a byte of 0x80 or above, or 0 if it is
// ill-formed. The narrower second-byte ranges after E0, ED, F0 and F4 refuse overlong forms,
// surrogates and code points above U+10FFFF; lead bytes C0, C1 and F5 and above match no branch.
std::size_t Cursor::valid_utf8_sequence(std::size_t at) const
{
    // Past the end yields end_of_text, which lies in no range, so a sequence cut off by the end
    // reads as invalid (0).
    auto byte = [&](std::size_t i) -> int {
        return at + i < m_text.size() ? static_cast<unsigned char>(m_text[at + i]) : end_of_text;
    };
    auto in = [](int c, int low, int high) { return c >= low && c <= high; };
    int lead = byte(0);
    if (in(lead, 0xc2, 0xdf))
        return in(byte(1), 0x80, 0xbf) ? 2 : 0;
    if (in(lead, 0xe0, 0xef)) {
        int low = lead == 0xe0 ? 0xa0 : 0x80;
        int high = lead == 0xed ? 0x9f : 0xbf;
        return in(byte(1), low, high) && in(byte(2), 0x80, 0xbf) ? 3 : 0;
    }
    if (in(lead, 0xf0, 0xf4)) {
        int low = lead == 0xf0 ? 0x90 : 0x80;
        int high = lead == 0xf4 ? 0x8f : 0xbf;
        return in(byte(1), low, high) && in(byte(2), 0x80, 0xbf) && in(byte(3), 0x80, 0xbf) ? 4 : 0;
    }
    return 0;
}

ReadResult<std::string_view> Cursor::read_string()
{
    // Takes the opening quote, which the caller has found.
    take();
    std::size_t start = m_offset;
    // Set once the first escape is met: from then on the decoded text is built in m_scratch,
    // `run` being the start of the bytes not yet copied there.
    bool decoded = false;
    std::size_t run = start;
    const std::size_t size = m_text.size();
    for (;;) {
        // Bytes needing no handling are skipped in one tight loop; it stops at a quote, backslash,
        // control byte or non-ASCII lead byte.
        while (m_offset < size) {
            auto c = static_cast<unsigned char>(m_text[m_offset]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                break;
            ++m_offset;
        }
        if (m_offset >= size)
            return tl::unexpected(error(syntax::eof_while_parsing_string));
        auto c = static_cast<unsigned char>(m_text[m_offset]);
        if (c == '"') {
            take();
            // With no escape the result is a view straight into the text; the -1 leaves out the
            // closing quote just taken.
            if (!decoded)
                return m_text.substr(start, m_offset - 1 - start);
            // The last unescaped run is copied after the decoded text, and the view points into
            // m_scratch.
            m_scratch.append(m_text.substr(run, m_offset - 1 - run));
            return std::string_view(m_scratch);
        }
        if (c == '\\') {
            // m_scratch is cleared only at a string's first escape, so a string without escapes
            // leaves earlier decoded text in place.
            if (!decoded) {
                m_scratch.clear();
                decoded = true;
            }
            // The bytes before the backslash are copied first so the decoded text keeps its order.
            m_scratch.append(m_text.substr(run, m_offset - run));
            take();
            if (auto escape = read_escape(); !escape)
                return tl::unexpected(std::move(escape.error()));
            // The next unescaped run starts after the escape's last byte.
            run = m_offset;
            continue;
        }
        if (c < 0x20) {
            // The control byte is taken first so the error's column names it.
            take();
            return tl::unexpected(error(syntax::control_character));
        }
        std::size_t length = valid_utf8_sequence(m_offset);
        if (length == 0) {
            // A sequence cut short by the end of the text is an unfinished string.
            std::size_t i = m_offset + 1;
            // Scans up to three continuation bytes. If they reach the end of the text after a
            // possible lead byte (C2 to F4), the text may just be cut off: a text ending in E2 82
            // is reported as EOF, not as a bad code point.
            while (i < size && i < m_offset + 4 && (static_cast<unsigned char>(m_text[i]) & 0xc0) == 0x80)
                ++i;
            if (i == size && c >= 0xc2 && c <= 0xf4) {
                m_offset = size;
                return tl::unexpected(error(syntax::eof_while_parsing_string));
            }
            // Only the lead byte is taken, so the error points at it.
            take();
            return tl::unexpected(error(syntax::invalid_unicode_code_point));
        }
        // A valid sequence stays in the current run, to be copied with it if the string is
        // decoded.
        m_offset += length;
    }
}

// Called with the backslash already taken; appends the decoded character to m_scratch.
ReadResult<> Cursor::read_escape()
{
    int c = peek();
    if (c == end_of_text)
        return tl::unexpected(error(syntax::eof_while_parsing_string));
    // The escape letter is taken before the switch so an invalid escape's error names it.
    take();
    switch (c) {
    case '"':
    case '\\':
    case '/':
        m_scratch += static_cast<char>(c);
        return {};
    case 'b':
        m_scratch += '\b';
        return {};
    case 'f':
        m_scratch += '\f';
        return {};
    case 'n':
        m_scratch += '\n';
        return {};
    case 'r':
        m_scratch += '\r';
        return {};
    case 't':
        m_scratch += '\t';
        return {};
    case 'u':
        break;
    default:
        return tl::unexpected(error(syntax::invalid_escape));
    }

    auto first = read_hex_escape();
    if (!first)
        return tl::unexpected(std::move(first.error()));
    std::uint32_t unit = *first;
    if (unit >= 0xdc00 && unit <= 0xdfff)
        return tl::unexpected(error(syntax::lone_leading_surrogate));
    if (unit < 0xd800 || unit > 0xdbff) {
        append_utf8(m_scratch, unit);
        return {};
    }
    // A first half must be followed directly by the escape of a second half.
    for (int expected : { '\\', 'u' }) {
        int next = peek();
        if (next == end_of_text)
            return tl::unexpected(error(syntax::eof_while_parsing_string));
        take();
        if (next != expected)
            return tl::unexpected(error(syntax::unexpected_end_of_hex_escape));
    }
    auto second = read_hex_escape();
    if (!second)
        return tl::unexpected(std::move(second.error()));
    // The unit after a first half must itself be a second half; anything else is refused.
    if (*second < 0xdc00 || *second > 0xdfff)
        return tl::unexpected(error(syntax::lone_leading_surrogate));
    append_utf8(m_scratch, 0x10000 + ((unit - 0xd800) << 10) + (*second - 0xdc00u));
    return {};
}

// Exactly four hex digits, shifted in from the high end: 00e9 gives 0xe9. Each byte is taken
// before it is checked, so an error points at it.
ReadResult<std::uint16_t> Cursor::read_hex_escape()
{
    std::uint16_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        int c = peek();
        if (c == end_of_text)
            return tl::unexpected(error(syntax::eof_while_parsing_string));
        take();
        int digit = hex_value(c);
        if (digit < 0)
            return tl::unexpected(error(syntax::invalid_escape));
        unit = static_cast<std::uint16_t>(unit << 4 | digit);
    }
    return unit;
}

// Checks the number grammar byte by byte, then converts; the cursor ends just after the last digit
// of the number.
ReadResult<Number> Cursor::read_number()
{
    const std::size_t start = m_offset;
    const bool negative = peek() == '-';
    if (negative)
        take();

    int c = peek();
    // A leading zero may not be followed by another digit: 012 fails at the 1.
    if (c == '0') {
        take();
        if (is_digit(peek()))
            return tl::unexpected(peek_error(syntax::invalid_number));
    } else if (is_digit(c)) {
        take();
        while (is_digit(peek()))
            take();
    } else {
        return tl::unexpected(peek_error(syntax::invalid_number));
    }
    // The end of the integer digits, used by the exact integer path below.
    const std::size_t integer_end = m_offset;

    bool integer = true;
    // A point needs at least one digit after it: 1. fails.
    if (peek() == '.') {
        take();
        if (!is_digit(peek()))
            return tl::unexpected(peek_error(syntax::invalid_number));
        while (is_digit(peek()))
            take();
        integer = false;
    }
    if (c = peek(); c == 'e' || c == 'E') {
        take();
        if (c = peek(); c == '+' || c == '-')
            take();
        if (!is_digit(peek()))
            return tl::unexpected(peek_error(syntax::invalid_number));
        while (is_digit(peek()))
            take();
        integer = false;
    }

    Number number;
    // Only a number with neither fraction nor exponent is an integer; 1.0 and 1e2 read as doubles.
    if (integer) {
        std::uint64_t magnitude = 0;
        bool fits = true;
        for (std::size_t i = negative ? start + 1 : start; i < integer_end; ++i) {
            auto digit = static_cast<std::uint64_t>(m_text[i] - '0');
            // Stops before magnitude * 10 + digit would pass 2^64 - 1: 18446744073709551615 fits,
            // 18446744073709551616 does not and falls through to the double path.
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                fits = false;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        // 2^63, the magnitude of the lowest int64, which has no positive int64 counterpart and so
        // is set directly below.
        constexpr std::uint64_t most_negative = std::uint64_t { 1 } << 63;
        if (fits && !negative) {
            number.kind = Number::Kind::Unsigned;
            number.unsigned_value = magnitude;
            return number;
        }
        // -0 is no negative integer: it reads as negative zero.
        if (fits && magnitude != 0 && magnitude <= most_negative) {
            number.kind = Number::Kind::Signed;
            number.signed_value = magnitude == most_negative ? std::numeric_limits<std::int64_t>::min()
                                                             : -static_cast<std::int64_t>(magnitude);
            return number;
        }
    }

    // Fractions, exponents, -0 and integers too wide for 64 bits are converted from the whole span
    // already checked.
    std::string_view digits = m_text.substr(start, m_offset - start);
    double value = 0;
    // The grammar is checked, so only the out-of-range status of the conversion matters here.
    auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)end;
    // Out of range means either overflow or underflow; overflows tells them apart: 1e400 fails,
    // 1e-400 becomes a zero of the number's sign.
    if (status == std::errc::result_out_of_range) {
        if (overflows(digits))
            return tl::unexpected(error(syntax::number_out_of_range));
        value = negative ? -0.0 : 0.0;
    }
    number.kind = Number::Kind::Double;
    number.double_value = value;
    return number;
}

// The first byte, which the caller dispatched on, is taken unchecked; the rest are matched one by
// one. A wrong byte is taken before the error so it is named: tru, fails at the comma.
ReadResult<> Cursor::read_literal(std::string_view word)
{
    take();
    for (char expected : word.substr(1)) {
        int c = peek();
        if (c == end_of_text)
            return tl::unexpected(error(syntax::eof_while_parsing_value));
        take();
        if (c != static_cast<unsigned char>(expected))
            return tl::unexpected(error(syntax::expected_ident));
    }
    return {};
}

ReadResult<bool> Cursor::read_boolean()
{
    // Any first byte but t is matched as false, so callers dispatch here only on t or f.
    bool value = peek() == 't';
    if (auto literal = read_literal(value ? "true" : "false"); !literal)
        return tl::unexpected(std::move(literal.error()));
    return value;
}

ReadResult<> Cursor::read_null() { return read_literal("null"); }

// Like array_has_next, but for members: on success the cursor is after the key's closing quote,
// and the colon is left to object_colon.
ReadResult<std::optional<std::string_view>> Cursor::object_next_key(bool first)
{
    int c = peek_after_whitespace();
    if (c == '}')
        return std::nullopt;
    // A comma is accepted only after a member; before the first one it falls to the
    // key_must_be_a_string error.
    if (c == ',' && !first) {
        take();
        c = peek_after_whitespace();
    } else if (c == end_of_text) {
        return tl::unexpected(peek_error(syntax::eof_while_parsing_object));
    } else if (!first) {
        return tl::unexpected(peek_error(syntax::expected_object_comma_or_end));
    }
    if (c == '"') {
        auto key = read_string();
        if (!key)
            return tl::unexpected(std::move(key.error()));
        return std::optional<std::string_view>(*key);
    }
    // A comma straight before the brace, as in {"a":1,}, is a trailing comma.
    if (c == '}')
        return tl::unexpected(peek_error(syntax::trailing_comma));
    if (c == end_of_text)
        return tl::unexpected(peek_error(syntax::eof_while_parsing_value));
    return tl::unexpected(peek_error(syntax::key_must_be_a_string));
}

ReadResult<> Cursor::object_colon()
{
    int c = peek_after_whitespace();
    if (c == ':') {
        take();
        return {};
    }
    if (c == end_of_text)
        return tl::unexpected(peek_error(syntax::eof_while_parsing_object));
    return tl::unexpected(peek_error(syntax::expected_colon));
}

ReadResult<> Cursor::close_record_array()
{
    int c = peek_after_whitespace();
    if (c == ']') {
        take();
        return {};
    }
    if (c == ',') {
        take();
        // A comma then the bracket is a trailing comma; a comma then anything else is trailing
        // characters, since the record takes no more elements.
        if (peek_after_whitespace() == ']')
            return tl::unexpected(peek_error(syntax::trailing_comma));
        return tl::unexpected(peek_error(syntax::trailing_characters));
    }
    if (c == end_of_text)
        return tl::unexpected(peek_error(syntax::eof_while_parsing_list));
    return tl::unexpected(peek_error(syntax::trailing_characters));
}

ReadResult<> Cursor::skip_value()
{
    // One entry per array or object still open: true for an object. The flag `first` says
    // whether the innermost one has had no element yet.
    std::vector<bool> open;
    bool first = true;
    for (;;) {
        // Each pass of the outer loop reads one value; every container it opens is closed in the
        // inner loop.
        int c = peek_after_whitespace();
        switch (c) {
        case '[':
        case '{':
            // After the push the inner loop runs with first set, so an empty [] or {} is closed at
            // once and a non-empty one goes on to its first element.
            take();
            open.push_back(c == '{');
            first = true;
            break;
        case '"':
            if (auto text = read_string(); !text)
                return tl::unexpected(std::move(text.error()));
            break;
        case 't':
        case 'f':
            if (auto literal = read_boolean(); !literal)
                return tl::unexpected(std::move(literal.error()));
            break;
        case 'n':
            if (auto literal = read_null(); !literal)
                return literal;
            break;
        case end_of_text:
            return tl::unexpected(peek_error(syntax::eof_while_parsing_value));
        default:
            if (c == '-' || is_digit(c)) {
                if (auto number = read_number(); !number)
                    return tl::unexpected(std::move(number.error()));
                break;
            }
            return tl::unexpected(peek_error(syntax::expected_value));
        }

        // Close what ends here, up to the next value to read.
        for (;;) {
            if (open.empty())
                return {};
            if (!open.back()) {
                // True means an element follows and the outer loop reads it; false leaves the
                // bracket for the take below.
                auto has_next = array_has_next(first);
                if (!has_next)
                    return tl::unexpected(std::move(has_next.error()));
                first = false;
                if (*has_next)
                    break;
            } else {
                auto key = object_next_key(first);
                if (!key)
                    return tl::unexpected(std::move(key.error()));
                first = false;
                // A key with its colon means a member value follows, read by the outer loop.
                if (*key) {
                    if (auto colon = object_colon(); !colon)
                        return colon;
                    break;
                }
            }
            // Takes the closing byte and goes on closing, so [[1]] shuts both arrays after the 1.
            // first stays false, as the enclosing container has just had an element.
            take();
            open.pop_back();
        }
    }
}

ReadingError Cursor::invalid_type(std::string_view expected)
{
    std::string found;
    int c = peek_after_whitespace();
    // An array or object is named without taking its opening byte, so the error lies just before
    // it.
    switch (c) {
    case '[':
        return error(invalid_type_message(found_sequence, expected));
    case '{':
        return error(invalid_type_message(found_map, expected));
    case '"': {
        auto text = read_string();
        if (!text)
            return std::move(text.error());
        found = found_string(*text);
        break;
    }
    case 't':
    case 'f': {
        auto value = read_boolean();
        if (!value)
            return std::move(value.error());
        found = found_boolean(*value);
        break;
    }
    case 'n':
        if (auto literal = read_null(); !literal)
            return std::move(literal.error());
        found = found_null;
        break;
    case end_of_text:
        return peek_error(syntax::eof_while_parsing_value);
    default:
        if (c == '-' || is_digit(c)) {
            auto number = read_number();
            if (!number)
                return std::move(number.error());
            found = found_number(*number);
            break;
        }
        return peek_error(syntax::expected_value);
    }
    // Placed after the value just read, e.g. "invalid type: integer `5`, expected a string".
    return error(invalid_type_message(found, expected));
}

}
