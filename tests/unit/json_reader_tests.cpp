/*
 * Checks the JSON reader from two sides: parse, which builds a Value, and Cursor::skip_value,
 * which walks past one value without building it. Table-driven suites tie each refused text to an
 * exact message, line and column, and the SyntaxErrors cases run through both readers so the two
 * must report identical errors. Other tests pin which Value kind each number form becomes, how
 * strings and objects decode, when arrays of small integers are stored packed as bytes, and that
 * skipping needs no recursion. When the external test data folder exists, both readers must accept
 * and refuse its files as their name prefixes require.
 */
#include "json/cursor.hpp"
#include "json/parse.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using moxvale::json::Cursor;
using moxvale::json::parse;
using moxvale::json::Value;

// One refused text with the message and position both readers must report. Lines start at 1, and
// the column counts the characters of the current line up to and including the one that failed, or
// all of them at end of text: an empty text fails at 1,0, three spaces at 1,3 and a lone newline
// at 2,0.
struct ErrorCase {
    std::string input;
    std::string_view message;
    std::uint64_t line;
    std::uint64_t column;
};

// Lets googletest name a failing case by its input alone, quoted and escaped by PrintToString, so
// control characters and raw bytes in the input stay readable in the output.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << testing::PrintToString(c.input); }

class SyntaxErrors : public testing::TestWithParam<ErrorCase> { };

TEST_P(SyntaxErrors, ExactTextAndPosition)
{
    const ErrorCase& c = GetParam();
    auto value = parse(c.input);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message, c.message);
    EXPECT_EQ(value.error().line, c.line);
    EXPECT_EQ(value.error().column, c.column);
}

// The same texts as the value under an unknown key must fail in the same way when skipped.
TEST_P(SyntaxErrors, SkippingGivesTheSameError)
{
    const ErrorCase& c = GetParam();
    Cursor cursor(c.input);
    // A fresh Cursor starts at the beginning of the text, so the line and column it reports must
    // equal those of parse exactly, not merely name the same fault.
    auto skipped = cursor.skip_value();
    ASSERT_FALSE(skipped.has_value());
    EXPECT_EQ(skipped.error().message, c.message);
    EXPECT_EQ(skipped.error().line, c.line);
    EXPECT_EQ(skipped.error().column, c.column);
}

// Each position names where reading stopped: "[1 2]" fails at 1,4 on the 2, "{\"a\" 1}" at 1,6 on
// the 1, and "[1, \n ]" at 2,2 on the closing bracket rather than the comma. The five-line case
// fails at 5,3 on the brace that closes no list. Leading non-ASCII bytes before "{}" are not
// skipped, so that case fails on its first byte at 1,1.
INSTANTIATE_TEST_SUITE_P(Structure, SyntaxErrors,
    testing::Values(ErrorCase { "", "EOF while parsing a value", 1, 0 },
        ErrorCase { "   ", "EOF while parsing a value", 1, 3 }, ErrorCase { "\n", "EOF while parsing a value", 2, 0 },
        ErrorCase { "x", "expected value", 1, 1 }, ErrorCase { "\xEF\xBB\xBF{}", "expected value", 1, 1 },
        ErrorCase { "[", "EOF while parsing a list", 1, 1 }, ErrorCase { "[1", "EOF while parsing a list", 1, 2 },
        ErrorCase { "[1,", "EOF while parsing a value", 1, 3 }, ErrorCase { "[1 2]", "expected `,` or `]`", 1, 4 },
        ErrorCase { "[1,]", "trailing comma", 1, 4 }, ErrorCase { "[1, \n ]", "trailing comma", 2, 2 },
        ErrorCase { "[,1]", "expected value", 1, 2 }, ErrorCase { "[\"a\" \"b\"]", "expected `,` or `]`", 1, 6 },
        ErrorCase { "{", "EOF while parsing an object", 1, 1 },
        ErrorCase { "{\n", "EOF while parsing an object", 2, 0 },
        ErrorCase { "{\"a\"", "EOF while parsing an object", 1, 4 }, ErrorCase { "{\"a\" 1}", "expected `:`", 1, 6 },
        ErrorCase { "{\"a\":", "EOF while parsing a value", 1, 5 },
        ErrorCase { "{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8 },
        ErrorCase { "{\"a\":1", "EOF while parsing an object", 1, 6 },
        ErrorCase { "{\"a\":1,", "EOF while parsing a value", 1, 7 },
        ErrorCase { "{\"a\":1,}", "trailing comma", 1, 8 }, ErrorCase { "{1:2}", "key must be a string", 1, 2 },
        ErrorCase { "{,}", "key must be a string", 1, 2 }, ErrorCase { "[[[]]", "EOF while parsing a list", 1, 5 },
        ErrorCase { "{\n  \"a\": [\n    1,\n    2\n  }", "expected `,` or `]`", 5, 3 }));

// Errors of a whole text rather than of one value.
class DocumentErrors : public testing::TestWithParam<ErrorCase> { };

TEST_P(DocumentErrors, ExactTextAndPosition)
{
    const ErrorCase& c = GetParam();
    auto value = parse(c.input);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message, c.message);
    EXPECT_EQ(value.error().line, c.line);
    EXPECT_EQ(value.error().column, c.column);
}

