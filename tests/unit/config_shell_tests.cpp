/*
 * Checks the shell configuration reader and the semantic version reader against exact results.
 * parse_shell_config turns JSON text into a settings record, or into an error that carries a
 * message, a line and a column. The tests cover the compiled-in text, the defaults for sections
 * left out, unknown keys being skipped, and the exact wording and position of each error.
 * parse_semantic_version accepts exactly three dot-separated numbers; the tests pin both the
 * values it reads and the message for each text it refuses.
 */
#include "shell/config.hpp"
#include "shell/context.hpp"

#include <embedded/shell_config.hpp>
#include <gtest/gtest.h>

namespace {

using moxvale::shell::parse_semantic_version;
using moxvale::shell::parse_shell_config;

// The compiled-in text must read without error; if it does not, the error's plain() text is
// streamed into the failure so the cause shows.
TEST(ShellConfig, CompiledTextReadsIntoItsSettings)
{
    auto config = parse_shell_config(moxvale::embedded::shell_config);
    ASSERT_TRUE(config.has_value()) << config.error().plain();
    EXPECT_EQ(config->product_name, "Moxvale");
    EXPECT_EQ(config->version, "1.0.0");
    EXPECT_EQ(config->bundle_identifier, "com.vexa.411dda");
    EXPECT_EQ(config->bundle_icons, std::vector<std::string> { "png/icon.ico" });
    // The compiled text is expected to set no content security policy, which reads as nullopt
    // rather than as an empty string.
    EXPECT_EQ(config->content_security_policy, std::nullopt);
    ASSERT_EQ(config->remote_domain_access.size(), 1u);
    const auto& access = config->remote_domain_access[0];
    EXPECT_EQ(access.domain, "en.wikipedia.org");
    EXPECT_EQ(access.scheme, std::nullopt);
    EXPECT_EQ(access.windows, std::vector<std::string> { "vexa" });
    EXPECT_TRUE(access.enable_page_api);
    EXPECT_TRUE(access.plugins.empty());
    EXPECT_FALSE(config->updater_active);
    EXPECT_EQ(config->tray_icon_path, "png/icon.ico");
    EXPECT_FALSE(config->tray_icon_as_template);
    EXPECT_TRUE(config->allowlist.window_start_dragging);
    EXPECT_TRUE(config->allowlist.window_is_fullscreen);
    EXPECT_TRUE(config->allowlist.window_set_fullscreen);
    EXPECT_TRUE(config->allowlist.shell_open);
    EXPECT_TRUE(config->page_api_global);
    EXPECT_EQ(config->dev_path, "../dist");
    EXPECT_EQ(config->dist_dir, "../dist");
    EXPECT_EQ(config->before_dev_command, "");
    EXPECT_EQ(config->before_build_command, "");
}

TEST(ShellConfig, OptionalSettingsAndSkippedKeys)
{
    // Only package.version and bundle.identifier are given, so every other field takes its
    // default: the product name is absent, there are no remote entries and shell_open is false,
    // while page_api_global defaults to true.
    auto minimal = parse_shell_config(R"({"package":{"version":"2.0.1"},"bundle":{"identifier":"id"}})");
    ASSERT_TRUE(minimal.has_value()) << minimal.error().plain();
    EXPECT_EQ(minimal->product_name, std::nullopt);
    EXPECT_EQ(minimal->version, "2.0.1");
    EXPECT_TRUE(minimal->remote_domain_access.empty());
    EXPECT_FALSE(minimal->allowlist.shell_open);
    EXPECT_TRUE(minimal->page_api_global);

    // Unknown keys at any level ("future", "extra") are skipped whatever their shape. An explicit
    // null for an optional field reads as absent, and enable_page_api left out of the first entry
    // reads as false.
    auto given = parse_shell_config(
        R"({"future":[{"x":1}],"package":{"product_name":null,"version":"1.0.0","extra":1},)"
        R"("bundle":{"identifier":"id"},"security":{"csp":"default-src 'self'",)"
        R"("remote_domain_access":[{"domain":"127.0.0.1:8080","scheme":"http","windows":["vexa","x"]},)"
        R"({"domain":"b.example","scheme":null,"windows":[],"enable_page_api":true,"plugins":["p"]}]}})");
    ASSERT_TRUE(given.has_value()) << given.error().plain();
    EXPECT_EQ(given->product_name, std::nullopt);
    EXPECT_EQ(given->content_security_policy, "default-src 'self'");
    ASSERT_EQ(given->remote_domain_access.size(), 2u);
    EXPECT_EQ(given->remote_domain_access[0].scheme, "http");
    EXPECT_EQ(given->remote_domain_access[0].windows, (std::vector<std::string> { "vexa", "x" }));
    EXPECT_FALSE(given->remote_domain_access[0].enable_page_api);
    EXPECT_EQ(given->remote_domain_access[1].scheme, std::nullopt);
    EXPECT_EQ(given->remote_domain_access[1].plugins, std::vector<std::string> { "p" });
}

// Every input here is a single line, so line is 1 and only the column varies. The column is where
// reading stopped when the error was found: for the missing `package` it is 30, the length of the
// whole input, because a field is only known to be missing once the closing brace has been read.
TEST(ShellConfig, ReadingErrors)
{
    struct Case {
        std::string_view input;
        std::string_view message;
        std::uint64_t column;
    };
    const Case cases[] = {
        { "", "EOF while parsing a value", 0 },
        { "[]", "invalid type: sequence, expected struct ShellConfig", 0 },
        { R"({"bundle":{"identifier":"id"}})", "missing field `package`", 30 },
        { R"({"package":{},"bundle":{"identifier":"id"}})", "missing field `version`", 13 },
        { R"({"package":{"version":1}})", "invalid type: integer `1`, expected a string", 23 },
        { R"({"package":{"version":"1","version":"1"}})", "duplicate field `version`", 35 },
        { R"({"package":{"version":"1"},"package":{}})", "duplicate field `package`", 36 },
        { R"({"package":{"version":"1"},"bundle":{"identifier":"id","icon":"a.ico"}})",
            R"(invalid type: string "a.ico", expected a sequence)", 69 },
        { R"({"package":{"version":"1"},"bundle":{"identifier":"id"},"security":{"remote_domain_access":[{"domain":"d"}]}})",
            "missing field `windows`", 106 },
        { R"({"package":{"version":"1"},"bundle":{"identifier":"id"},"page_api_allowlist":{"shell_open":"yes"}})",
            R"(invalid type: string "yes", expected a boolean)", 96 },
        { R"({"package":{"version":"1"},"bundle":{"identifier":"id"}} x)", "trailing characters", 58 },
    };
    // ASSERT stops at the first input that unexpectedly reads, because calling error() on a value
    // would not be valid; streaming c.input names the failing case.
    for (const Case& c : cases) {
        auto config = parse_shell_config(c.input);
        ASSERT_FALSE(config.has_value()) << c.input;
        EXPECT_EQ(config.error().message, c.message) << c.input;
        EXPECT_EQ(config.error().line, 1u) << c.input;
        EXPECT_EQ(config.error().column, c.column) << c.input;
    }
}

// The second text's patch number is the largest 64-bit unsigned value, so each part must be read
// into a full std::uint64_t without wrapping.
TEST(SemanticVersion, ReadsThreeNumbers)
{
    auto version = parse_semantic_version("1.0.0");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->major, 1u);
    EXPECT_EQ(version->minor, 0u);
    EXPECT_EQ(version->patch, 0u);
    auto large = parse_semantic_version("10.200.18446744073709551615");
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->minor, 200u);
    EXPECT_EQ(large->patch, 18446744073709551615u);
}

