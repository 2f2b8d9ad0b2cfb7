#include "shell/config.hpp"
#include "shell/open_policy.hpp"
#include "shell/remote_access.hpp"

#include <embedded/shell_config.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace moxvale::shell;

namespace {

constexpr std::string_view only_four_schemes = ": only http, https, mailto and tel addresses are opened";

TEST(OpenPolicy, HandsOverOnlyWebMailAndPhoneAddresses)
{
    struct Case {
        std::string_view address;
        // Empty when the address is handed over.
        std::string expected_error;
    };
    const std::string no_scheme = "refused to open an address without a scheme" + std::string(only_four_schemes);
    auto of_scheme = [](std::string_view scheme) {
        return "refused to open an address of scheme " + std::string(scheme) + std::string(only_four_schemes);
    };
    const Case cases[] {
        { "http://example.com/a?b#c", "" },
        { "https://en.wikipedia.org/wiki/PDF", "" },
        { "HTTPS://EXAMPLE.COM/", "" },
        { "mailto:someone@example.com?subject=hi", "" },
        { "tel:+49-30-1234", "" },
        { "file:///etc/passwd", of_scheme("file") },
        { "FILE:///etc/passwd", of_scheme("file") },
        { "javascript:alert(1)", of_scheme("javascript") },
        { "JavaScript:alert(1)", of_scheme("javascript") },
        { "data:text/html,<script>alert(1)</script>", of_scheme("data") },
        { "moxvale-asset://localhost/main.js", of_scheme("moxvale-asset") },
        { "x-scheme-handler+y.z:anything", of_scheme("x-scheme-handler+y.z") },
        { "ftp://example.com/", of_scheme("ftp") },
        { "httpx://example.com/", of_scheme("httpx") },
        { "smb://server/share", of_scheme("smb") },
        { "", no_scheme },
        { "http", no_scheme },
        { "//example.com/a", no_scheme },
        { "/etc/passwd", no_scheme },
        { "example.com", no_scheme },
        { " http://example.com/", no_scheme },
        { "\thttps://example.com/", no_scheme },
        { "1http://example.com/", no_scheme },
        { ":http://example.com/", no_scheme },
        { "ht tp://example.com/", no_scheme },
        { "ht\\tp://example.com/", no_scheme },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto result = check_open_address(c.address);
        if (c.expected_error.empty()) {
            EXPECT_TRUE(result) << result.error().message;
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.expected_error);
        }
    }
}

RemoteDomainAccess entry(std::string domain, std::optional<std::string> scheme, std::vector<std::string> windows,
    bool page_api = true, std::vector<std::string> plugins = {})
{
    return RemoteDomainAccess { std::move(domain), std::move(scheme), std::move(windows), page_api,
        std::move(plugins) };
}

TEST(RemoteOrigins, OnlyEntriesNamingTheWindowGrantAnything)
{
    ShellConfig config;
    config.remote_domain_access = {
        entry("en.wikipedia.org", std::nullopt, { "vexa" }),
        entry("127.0.0.1:47811", "http", { "other", "vexa" }, false, { "sign-in" }),
        entry("other.example", std::nullopt, { "other" }),
        entry("en.wikipedia.org", "https", { "vexa" }, false, { "sign-in" }),
        entry("127.0.0.1:47811", "http", { "vexa" }, false, { "sign-in", "placement" }),
    };

    // The default scheme is https; entries of one origin merge their grants.
    EXPECT_EQ(remote_origins_for_window(config, "vexa"),
        (std::vector<RemoteOrigin> {
            RemoteOrigin("https://en.wikipedia.org", true, { "sign-in" }),
            RemoteOrigin("http://127.0.0.1:47811", false, { "sign-in", "placement" }),
        }));
    EXPECT_EQ(remote_origins_for_window(config, "other"),
        (std::vector<RemoteOrigin> {
            RemoteOrigin("http://127.0.0.1:47811", false, { "sign-in" }),
            RemoteOrigin("https://other.example", true, {}),
        }));
    EXPECT_TRUE(remote_origins_for_window(config, "Vexa").empty());
    EXPECT_TRUE(remote_origins_for_window(config, "").empty());
}

TEST(RemoteOrigins, CompiledInConfigurationGrantsTheWrappedSiteInTheMainWindowOnly)
{
    auto config = parse_shell_config(moxvale::embedded::shell_config);
    ASSERT_TRUE(config) << config.error().debug();

    // The page interfaces are on for the site; no extension is listed, so it may call none.
    EXPECT_EQ(remote_origins_for_window(*config, "vexa"),
        (std::vector<RemoteOrigin> { RemoteOrigin("https://en.wikipedia.org", true, {}) }));
    EXPECT_TRUE(remote_origins_for_window(*config, "main").empty());
    EXPECT_TRUE(config->allowlist.window_start_dragging);
    EXPECT_TRUE(config->allowlist.window_is_fullscreen);
    EXPECT_TRUE(config->allowlist.window_set_fullscreen);
    EXPECT_TRUE(config->allowlist.shell_open);
}

