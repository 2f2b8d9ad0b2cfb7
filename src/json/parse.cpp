#include "json/parse.hpp"

#include <algorithm>
#include <vector>

namespace moxvale::json {

namespace {

    // An array or object still open while a value is built.
    struct Frame {
        bool object { false };
        bool first { true };
        // Arrays start packed and stay so while every element is an integer from 0 to 255.
        bool packed { true };
        std::vector<std::uint8_t> bytes;
        std::vector<Value> items;
        Object members;
        std::string key;

        void unpack()
        {
            items.reserve(bytes.size() + 1);
            for (std::uint8_t byte : bytes)
                items.emplace_back(static_cast<std::uint64_t>(byte));
            bytes = {};
            packed = false;
        }

        Value close()
        {
            if (object)
                return Value(std::move(members));
            if (packed)
                return Value(Array::packed(std::move(bytes)));
            return Value(Array(std::move(items)));
        }

        void add(Value value)
        {
            if (object)
                members.emplace_back(std::move(key), std::move(value));
            else
                items.push_back(std::move(value));
        }
    };

    bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Reads an element of a packed array at `at` when it is an integer from 0 to 255 written
    // plainly (the end of the number is not followed by a fraction, an exponent or more digits).
    // Anything else is left to the general reader, which also reports malformed numbers.
    bool read_packed_byte(const char* text, std::size_t size, std::size_t& at, std::uint8_t& byte)
    {
        std::size_t i = at;
        auto digit = static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
        if (digit > 9)
            return false;
        unsigned value = digit;
        ++i;
        if (value != 0) {
            for (int digits = 1; digits < 3 && i < size; ++digits, ++i) {
                digit = static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
                if (digit > 9)
                    break;
                value = value * 10 + digit;
            }
        }
        if (i < size) {
            char next = text[i];
            if (is_digit(next) || next == '.' || next == 'e' || next == 'E')
                return false;
        }
        if (value > 255)
            return false;
        byte = static_cast<std::uint8_t>(value);
        at = i;
        return true;
    }

    bool is_whitespace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

    // Makes room for the next byte of a packed array. Once an array is long, room for every
    // element the rest of the text could still hold (each takes at least two bytes of text) is
    // reserved at once: fresh memory is costly to touch, and doubling would touch about twice
    // the final size before it is done.
    void make_room(std::vector<std::uint8_t>& bytes, std::size_t rest_of_text)
    {
        constexpr std::size_t long_array = 64 * 1024;
        if (bytes.size() < bytes.capacity())
            return;
        if (bytes.capacity() < long_array)
            bytes.reserve(std::max<std::size_t>(bytes.capacity() * 2, 64));
        else
            bytes.reserve(bytes.size() + rest_of_text / 2 + 1);
    }