// These fail only once the whole text has been read, and skip_value stops after one value and has
// no depth limit, so these cases are kept out of SyntaxErrors. 129 opening brackets fail at column
// 129, while 128 nested lists close fine and only the extra bracket at column 257 (128 + 128 + 1)
// is refused, so exactly 128 levels are allowed.
INSTANTIATE_TEST_SUITE_P(Whole, DocumentErrors,
    testing::Values(ErrorCase { "[{\"a\":[1,{}]}]]", "trailing characters", 1, 15 },
        ErrorCase { "1 2", "trailing characters", 1, 3 }, ErrorCase { "{} {}", "trailing characters", 1, 4 },
        ErrorCase { "\"a\"\n\n x", "trailing characters", 3, 2 },
        ErrorCase { std::string(129, '['), "recursion limit exceeded", 1, 129 },
        ErrorCase { std::string(128, '[') + std::string(128, ']') + "]", "trailing characters", 1, 257 }));

// Literals are matched letter by letter: "tru" runs out at 1,3, "trux" fails on the x at 1,4, and
// "True" is refused at once because an uppercase T starts no value. In "[nul\n]" the newline is
// the bad letter and is reported at 2,0, the position just after it.
INSTANTIATE_TEST_SUITE_P(Literals, SyntaxErrors,
    testing::Values(ErrorCase { "t", "EOF while parsing a value", 1, 1 },
        ErrorCase { "tru", "EOF while parsing a value", 1, 3 }, ErrorCase { "trux", "expected ident", 1, 4 },
        ErrorCase { "True", "expected value", 1, 1 }, ErrorCase { "nulL", "expected ident", 1, 4 },
        ErrorCase { "fals e", "expected ident", 1, 5 }, ErrorCase { "[nul\n]", "expected ident", 2, 0 }));