TEST(OriginOfAddress, MatchesTheOriginThatThePageSees)
{
    struct Case {
        std::string_view address;
        std::string_view origin;
    };
    const Case cases[] {
        { "http://127.0.0.1:47811/index.html", "http://127.0.0.1:47811" },
        { "http://127.0.0.1:47811", "http://127.0.0.1:47811" },
        { "http://127.0.0.1:47811?q=1", "http://127.0.0.1:47811" },
        { "http://127.0.0.1:47811#top", "http://127.0.0.1:47811" },
        { "https://en.wikipedia.org/wiki/Main_Page?x=1#y", "https://en.wikipedia.org" },
        { "https://user:secret@en.wikipedia.org/", "https://en.wikipedia.org" },
        // An "@" after the host belongs to the path, query or fragment, never to the user part.
        { "http://evil.example/@en.wikipedia.org", "http://evil.example" },
        { "http://evil.example?@en.wikipedia.org", "http://evil.example" },
        { "http://evil.example#@en.wikipedia.org", "http://evil.example" },
        { "https://en.wikipedia.org.evil.example/", "https://en.wikipedia.org.evil.example" },
        { "http://[::1]:8080/x", "http://[::1]:8080" },
        { "moxvale-asset://localhost/main.js", "moxvale-asset://localhost" },
        { "about:blank", "null" },
        { "data:text/html,<p>x</p>", "null" },
        { "file:///home/user/page.html", "null" },
        { "blob:https://en.wikipedia.org/0a1b2c3d", "null" },
        { "https:///path", "null" },
        { "", "null" },
        // The scheme is read by the same rule as for opening an address.
        { "HTTP://127.0.0.1:47811/", "http://127.0.0.1:47811" },
        { "1http://evil.example/", "null" },
        { " http://evil.example/", "null" },
        { "ht tp://evil.example/", "null" },
        { "http:/evil.example/", "null" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(origin_of_address(c.address), c.origin);
    }
}

TEST(AuthorizeCall, RefusesEveryOriginAndCommandThatIsNotGranted)
{
    const std::vector<RemoteOrigin> origins {
        RemoteOrigin("http://127.0.0.1:47811", true, { "sign-in" }),
        RemoteOrigin("https://en.wikipedia.org", false, {}),
    };
    struct Case {
        std::string_view origin;
        std::string_view command;
        std::string_view expected_error;
    };
    const Case cases[] {
        { "http://127.0.0.1:47811", "download_file", "" },
        { "http://127.0.0.1:47811", "shell:open", "" },
        { "http://127.0.0.1:47811", "plugin:sign-in|start", "" },
        { "https://en.wikipedia.org", "download_file_by_binary", "" },
        { "http://127.0.0.1:47812", "download_file", "command access denied for origin http://127.0.0.1:47812" },
        { "https://127.0.0.1:47811", "download_file", "command access denied for origin https://127.0.0.1:47811" },
        { "http://localhost:47811", "shell:open", "command access denied for origin http://localhost:47811" },
        { "http://en.wikipedia.org", "download_file", "command access denied for origin http://en.wikipedia.org" },
        { "null", "download_file", "command access denied for origin null" },
        { "", "download_file", "command access denied for origin " },
        { "https://en.wikipedia.org", "shell:window|start_dragging",
            "page interfaces are not enabled for origin https://en.wikipedia.org" },
        { "https://en.wikipedia.org", "plugin:sign-in|start",
            "plugin sign-in is not allowed for origin https://en.wikipedia.org" },
        { "http://127.0.0.1:47811", "plugin:sign-inx|start",
            "plugin sign-inx is not allowed for origin http://127.0.0.1:47811" },
        { "http://127.0.0.1:47811", "plugin:|start", "plugin  is not allowed for origin http://127.0.0.1:47811" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.origin) + " " + std::string(c.command));
        auto result = authorize_call(origins, c.origin, c.command);
        if (c.expected_error.empty()) {
            EXPECT_TRUE(result) << result.error().message;
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.expected_error);
        }
    }

    auto nobody = authorize_call({}, "http://127.0.0.1:47811", "download_file");
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().message, "command access denied for origin http://127.0.0.1:47811");
}

