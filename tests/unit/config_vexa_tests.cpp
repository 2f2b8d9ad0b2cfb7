#include "app/config.hpp"

#include <cmath>
#include <embedded/app_config.hpp>
#include <gtest/gtest.h>
#include <string>

namespace {

using moxvale::parse_vexa_config;
using moxvale::VexaConfig;
using moxvale::WindowConfig;

// Fields in declared order: url, hide_title_bar, fullscreen, width, height, resizable, url_type,
// always_on_top, disabled_web_shortcuts, activation_shortcut.
const WindowConfig compiled_window { "https://en.wikipedia.org", false, false, 1200.0, 780.0, true, "web", false, false,
    "" };

// Builds the full record expected from the compiled-in text, so the test can compare it with one
// operator== call.
VexaConfig compiled_config()
{
    VexaConfig config;
    config.windows = { compiled_window };
    config.user_agent.macos
        = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
          "Version/16.1 Safari/605.1.15";
    config.user_agent.linux
        = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/108.0.0.0 Safari/537.36";
    config.user_agent.windows = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                "Chrome/108.0.0.0 Safari/537.36";
    // Tray flags are in the order macos, linux, windows, as the whole-array case in Forms confirms
    // by matching an object written with its keys reordered.
    config.system_tray = { false, true, true };
    return config;
}

// A window object in declared order, with one field's text replaced when asked.
const std::string window_object
    = R"({"url":"https://a.example","hide_title_bar":true,"fullscreen":false,)"
      R"("width":800,"height":600.5,"resizable":false,"url_type":"local",)"
      R"("always_on_top":true,"disabled_web_shortcuts":true,"activation_shortcut":"Ctrl+M"})";
// The same window in positional form. The integer 800 must still become 800.0, so this text and
// window_object both read to window_values.
const std::string window_array = R"(["https://a.example",true,false,800,600.5,false,"local",true,true,"Ctrl+M"])";
const WindowConfig window_values { "https://a.example", true, false, 800.0, 600.5, false, "local", true, true,
    "Ctrl+M" };

// A whole configuration around the given window text, which stands alone on line 2.
std::string with_window(std::string_view window)
{
    return "{\"windows\":[\n" + std::string(window)
        + "\n],\"user_agent\":[\"m\",\"l\",\"w\"],\"system_tray\":[false,true,true]}";
}

// A whole configuration with `system_tray` replaced; that text stands alone on line 2.
std::string with_system_tray(std::string_view tray)
{
    return "{\"windows\":[],\"user_agent\":[\"m\",\"l\",\"w\"],\"system_tray\":\n" + std::string(tray) + "\n}";
}

// After the whole-record comparison, key fields are checked one by one, so a mismatch names the
// field that differs.
TEST(CompiledConfig, ReadsIntoTheConfiguredValues)
{
    auto config = parse_vexa_config(moxvale::embedded::app_config);
    ASSERT_TRUE(config.has_value()) << config.error().plain();
    EXPECT_EQ(*config, compiled_config());
    ASSERT_EQ(config->windows.size(), 1u);
    EXPECT_EQ(config->windows[0].width, 1200.0);
    EXPECT_EQ(config->windows[0].height, 780.0);
    EXPECT_TRUE(config->system_tray.linux);
    EXPECT_TRUE(config->windows[0].activation_shortcut.empty());
}

// The object form has keys and the array form has positions; both must give equal window records,
// and the user agents come from the positional array ["m","l","w"] in the order macos, linux,
// windows.
TEST(Forms, ObjectAndArrayFormsGiveTheSameRecord)
{
    auto from_object = parse_vexa_config(with_window(window_object));
    auto from_array = parse_vexa_config(with_window(window_array));
    ASSERT_TRUE(from_object.has_value()) << from_object.error().plain();
    ASSERT_TRUE(from_array.has_value()) << from_array.error().plain();
    EXPECT_EQ(from_object->windows, std::vector<WindowConfig> { window_values });
    EXPECT_EQ(*from_object, *from_array);
    EXPECT_EQ(from_object->user_agent.macos, "m");
    EXPECT_EQ(from_object->user_agent.linux, "l");
    EXPECT_EQ(from_object->user_agent.windows, "w");

    // The whole record as an array, and keys in another order.
    auto whole_array = parse_vexa_config("[[" + window_array
        + R"(],{"windows":"w","linux":"l","macos":"m"},{"windows":true,"macos":false,"linux":true}])");
    ASSERT_TRUE(whole_array.has_value()) << whole_array.error().plain();
    EXPECT_EQ(*whole_array, *from_object);
}

TEST(Forms, KeysInAnyOrderWithSkippedKeys)
{
    std::string text
        = R"({"system_tray":{"linux":true,"windows":true,"macos":false},"inject":[],"extra":{"a":[1,{"b":null}]},)"
          R"("user_agent":{"windows":"w","linux":"l","macos":"m","ios":"x"},"inject":"again",)"
          R"("windows":[{"activation_shortcut":"Ctrl+M","disabled_web_shortcuts":true,"always_on_top":true,)"
          R"("url_type":"local","resizable":false,"height":600.5,"width":800,"fullscreen":false,)"
          R"("hide_title_bar":true,"\u0075rl":"https://a.example","note":"skipped"}]})";
    auto config = parse_vexa_config(text);
    ASSERT_TRUE(config.has_value()) << config.error().plain();
    EXPECT_EQ(config->windows, std::vector<WindowConfig> { window_values });
    EXPECT_EQ(config->user_agent.linux, "l");
    EXPECT_TRUE(config->system_tray.windows);
}

TEST(Forms, AcceptedEdges)
{
    // No entries, several entries (all kept), whitespace after the value.
    auto empty = parse_vexa_config(with_system_tray("[false,true,true]") + " \t\r\n");
    ASSERT_TRUE(empty.has_value()) << empty.error().plain();
    EXPECT_TRUE(empty->windows.empty());

    // Entries are separated by a comma with blanks around it, and the object form and the array
    // form may be mixed in one list.
    auto two = parse_vexa_config(with_window(window_object + " , " + window_array));
    ASSERT_TRUE(two.has_value()) << two.error().plain();
    EXPECT_EQ(two->windows.size(), 2u);

    // A skipped value may nest far deeper than any record.
    for (std::size_t depth : { 1000u, 100000u }) {
        // Success is expected even at 100000 nested arrays, so skipping an unknown value must not
        // refuse deep nesting.
        std::string deep = std::string(depth, '[') + "{\"x\":null}" + std::string(depth, ']');
        // substr(1) drops the leading "{" of the built text, so "deep" becomes the first key of
        // the same object as the real settings.
        auto config = parse_vexa_config(R"({"deep":)" + deep + "," + with_system_tray("[false,true,true]").substr(1));
        EXPECT_TRUE(config.has_value()) << depth << ": " << config.error().plain();
    }
}

TEST(Floats, AnyNumberBecomesADouble)
{
    struct Case {
        std::string_view width;
        double value;
    };
    const Case cases[] = { { "1200", 1200.0 }, { "1200.0", 1200.0 }, { "1.2e3", 1200.0 }, { "-5", -5.0 }, { "0", 0.0 },
        { "-0", -0.0 }, { "1e-400", 0.0 }, { "18446744073709551616", 18446744073709551616.0 },
        { "-9223372036854775808", -9223372036854775808.0 }, { "0.1", 0.1 } };
    for (const Case& c : cases) {
        // Width is the fourth position of the array form, and every other field holds a fixed
        // valid value.
        std::string window = R"(["u",false,false,)" + std::string(c.width) + R"(,1,false,"web",false,false,""])";
        auto config = parse_vexa_config(with_window(window));
        ASSERT_TRUE(config.has_value()) << c.width << ": " << config.error().plain();
        EXPECT_EQ(config->windows[0].width, c.value) << c.width;
        EXPECT_EQ(std::signbit(config->windows[0].width), std::signbit(c.value)) << c.width;
    }
}

struct ErrorCase {
    std::string input;
    std::string message;
    std::uint64_t line;
    std::uint64_t column;
};

// gtest calls this printer for the parameter, so a failing case shows its input text.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << testing::PrintToString(c.input); }

class ConfigErrors : public testing::TestWithParam<ErrorCase> { };

TEST_P(ConfigErrors, ExactTextAndPosition)
{
    const ErrorCase& c = GetParam();
    auto config = parse_vexa_config(c.input);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().message, c.message);
    EXPECT_EQ(config.error().line, c.line);
    EXPECT_EQ(config.error().column, c.column);
}