// Leading zeros, a bare minus, and a point or exponent without digits are refused, and a leading
// plus or point starts no value at all. Range errors point at the last character of the number, as
// in "[-1e400, 1]" at 1,7. An integer of 401 digits is too long for 64 bits, is read as a double
// and still overflows. In the last case the digits give 1e-401 and the exponent 1e800, so the
// value is 1e399, beyond the largest double; the error sits at column 407 (2 + 400 + 5).
INSTANTIATE_TEST_SUITE_P(Numbers, SyntaxErrors,
    testing::Values(ErrorCase { "01", "invalid number", 1, 2 }, ErrorCase { "-01", "invalid number", 1, 3 },
        ErrorCase { "-", "invalid number", 1, 1 }, ErrorCase { "-a", "invalid number", 1, 2 },
        ErrorCase { "+1", "expected value", 1, 1 }, ErrorCase { ".5", "expected value", 1, 1 },
        ErrorCase { "1.", "invalid number", 1, 2 }, ErrorCase { "1.e5", "invalid number", 1, 3 },
        ErrorCase { "1e", "invalid number", 1, 2 }, ErrorCase { "1e+", "invalid number", 1, 3 },
        ErrorCase { "1ex", "invalid number", 1, 3 }, ErrorCase { "[1.5e-]", "invalid number", 1, 7 },
        ErrorCase { "1e400", "number out of range", 1, 5 }, ErrorCase { "[-1e400, 1]", "number out of range", 1, 7 },
        ErrorCase { "1" + std::string(400, '0'), "number out of range", 1, 401 },
        ErrorCase { "0." + std::string(400, '0') + "1e800", "number out of range", 1, 407 }));