PageApiAllowlist everything_allowed() { return PageApiAllowlist { true, true, true, true }; }

TEST(PageInterfaceCall, ReadsEachInterfaceWithItsArguments)
{
    struct Case {
        std::string_view name;
        std::string_view arguments;
        PageInterfaceRequest request;
    };
    const Case cases[] {
        { "shell:window|start_dragging", "{}", StartDragging {} },
        { "shell:window|is_fullscreen", "{}", IsFullscreen {} },
        { "shell:window|set_fullscreen", R"({"on":true})", SetFullscreen { true } },
        { "shell:window|set_fullscreen", R"({ "x": 1, "on": false })", SetFullscreen { false } },
        { "shell:open", R"({"url":"https://example.com/a b?\"q\""})", OpenAddress { "https://example.com/a b?\"q\"" } },
        // The policy on addresses is applied where the address is opened, not here.
        { "shell:open", R"({"url":"file:///etc/passwd"})", OpenAddress { "file:///etc/passwd" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::string(c.arguments));
        auto request = read_page_interface_call(c.name, c.arguments, everything_allowed());
        ASSERT_TRUE(request) << request.error().message;
        EXPECT_EQ(*request, c.request);
    }
}

TEST(PageInterfaceCall, RejectsUnknownNamesAndBadArguments)
{
    struct Case {
        std::string_view name;
        std::string_view arguments;
        std::string_view expected_error;
    };
    const Case cases[] {
        { "shell:window|close", "{}", "page interface shell:window|close not found" },
        { "shell:", "{}", "page interface shell: not found" },
        { "shell:Open", R"({"url":"https://example.com/"})", "page interface shell:Open not found" },
        { "shell:window|set_fullscreen", "{}",
            "invalid args `on` for command `shell:window|set_fullscreen`: command shell:window|set_fullscreen missing "
            "required key on" },
        { "shell:window|set_fullscreen", "null",
            "invalid args `on` for command `shell:window|set_fullscreen`: command shell:window|set_fullscreen missing "
            "required key on" },
        { "shell:window|set_fullscreen", R"({"on":"yes"})",
            "invalid args `on` for command `shell:window|set_fullscreen`: invalid type: string \"yes\", expected a "
            "boolean" },
        { "shell:window|set_fullscreen", R"({"on":1})",
            "invalid args `on` for command `shell:window|set_fullscreen`: invalid type: integer `1`, expected a "
            "boolean" },
        { "shell:open", R"({"url":5})",
            "invalid args `url` for command `shell:open`: invalid type: integer `5`, expected a string" },
        { "shell:open", R"({"url":null})",
            "invalid args `url` for command `shell:open`: invalid type: null, expected a string" },
        { "shell:open", R"(["https://example.com/"])",
            "invalid args `url` for command `shell:open`: command shell:open missing required key url" },
        { "shell:open", "{",
            "invalid args `url` for command `shell:open`: EOF while parsing an object at line 1 column 1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::string(c.arguments));
        auto request = read_page_interface_call(c.name, c.arguments, everything_allowed());
        ASSERT_FALSE(request);
        EXPECT_EQ(request.error().message, c.expected_error);
    }
}

TEST(PageInterfaceCall, EachAllowListSwitchGuardsItsOwnInterfaceOnly)
{
    struct Interface {
        std::string_view name;
        std::string_view arguments;
        bool PageApiAllowlist::*switch_member;
    };
    const Interface interfaces[] {
        { "shell:window|start_dragging", "{}", &PageApiAllowlist::window_start_dragging },
        { "shell:window|is_fullscreen", "{}", &PageApiAllowlist::window_is_fullscreen },
        { "shell:window|set_fullscreen", R"({"on":true})", &PageApiAllowlist::window_set_fullscreen },
        { "shell:open", R"({"url":"https://example.com/"})", &PageApiAllowlist::shell_open },
    };
    for (const auto& off : interfaces) {
        auto allowlist = everything_allowed();
        allowlist.*off.switch_member = false;
        for (const auto& call : interfaces) {
            SCOPED_TRACE(std::string(off.name) + " off, calling " + std::string(call.name));
            auto request = read_page_interface_call(call.name, call.arguments, allowlist);
            if (call.switch_member != off.switch_member) {
                EXPECT_TRUE(request);
                continue;
            }
            ASSERT_FALSE(request);
            EXPECT_EQ(
                request.error().message, "page interface " + std::string(call.name) + " is not on the allow-list");
        }
    }

    // A refused interface is refused before its arguments are looked at.
    auto refused = read_page_interface_call("shell:open", "{", PageApiAllowlist {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "page interface shell:open is not on the allow-list");
}

}