// Each message names the part being read (major, minor or patch). Leading zeros, a suffix after
// the patch, a trailing blank and a leading letter are all refused, and a patch one past the
// 64-bit maximum is reported as too large rather than wrapped.
TEST(SemanticVersion, RefusesOtherTexts)
{
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        { "", "empty string, expected a semantic version" },
        { "1", "unexpected end of input while parsing minor version number" },
        { "1.0", "unexpected end of input while parsing patch version number" },
        { "1.0.", "unexpected end of input while parsing patch version number" },
        { "01.0.0", "invalid leading zero in major version number" },
        { "1.00.0", "invalid leading zero in minor version number" },
        { "1.0.0-beta", "unexpected character '-' after patch version number" },
        { "1.0.0 ", "unexpected character ' ' after patch version number" },
        { "v1.0.0", "unexpected character 'v' while parsing major version number" },
        { "1..0", "unexpected character '.' while parsing minor version number" },
        { "1-0.0", "unexpected character '-' after major version number, expected '.'" },
        { "1.0.18446744073709551616", "value of patch version number is too large" },
    };
    for (const Case& c : cases) {
        auto version = parse_semantic_version(c.text);
        ASSERT_FALSE(version.has_value()) << c.text;
        EXPECT_EQ(version.error().message, c.message) << c.text;
    }
}

}