INSTANTIATE_TEST_SUITE_P(Strings, SyntaxErrors,
    testing::Values(ErrorCase { "\"abc", "EOF while parsing a string", 1, 4 },
        ErrorCase { "\"ab\\", "EOF while parsing a string", 1, 4 }, ErrorCase { "\"\\x\"", "invalid escape", 1, 3 },
        ErrorCase { "\"\\U0041\"", "invalid escape", 1, 3 }, ErrorCase { "\"\\u12G4\"", "invalid escape", 1, 6 },
        ErrorCase { "\"\\u12", "EOF while parsing a string", 1, 5 },
        ErrorCase { "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3 },
        ErrorCase { "\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 2, 0 },
        ErrorCase {
            std::string("\"\0\"", 3), "control character (\\u0000-\\u001F) found while parsing a string", 1, 2 },
        ErrorCase { "\"\\uDC00\"", "lone leading surrogate in hex escape", 1, 7 },
        ErrorCase { "\"\\uD800\\u0041\"", "lone leading surrogate in hex escape", 1, 13 },
        ErrorCase { "\"\\uD800\\uD800\"", "lone leading surrogate in hex escape", 1, 13 },
        ErrorCase { "\"\\uD800x\"", "unexpected end of hex escape", 1, 8 },
        ErrorCase { "\"\\uD800\"", "unexpected end of hex escape", 1, 8 },
        ErrorCase { "\"\\uD800\\n\"", "unexpected end of hex escape", 1, 9 },
        ErrorCase { "\"\\uD800", "EOF while parsing a string", 1, 7 },
        ErrorCase { "\"\\uD800\\", "EOF while parsing a string", 1, 8 },
        ErrorCase { "\"\xff\"", "invalid unicode code point", 1, 2 },
        ErrorCase { "\"\xc3\x28\"", "invalid unicode code point", 1, 2 },
        ErrorCase { "\"\xed\xa0\x80\"", "invalid unicode code point", 1, 2 },
        ErrorCase { "\"\xe2\x82", "EOF while parsing a string", 1, 3 }));

// value is the expected number as a double whatever kind is read; integer kinds are converted
// before comparison.
struct NumberCase {
    std::string_view input;
    Value::Kind kind;
    double value;
};

class Numbers : public testing::TestWithParam<NumberCase> { };

TEST_P(Numbers, KeepTheFormFound)
{
    const NumberCase& c = GetParam();
    auto value = parse(c.input);
    ASSERT_TRUE(value.has_value()) << value.error().plain();
    ASSERT_EQ(value->kind(), c.kind);
    // Converting to double makes the check uniform but merges neighbours such as
    // -9223372036854775809 and -9223372036854775808, so the kind assertion above is what tells
    // those cases apart.
    double read = c.kind == Value::Kind::Unsigned ? static_cast<double>(value->as_unsigned())
        : c.kind == Value::Kind::Signed           ? static_cast<double>(value->as_signed())
                                                  : value->as_double();
    EXPECT_EQ(read, c.value);
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so only the sign bit check proves that "-0" and
    // "-1e-400" keep their minus.
    EXPECT_EQ(std::signbit(read), std::signbit(c.value));
}

// An integer without point or exponent becomes Unsigned if non-negative and within 64 bits, Signed
// if negative and within int64; one past either limit, a point, an exponent, or "-0" gives a
// Double. Too small a magnitude such as 1e-400 reads as zero with its sign instead of failing,
// unlike 1e400.
INSTANTIATE_TEST_SUITE_P(Forms, Numbers,
    testing::Values(NumberCase { "0", Value::Kind::Unsigned, 0 }, NumberCase { "1200", Value::Kind::Unsigned, 1200 },
        NumberCase { "-1", Value::Kind::Signed, -1 }, NumberCase { "-0", Value::Kind::Double, -0.0 },
        NumberCase { "-0.0", Value::Kind::Double, -0.0 }, NumberCase { "1.0", Value::Kind::Double, 1.0 },
        NumberCase { "1.2e3", Value::Kind::Double, 1200 }, NumberCase { "1E+2", Value::Kind::Double, 100 },
        NumberCase { "25e-1", Value::Kind::Double, 2.5 }, NumberCase { "0.1", Value::Kind::Double, 0.1 },
        NumberCase { "1e-400", Value::Kind::Double, 0.0 }, NumberCase { "-1e-400", Value::Kind::Double, -0.0 },
        NumberCase { "4.9e-324", Value::Kind::Double, 4.9e-324 },
        NumberCase { "1.7976931348623157e308", Value::Kind::Double, 1.7976931348623157e308 },
        NumberCase { "18446744073709551615", Value::Kind::Unsigned, 18446744073709551615.0 },
        NumberCase { "18446744073709551616", Value::Kind::Double, 18446744073709551616.0 },
        NumberCase { "-9223372036854775808", Value::Kind::Signed, -9223372036854775808.0 },
        NumberCase { "-9223372036854775809", Value::Kind::Double, -9223372036854775809.0 }));

TEST(Numbers, ExtremeIntegersAreExact)
{
    EXPECT_EQ(parse("18446744073709551615")->as_unsigned(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parse("-9223372036854775808")->as_signed(), std::numeric_limits<std::int64_t>::min());
    // Correct rounding: the nearest double of a long decimal, not an accumulated approximation.
    EXPECT_EQ(parse("2.2250738585072011e-308")->as_double(), 2.2250738585072011e-308);
    // 9007199254740993 is 2^53 + 1, which no double holds: read as an integer it stays exact,
    // while with ".0" it becomes a double and rounds to the even neighbour 2^53.
    EXPECT_EQ(parse("9007199254740993")->as_unsigned(), 9007199254740993u);
    EXPECT_EQ(parse("9007199254740993.0")->as_double(), 9007199254740992.0);
}

TEST(Strings, EscapesAndUtf8AreDecoded)
{
    struct Case {
        std::string_view input;
        std::string_view decoded;
    };
    const Case cases[] = {
        { R"("plain")", "plain" },
        { R"("")", "" },
        { R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t" },
        { R"("\u0041\u00e9\u00E9")", "A\xc3\xa9\xc3\xa9" },
        { R"("\u20ac")", "\xe2\x82\xac" },
        { R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80" },
        { R"("\uDBFF\uDFFF")", "\xf4\x8f\xbf\xbf" },
        { R"("\u0000")", std::string_view("\0", 1) },
        { "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80" },
        { R"("a\nb" )", "a\nb" },
    };
    for (const Case& c : cases) {
        auto value = parse(c.input);
        ASSERT_TRUE(value.has_value()) << c.input << ": " << value.error().plain();
        EXPECT_EQ(value->as_string(), c.decoded) << c.input;
    }
}

TEST(Objects, KeepTextOrderAndRepeatedNames)
{
    auto value = parse(R"({"b":1,"a":[true,null],"b":"two","\u0063":{}})");
    ASSERT_TRUE(value.has_value()) << value.error().plain();
    const auto& members = value->as_object();
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].first, "b");
    EXPECT_EQ(members[1].first, "a");
    EXPECT_EQ(members[2].first, "b");
    EXPECT_EQ(members[3].first, "c");
    EXPECT_EQ(members[2].second.as_string(), "two");
    ASSERT_NE(value->find("b"), nullptr);
    EXPECT_EQ(value->find("b")->as_unsigned(), 1u);
    EXPECT_EQ(value->find("d"), nullptr);
    EXPECT_TRUE(members[1].second.as_array().items()[1].is_null());
}

TEST(PackedArrays, SmallIntegersArePackedWhileReading)
{
    struct Case {
        std::string_view input;
        bool packed;
        std::vector<std::uint8_t> bytes;
    };
    // An array is stored packed only while each element is a plain integer from 0 to 255, and the
    // empty array counts as packed. A value written as 2.0 or 1e0 is a Double and breaks packing
    // though it equals a small integer, as do negatives, strings, nested arrays and null;
    // whitespace between elements has no effect.
    const Case cases[] = {
        { "[]", true, {} },
        { "[0,1,255]", true, { 0, 1, 255 } },
        { "[ 7 ,\n8\t, 9 ]", true, { 7, 8, 9 } },
        { "[256]", false, {} },
        { "[1,2,1000]", false, {} },
        { "[1,-1]", false, {} },
        { "[1,2.0]", false, {} },
        { "[1,1e0]", false, {} },
        { "[1,\"2\"]", false, {} },
        { "[1,[2]]", false, {} },
        { "[null]", false, {} },
    };
    for (const Case& c : cases) {
        auto value = parse(c.input);
        ASSERT_TRUE(value.has_value()) << c.input << ": " << value.error().plain();
        const auto& array = value->as_array();
        EXPECT_EQ(array.is_packed(), c.packed) << c.input;
        if (c.packed) {
            EXPECT_EQ(array.bytes(), c.bytes) << c.input;
        }
    }
}

TEST(PackedArrays, SwitchingToItemsKeepsEveryElement)
{
    // The array starts packed, and reading 300 moves it to items without losing the 1 and 2
    // already read; later elements of any kind then go to items, while the nested [5, 6] is packed
    // on its own.
    auto value = parse("[1, 2, 300, 4, [5, 6], -7]");
    ASSERT_TRUE(value.has_value()) << value.error().plain();
    const auto& items = value->as_array().items();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].as_unsigned(), 1u);
    EXPECT_EQ(items[1].as_unsigned(), 2u);
    EXPECT_EQ(items[2].as_unsigned(), 300u);
    EXPECT_EQ(items[3].as_unsigned(), 4u);
    EXPECT_TRUE(items[4].as_array().is_packed());
    EXPECT_EQ(items[4].as_array().bytes(), (std::vector<std::uint8_t> { 5, 6 }));
    EXPECT_EQ(items[5].as_signed(), -7);
}

TEST(PackedArrays, MalformedNumbersAreStillRefused)
{
    // The packed path must not accept what the general number reader refuses.
    for (std::string_view input : { "[1,01]", "[00]", "[1,2", "[1,2,]", "[1 2]", "[1,2x]" }) {
        EXPECT_FALSE(parse(input).has_value()) << input;
    }
    // The column matches the top-level "01" case: here the second digit of "01" is at column 5, as
    // it is at column 2 when "01" stands alone.
    EXPECT_EQ(parse("[1,01]").error().column, 5u);
    EXPECT_EQ(parse("[1,2,]").error().message, "trailing comma");
}

TEST(PackedArrays, LargeByteListRoundTrips)
{
    std::string text = "[";
    std::vector<std::uint8_t> expected;
    // 2^20 elements; each byte is the low 8 bits of (i * 7919) >> 3, so i = 1 gives 989, stored as
    // 221.
    for (std::size_t i = 0; i < (1u << 20); ++i) {
        auto byte = static_cast<std::uint8_t>((i * 7919) >> 3);
        expected.push_back(byte);
        // No comma before the first element, so the text stays valid.
        if (i)
            text += ',';
        text += std::to_string(byte);
    }
    text += ']';
    auto value = parse(text);
    ASSERT_TRUE(value.has_value());
    ASSERT_TRUE(value->as_array().is_packed());
    EXPECT_EQ(value->as_array().bytes(), expected);
}

TEST(Skipping, DeepValuesNeedNoRecursion)
{
    // Far beyond the 128 levels parse allows, yet skip_value must accept it and end exactly at the
    // end of the text.
    constexpr std::size_t depth = 100000;
    std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    Cursor array_cursor(arrays);
    ASSERT_TRUE(array_cursor.skip_value().has_value());
    EXPECT_TRUE(array_cursor.at_end());

    // Alternating objects and arrays makes skip_value match both kinds of closing bracket at
    // depth.
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i)
        objects += "{\"a\":[";
    objects += '1';
    for (std::size_t i = 0; i < depth; ++i)
        objects += "]}";
    Cursor object_cursor(objects);
    ASSERT_TRUE(object_cursor.skip_value().has_value());
    EXPECT_TRUE(object_cursor.at_end());

    // Still checked for syntax at the bottom.
    std::string broken = std::string(depth, '[') + "1," + std::string(depth, ']');
    Cursor broken_cursor(broken);
    auto skipped = broken_cursor.skip_value();
    ASSERT_FALSE(skipped.has_value());
    EXPECT_EQ(skipped.error().message, "trailing comma");
    // The opening brackets take columns 1 to depth and the 1 and comma the next two, so the first
    // closing bracket, where the trailing comma is found, sits at depth + 3.
    EXPECT_EQ(skipped.error().column, depth + 3);
}

