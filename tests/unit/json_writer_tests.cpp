/*
 * Checks the JSON writer and the texts built for messages. Doubles are written in shortest
 * round-trip form with a plain or exponent layout chosen by magnitude, strings escape only what
 * JSON requires, and write_compact emits values with no whitespace in their stored order; several
 * tests parse the written text back to prove nothing is lost. describe_found and ReadingError's
 * plain and debug forms pin the wording of messages, and a last test shows that copying a Value is
 * deep and that a packed Array turns into items when needed.
 */
#include "json/messages.hpp"
#include "json/parse.hpp"
#include "json/reading_error.hpp"
#include "json/writer.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

using namespace moxvale::json;

TEST(FloatForm, PlainBetweenLimitsExponentOutside)
{
    struct Case {
        double value;
        std::string_view text;
    };
    // Plain decimal is used from 1e-5 up to below 1e16, exponent form outside: 1e-5 is "0.00001"
    // but 9.99e-6 is "9.99e-6", and 9999999999999998.0 stays plain while 1e16 is "1e16". Integral
    // values in the plain range end in ".0", the exponent has no plus sign or padding, and the
    // digits are the fewest that read back to the same double, as 0.1 shows.
    const Case cases[] = {
        { 1200, "1200.0" },
        { 780, "780.0" },
        { 0.0, "0.0" },
        { -0.0, "-0.0" },
        { -5, "-5.0" },
        { 1.5, "1.5" },
        { 0.1, "0.1" },
        { 123456.789, "123456.789" },
        { 1e-5, "0.00001" },
        { 1.25e-5, "0.0000125" },
        { 9.99e-6, "9.99e-6" },
        { 1.5e-7, "1.5e-7" },
        { 1e15, "1000000000000000.0" },
        { 9999999999999998.0, "9999999999999998.0" },
        { 1e16, "1e16" },
        { 1.5e16, "1.5e16" },
        { 18446744073709551616.0, "1.8446744073709552e19" },
        { -1e100, "-1e100" },
        { 1.7976931348623157e308, "1.7976931348623157e308" },
        { 5e-324, "5e-324" },
    };
    for (const Case& c : cases) {
        // format_double returns the text and write_double appends it to a buffer; both must agree
        // on each case.
        EXPECT_EQ(format_double(c.value), c.text) << c.text;
        std::string written;
        write_double(written, c.value);
        EXPECT_EQ(written, c.text);
    }
    // Infinity and NaN have no JSON form, so write_compact writes null for them.
    EXPECT_EQ(write_compact(Value(std::numeric_limits<double>::infinity())), "null");
    EXPECT_EQ(write_compact(Value(std::nan(""))), "null");
}

TEST(FloatForm, EveryWrittenFloatReadsBackExactly)
{
    // A fixed seed keeps the run repeatable. Random 64-bit patterns taken as doubles reach
    // subnormals, both signs and every exponent, and comparing bit patterns keeps -0.0 and 0.0
    // apart.
    std::mt19937_64 random(20240601);
    for (int i = 0; i < 20000; ++i) {
        double value = std::bit_cast<double>(random());
        if (!std::isfinite(value))
            continue;
        std::string text = format_double(value);
        auto read = parse(text);
        ASSERT_TRUE(read.has_value()) << text;
        double back
            = read->kind() == Value::Kind::Double ? read->as_double() : static_cast<double>(read->as_unsigned());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
    }
}