INSTANTIATE_TEST_SUITE_P(Window, ConfigErrors,
    testing::Values(ErrorCase { with_window("{}"), "missing field `url`", 2, 2 },
        ErrorCase { with_window(R"({"url":"u"})"), "missing field `hide_title_bar`", 2, 11 },
        ErrorCase { with_window(R"({"url":"a", "url" :"b"})"), "duplicate field `url`", 2, 18 },
        ErrorCase { with_window(R"({"url":"a","url":"a"})"), "duplicate field `url`", 2, 16 },
        ErrorCase {
            with_window(R"({"hide_title_bar":"no"})"), R"(invalid type: string "no", expected a boolean)", 2, 22 },
        ErrorCase {
            with_window(R"({"resizable":"true"})"), R"(invalid type: string "true", expected a boolean)", 2, 19 },
        ErrorCase { with_window(R"({"hide_title_bar":"a\u0085b"})"),
            R"(invalid type: string "a\u{85}b", expected a boolean)", 2, 28 },
        ErrorCase { with_window(R"({"resizable":1})"), "invalid type: integer `1`, expected a boolean", 2, 14 },
        ErrorCase { with_window(R"({"resizable":tru})"), "expected ident", 2, 17 },
        ErrorCase { with_window(R"({"width":null})"), "invalid type: null, expected f64", 2, 13 },
        ErrorCase { with_window(R"({"width":"1200"})"), R"(invalid type: string "1200", expected f64)", 2, 15 },
        ErrorCase { with_window(R"({"width":true})"), "invalid type: boolean `true`, expected f64", 2, 13 },
        ErrorCase { with_window(R"({"width":1e400})"), "number out of range", 2, 14 },
        ErrorCase { with_window(R"({"width":[1200]})"), "invalid type: sequence, expected f64", 2, 9 },
        ErrorCase { with_window(R"({"url":null})"), "invalid type: null, expected a string", 2, 11 },
        ErrorCase { with_window(R"({"url":5})"), "invalid type: integer `5`, expected a string", 2, 8 },
        ErrorCase { with_window(R"({"url":-1.5})"), "invalid type: floating point `-1.5`, expected a string", 2, 11 },
        ErrorCase { with_window(R"({"url":2.0})"), "invalid type: floating point `2.0`, expected a string", 2, 10 },
        ErrorCase { with_window(R"({"url":{"a":1}})"), "invalid type: map, expected a string", 2, 7 },
        ErrorCase {
            with_window(R"({"url": "a)"), "control character (\\u0000-\\u001F) found while parsing a string", 3, 0 },
        ErrorCase { R"({"windows":[{"url": "a)", "EOF while parsing a string", 1, 22 },
        ErrorCase { with_window(R"({"url":"a\qb"})"), "invalid escape", 2, 11 },
        ErrorCase { with_window("5"), "invalid type: integer `5`, expected struct WindowConfig", 2, 1 },
        ErrorCase { with_window(R"("w")"), R"(invalid type: string "w", expected struct WindowConfig)", 2, 3 },
        ErrorCase { with_window("null"), "invalid type: null, expected struct WindowConfig", 2, 4 },
        ErrorCase { with_window(R"(["u",false,false,1,2,true,"web",false,false])"),
            "invalid length 9, expected struct WindowConfig with 10 elements", 2, 44 },
        ErrorCase { with_window(R"(["u",false,false,1,2,true,"web",false,false,"",0])"), "trailing characters", 2, 48 },
        ErrorCase { with_window(R"({"url":"u" "x":1})"), "expected `,` or `}`", 2, 12 },
        ErrorCase { with_window(R"({"url":"u",})"), "trailing comma", 2, 12 },
        ErrorCase { with_window(R"({"url" "u"})"), "expected `:`", 2, 8 },
        ErrorCase { with_window(R"({url:"u"})"), "key must be a string", 2, 2 },
        ErrorCase { with_window(R"({"extra":[1,],"url":"u"})"), "trailing comma", 2, 13 },
        ErrorCase { with_window(R"({"extra":{"a":1 "b":2}})"), "expected `,` or `}`", 2, 17 }));

// The array form of PlatformSpecific needs exactly three booleans. Fewer gives a length error at
// the closing bracket, while a fourth value is reported as trailing characters at that value.
// "Windows" with a capital letter is an unknown key, so it is skipped and `windows` is reported
// missing at the closing brace.
INSTANTIATE_TEST_SUITE_P(PlatformSpecific, ConfigErrors,
    testing::Values(ErrorCase { with_system_tray("[]"),
                        "invalid length 0, expected struct PlatformSpecific with 3 elements", 2, 2 },
        ErrorCase { with_system_tray("[ true ,\n false ]"),
            "invalid length 2, expected struct PlatformSpecific with 3 elements", 3, 8 },
        ErrorCase { with_system_tray("[false,true,true,false]"), "trailing characters", 2, 18 },
        ErrorCase { with_system_tray("[false,true,true ,]"), "trailing comma", 2, 19 },
        ErrorCase { with_system_tray("[false,true,true"), "trailing characters", 3, 1 },
        ErrorCase { with_system_tray("[false,true true]"), "expected `,` or `]`", 2, 13 },
        ErrorCase { with_system_tray("[false,,true,true]"), "expected value", 2, 8 },
        ErrorCase {
            with_system_tray(R"({"macos":false,"linux":true,"Windows":true})"), "missing field `windows`", 2, 43 },
        ErrorCase { with_system_tray(R"({"macos":false,"linux":true,"windows":"true"})"),
            R"(invalid type: string "true", expected a boolean)", 2, 44 },
        ErrorCase { with_system_tray(R"({"macos":0,"linux":true,"windows":true})"),
            "invalid type: integer `0`, expected a boolean", 2, 10 },
        ErrorCase {
            with_system_tray(R"(true)"), "invalid type: boolean `true`, expected struct PlatformSpecific", 2, 4 },
        ErrorCase { with_system_tray(R"([false,true,null])"), "invalid type: null, expected a boolean", 2, 16 }));

INSTANTIATE_TEST_SUITE_P(Whole, ConfigErrors,
    testing::Values(ErrorCase { "", "EOF while parsing a value", 1, 0 },
        ErrorCase { "  \n ", "EOF while parsing a value", 2, 1 },
        ErrorCase { "\xEF\xBB\xBF{}", "expected value", 1, 1 },
        ErrorCase { "{\n", "EOF while parsing an object", 2, 0 }, ErrorCase { "{}", "missing field `windows`", 1, 2 },
        ErrorCase { "{\"windows\":[\n", "EOF while parsing a list", 2, 0 },
        ErrorCase { "[]", "invalid length 0, expected struct VexaConfig with 3 elements", 1, 2 },
        ErrorCase { "5", "invalid type: integer `5`, expected struct VexaConfig", 1, 1 },
        ErrorCase { "nul", "EOF while parsing a value", 1, 3 },
        ErrorCase { R"({"windows":{}})", "invalid type: map, expected a sequence", 1, 11 },
        ErrorCase { R"({"windows":"all"})", R"(invalid type: string "all", expected a sequence)", 1, 16 },
        ErrorCase { R"({"windows":[],"windows":[]})", "duplicate field `windows`", 1, 23 },
        ErrorCase { R"({"Windows":[],"user_agent":["m","l","w"],"system_tray":[false,true,true]})",
            "missing field `windows`", 1, 73 },
        ErrorCase { R"({"windows":[],"user_agent":["m","l","w"]})", "missing field `system_tray`", 1, 41 },
        ErrorCase { with_system_tray("[false,true,true]") + " x", "trailing characters", 3, 3 },
        ErrorCase { with_system_tray("[false,true,true]") + "{}", "trailing characters", 3, 2 },
        ErrorCase { with_system_tray("[false,true,true]") + "\n,", "trailing characters", 4, 1 }));

}