TEST(Skipping, StopsJustAfterTheValue)
{
    Cursor cursor(R"( {"a":[1,{"b":"]}"}],"c":-2.5e3} ,7)");
    ASSERT_TRUE(cursor.skip_value().has_value());
    // The leading space is skipped, the "]}" inside the string closes nothing, and reading stops
    // right after the final brace, leaving the following whitespace and text unread.
    EXPECT_EQ(cursor.text().substr(cursor.offset()), " ,7");
}

// The suite of accepted, refused and open cases: every y_ text reads, every n_ text fails with
// a reading error, every i_ text does one of the two. Both the value reader and the skipping
// reader are held to it.
std::filesystem::path test_suite_folder()
{
    return std::filesystem::path(MOXVALE_SOURCE_DIR).parent_path() / "shared" / "testdata" / "JSONTestSuite"
        / "test_parsing";
}

// skip_value alone would accept "1 2" because it stops after the first value; requiring that only
// whitespace remains makes it judge the whole text as parse does.
bool skips_whole_text(std::string_view text)
{
    Cursor cursor(text);
    return cursor.skip_value().has_value() && cursor.peek_after_whitespace() == moxvale::json::end_of_text;
}

TEST(JsonTestSuite, AcceptsAndRefusesAsRequired)
{
    std::filesystem::path folder = test_suite_folder();
    // Skipped rather than failed when the folder is absent, so builds without the data still pass.
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no test suite at " << folder;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // Binary mode keeps every byte, including line endings and invalid UTF-8, as the file
        // holds them.
        std::ifstream file(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        auto value = parse(text);
        bool skipped = skips_whole_text(text);
        // Files named i_ are read both ways, but neither result is checked.
        if (name.starts_with("y_")) {
            EXPECT_TRUE(value.has_value()) << name << ": " << value.error().plain();
            EXPECT_TRUE(skipped) << name;
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(value.has_value()) << name;
            EXPECT_FALSE(skipped) << name;
            if (!value) {
                EXPECT_FALSE(value.error().message.empty()) << name;
            }
        }
        ++files;
    }
    // Without this, a folder that exists but holds no files would pass with nothing checked.
    EXPECT_GT(files, 0u);
}

}