TEST(StringForm, EscapesOnlyWhatMustBe)
{
    struct Case {
        std::string_view text;
        std::string_view written;
    };
    const Case cases[] = {
        { "plain", R"("plain")" },
        { "a\"b", R"("a\"b")" },
        { "a\\b", R"("a\\b")" },
        { "\b\t\n\f\r", R"("\b\t\n\f\r")" },
        { std::string_view("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")" },
        { "\x7f/</script>", "\"\x7f/</script>\"" },
        { "caf\xc3\xa9 \xe2\x80\xa8", "\"caf\xc3\xa9 \xe2\x80\xa8\"" },
    };
    for (const Case& c : cases) {
        std::string written;
        write_string(written, c.text);
        EXPECT_EQ(written, c.written);
    }
}

TEST(CompactForm, WritesEveryKindInOrder)
{
    Object inner;
    inner.emplace_back("k", Value(std::string("v")));
    inner.emplace_back("k", Value(Null {}));
    Object members;
    members.emplace_back("s", Value(std::string("x")));
    members.emplace_back("t", Value(true));
    members.emplace_back("f", Value(false));
    members.emplace_back("u", Value(std::uint64_t { 18446744073709551615u }));
    members.emplace_back("i", Value(std::int64_t { -42 }));
    members.emplace_back("d", Value(1200.0));
    members.emplace_back("bytes", Value(Array::packed({ 0, 7, 255 })));
    members.emplace_back(
        "items", Value(Array(std::vector<Value> { Value(Null {}), Value(Object {}), Value(Array {}) })));
    members.emplace_back("o", Value(std::move(inner)));
    // Members come out in the order added, repeated names kept and no spaces, with the largest
    // uint64 exact, 1200.0 keeping its point, a packed array as plain numbers, and empty
    // containers as {} and [].
    EXPECT_EQ(write_compact(Value(std::move(members))),
        R"({"s":"x","t":true,"f":false,"u":18446744073709551615,"i":-42,"d":1200.0,"bytes":[0,7,255],)"
        R"("items":[null,{},[]],"o":{"k":"v","k":null}})");
}

TEST(CompactForm, HostileTextsAreEscapedAndReadBackUnchanged)
{
    // Each text holds a quote, a backslash, a newline or markup; reading the written object back
    // must give the same string, proving each was escaped.
    for (std::string url : { std::string("https://a.example/\"quote"), std::string("https://a.example/back\\slash"),
             std::string("https://a.example/\nline"), std::string("https://a.example/</script><script>alert(1)"),
             std::string("\");alert(1);(\"") }) {
        Object members;
        members.emplace_back("url", Value(url));
        std::string written = write_compact(Value(std::move(members)));
        auto read = parse(written);
        ASSERT_TRUE(read.has_value()) << written;
        EXPECT_EQ(read->find("url")->as_string(), url);
        // Nothing but the one string is between the braces: no raw quote ends it early.
        EXPECT_EQ(written.find('\n'), std::string::npos);
    }
    std::string written;
    write_string(written, "a\"b\\c\nd");
    EXPECT_EQ(written, R"("a\"b\\c\nd")");
}

TEST(CompactForm, ParsedTextsRoundTrip)
{
    std::string_view text = R"({"a":[1,2,3],"b":[1,-2,3.5,"x\u0000"],"c":{"d":null,"d":true},"e":-0.0,"f":1e300})";
    auto value = parse(text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(
        write_compact(*value), R"({"a":[1,2,3],"b":[1,-2,3.5,"x\u0000"],"c":{"d":null,"d":true},"e":-0.0,"f":1e300})");
}

TEST(FoundValues, DescribeEachKind)
{
    struct Case {
        std::string_view json;
        std::string_view found;
    };
    const Case cases[] = {
        { "null", "null" },
        { "true", "boolean `true`" },
        { "false", "boolean `false`" },
        { "5", "integer `5`" },
        { "-5", "integer `-5`" },
        { "18446744073709551615", "integer `18446744073709551615`" },
        { "18446744073709551616", "floating point `1.8446744073709552e19`" },
        { "1.5", "floating point `1.5`" },
        { "2.0", "floating point `2.0`" },
        { "-0", "floating point `-0.0`" },
        { "1e-7", "floating point `1e-7`" },
        { R"("x")", R"(string "x")" },
        { R"("a\"b\\c")", R"(string "a\"b\\c")" },
        { R"("tab\there\nnul\u0000\u001b")", R"(string "tab\there\nnul\0\u{1b}")" },
        // The second block of control characters, U+0080 to U+009F, escaped or raw in the text;
        // U+007F is a control character, U+00A0 and what follows are not.
        { R"("a\u0085b")", R"(string "a\u{85}b")" },
        { "\"a\xc2\x85"
          "b\"",
            R"(string "a\u{85}b")" },
        { R"("\u0080\u009f\u007f")", R"(string "\u{80}\u{9f}\u{7f}")" },
        { R"("\u00a0\u00c2\u0100")", "string \"\xc2\xa0\xc3\x82\xc4\x80\"" },
        { "[1,2]", "sequence" },
        { "[]", "sequence" },
        { "{}", "map" },
    };
    for (const Case& c : cases) {
        auto value = parse(c.json);
        ASSERT_TRUE(value.has_value()) << c.json;
        EXPECT_EQ(describe_found(*value), c.found) << c.json;
    }
}

TEST(ReadingErrorForms, PlainAndDebug)
{
    // plain appends the position in words; debug quotes the message and names line and column.
    ReadingError error { "missing field `url`", 3, 7 };
    EXPECT_EQ(error.plain(), "missing field `url` at line 3 column 7");
    EXPECT_EQ(error.debug(), "Error(\"missing field `url`\", line: 3, column: 7)");

    ReadingError escaped { std::string(syntax::control_character), 1, 12 };
    EXPECT_EQ(escaped.debug(),
        R"(Error("control character (\\u0000-\\u001F) found while parsing a string", line: 1, column: 12))");

    ReadingError control { "a\xc2\x85"
                           "b\x7f",
        1, 2 };
    EXPECT_EQ(control.debug(), R"(Error("a\u{85}b\u{7f}", line: 1, column: 2))");

    ReadingError quoted { R"(invalid type: string "a\b", expected a boolean)", 10, 0 };
    EXPECT_EQ(quoted.debug(), R"(Error("invalid type: string \"a\\b\", expected a boolean", line: 10, column: 0))");
    EXPECT_EQ(quoted.plain(), R"(invalid type: string "a\b", expected a boolean at line 10 column 0)");
}

TEST(Values, CopiesAreDeepAndPackedArraysUnpackOnUse)
{
    auto value = parse(R"({"list":[1,2,3],"nested":{"s":"x"}})");
    ASSERT_TRUE(value.has_value());
    // Changing a nested string of the copy leaves the original untouched, so copying reaches every
    // level.
    Value copy = *value;
    copy.as_object()[1].second.as_object()[0].second.as_string() = "changed";
    EXPECT_EQ(value->find("nested")->find("s")->as_string(), "x");

    Array& list = copy.as_object()[0].second.as_array();
    ASSERT_TRUE(list.is_packed());
    // 4 fits a byte, so the list stays packed; the string does not, and moves every element to
    // items.
    list.push_back(Value(std::uint64_t { 4 }));
    EXPECT_TRUE(list.is_packed());
    list.push_back(Value(std::string("five")));
    EXPECT_FALSE(list.is_packed());
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list.items()[3].as_unsigned(), 4u);
    EXPECT_EQ(list.items()[4].as_string(), "five");
    Array& original = value->as_object()[0].second.as_array();
    EXPECT_TRUE(original.is_packed());
    // items() on a non-const packed array unpacks it in place: is_packed is true before this call
    // and false after it.
    EXPECT_EQ(original.items().size(), 3u);
    EXPECT_FALSE(original.is_packed());
    EXPECT_EQ(original.items()[2].as_unsigned(), 3u);
}

}