    // The common case of a byte list, ",7,255,0" with no blanks, read in a tight loop. Each
    // comma and the byte after it are taken together, so wherever the loop stops the cursor is
    // again before an array separator and the general steps go on from there.
    void read_packed_run(Cursor& cursor, Frame& frame)
    {
        const char* text = cursor.text().data();
        const std::size_t size = cursor.text().size();
        std::size_t at = cursor.offset();
        bool first = frame.first;
        for (;;) {
            std::size_t i = at;
            if (!first) {
                if (i >= size || text[i] != ',')
                    break;
                ++i;
            }
            while (i < size && is_whitespace(text[i]))
                ++i;
            if (size - i < 4) {
                // Near the end: the careful version, which never looks past the text.
                std::uint8_t byte = 0;
                if (i >= size || !read_packed_byte(text, size, i, byte))
                    break;
                make_room(frame.bytes, size - i);
                frame.bytes.push_back(byte);
            } else {
                // Three digits and the byte after them can be looked at without a bound check;
                // the number's length is worked out without branches, which the varying
                // lengths of random bytes would mispredict.
                auto d0 = static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
                if (d0 > 9)
                    break;
                auto d1 = static_cast<unsigned>(static_cast<unsigned char>(text[i + 1]) - '0');
                auto d2 = static_cast<unsigned>(static_cast<unsigned char>(text[i + 2]) - '0');
                bool two = d0 != 0 && d1 <= 9;
                bool three = two && d2 <= 9;
                unsigned value = three ? d0 * 100 + d1 * 10 + d2 : two ? d0 * 10 + d1 : d0;
                std::size_t length = 1 + static_cast<std::size_t>(two) + static_cast<std::size_t>(three);
                char next = text[i + length];
                if (is_digit(next) || next == '.' || next == 'e' || next == 'E' || value > 255)
                    break;
                make_room(frame.bytes, size - i);
                frame.bytes.push_back(static_cast<std::uint8_t>(value));
                i += length;
            }
            at = i;
            first = false;
        }
        cursor.take_to(at);
        frame.first = first;
    }

}

ReadResult<Value> read_value(Cursor& cursor)
{
    std::vector<Frame> open;
    for (;;) {
        // Read one value: a scalar is complete at once, an array or object opens a frame.
        std::optional<Value> complete;
        int c = cursor.peek_after_whitespace();
        switch (c) {
        case '[':
        case '{':
            if (open.size() >= max_value_depth)
                return tl::unexpected(cursor.peek_error(syntax::recursion_limit_exceeded));
            cursor.take();
            open.emplace_back().object = c == '{';
            break;
        case '"': {
            auto text = cursor.read_string();
            if (!text)
                return tl::unexpected(std::move(text.error()));
            complete.emplace(std::string(*text));
            break;
        }
        case 't':
        case 'f': {
            auto flag = cursor.read_boolean();
            if (!flag)
                return tl::unexpected(std::move(flag.error()));
            complete.emplace(*flag);
            break;
        }
        case 'n':
            if (auto literal = cursor.read_null(); !literal)
                return tl::unexpected(std::move(literal.error()));
            complete.emplace(Null {});
            break;
        case end_of_text:
            return tl::unexpected(cursor.peek_error(syntax::eof_while_parsing_value));
        default: {
            if (c != '-' && !is_digit(static_cast<char>(c)))
                return tl::unexpected(cursor.peek_error(syntax::expected_value));
            auto number = cursor.read_number();
            if (!number)
                return tl::unexpected(std::move(number.error()));
            switch (number->kind) {
            case Number::Kind::Unsigned:
                complete.emplace(number->unsigned_value);
                break;
            case Number::Kind::Signed:
                complete.emplace(number->signed_value);
                break;
            case Number::Kind::Double:
                complete.emplace(number->double_value);
                break;
            }
        }
        }

        // Hand complete values to their array or object and close what ends here, up to the
        // place of the next value to read.
        for (;;) {
            if (complete) {
                if (open.empty())
                    return std::move(*complete);
                open.back().add(std::move(*complete));
                complete.reset();
            }
            Frame& frame = open.back();
            if (frame.object) {
                auto key = cursor.object_next_key(frame.first);
                if (!key)
                    return tl::unexpected(std::move(key.error()));
                frame.first = false;
                if (*key) {
                    frame.key = std::string(**key);
                    if (auto colon = cursor.object_colon(); !colon)
                        return tl::unexpected(std::move(colon.error()));
                    break;
                }
            } else {
                bool has_next = false;
                for (;;) {
                    if (frame.packed)
                        read_packed_run(cursor, frame);
                    auto next = cursor.array_has_next(frame.first);
                    if (!next)
                        return tl::unexpected(std::move(next.error()));
                    frame.first = false;
                    has_next = *next;
                    if (!has_next || !frame.packed)
                        break;
                    // A byte after blanks, or no byte at all: the general steps decide.
                    std::size_t at = cursor.offset();
                    std::uint8_t byte = 0;
                    if (!read_packed_byte(cursor.text().data(), cursor.text().size(), at, byte)) {
                        frame.unpack();
                        break;
                    }
                    frame.bytes.push_back(byte);
                    cursor.take_to(at);
                }
                if (has_next)
                    break;
            }
            cursor.take();
            complete.emplace(frame.close());
            open.pop_back();
        }
    }
}

ReadResult<Value> parse(std::string_view text)
{
    Cursor cursor(text);
    auto value = read_value(cursor);
    if (!value)
        return value;
    if (cursor.peek_after_whitespace() != end_of_text)
        return tl::unexpected(cursor.peek_error(syntax::trailing_characters));
    return value;
}

}
