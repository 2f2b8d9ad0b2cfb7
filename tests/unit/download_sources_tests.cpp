/*
 * Checks download_is_kept, which decides from a DownloadSource and a list of origins whether a
 * download goes ahead. navigation builds a source with fetch metadata and no redirect, while
 * markup_link builds one without fetch metadata whose response address may still be empty.
 * According to the cases, a navigation is kept only with Sec-Fetch-Site "same-origin" and request
 * and response addresses of a listed origin. A markup link needs a Referer and addresses of that
 * same listed origin. Blob, data and empty addresses are refused, and a user gesture or a start by
 * the program keeps a download regardless.
 */
#include "shell/download_sources.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace moxvale::shell;

namespace {

// The two origins differ only in port, which is enough to make them different origins.
const std::string site = "http://127.0.0.1:47871";
const std::string other = "http://127.0.0.1:47872";

// A navigation's download as the web engine describes it: fetch metadata with the given Sec-Fetch-Site.
DownloadSource navigation(std::string address, std::string fetch_site, std::string referrer = "")
{
    DownloadSource source;
    source.request_address = address;
    // The same address is used for request and response, which models a navigation that was not
    // redirected.
    source.response_address = std::move(address);
    source.fetch_site = std::move(fetch_site);
    source.fetch_metadata = true;
    source.referrer = std::move(referrer);
    return source;
}

// A markup link's download (a download name on a link of the document's own origin): no fetch metadata.
DownloadSource markup_link(std::string address, std::string referrer, std::string response = "")
{
    DownloadSource source;
    source.request_address = std::move(address);
    // An empty response address stands for a download whose answer has not arrived yet, and such a
    // link is still kept.
    source.response_address = std::move(response);
    source.referrer = std::move(referrer);
    return source;
}

TEST(DownloadSources, KeepsOnlyWhatTheSiteOrAClickStarted)
{
    struct Case {
        std::string_view what;
        DownloadSource source;
        bool kept;
    };
    // Copies the source, applies the change and returns the copy, so each case can stay a const
    // initializer.
    auto with = [](DownloadSource source, auto change) {
        change(source);
        return source;
    };
    const Case cases[] {
        { "the site's frame or top document loads its attachment", navigation(site + "/a", "same-origin"), true },
        { "a frame of another origin loads its own attachment", navigation(other + "/a", "same-origin"), false },
        { "another origin loads the site's attachment", navigation(site + "/a", "same-site", site + "/"), false },
        { "the site loads another origin's attachment", navigation(other + "/a", "same-site", site + "/"), false },
        { "a sandboxed frame of the site's address", navigation(site + "/a", "cross-site", site + "/"), false },
        { "no Sec-Fetch-Site among other fetch metadata", navigation(site + "/a", "", site + "/"), false },
        { "a redirect from the site to another origin",
            with(navigation(site + "/a", "same-origin"), [&](auto& s) { s.response_address = other + "/a"; }), false },
        { "the site's markup link", markup_link(site + "/a", site + "/page", site + "/a"), true },
        { "the site's markup link before its answer", markup_link(site + "/a", site + "/page", ""), true },
        { "a markup link without a Referer", markup_link(site + "/a", ""), false },
        { "a markup link of another origin", markup_link(other + "/a", other + "/page"), false },
        { "a markup link of the site with another origin's Referer", markup_link(site + "/a", other + "/"), false },
        { "a markup link redirected to another origin", markup_link(site + "/a", site + "/", other + "/a"), false },
        { "a blob address", markup_link("blob:" + site + "/0c1d", site + "/"), false },
        { "a data address", markup_link("data:,x", site + "/"), false },
        { "no address", markup_link("", site + "/"), false },
        { "a user's click on another origin's attachment",
            with(navigation(other + "/a", "cross-site"), [](auto& s) { s.user_gesture = true; }), true },
        { "a download the program started", with(DownloadSource {}, [](auto& s) { s.started_by_program = true; }),
            true },
    };
    // Only site is listed, so every case that depends on other must be refused unless a gesture or
    // the program started it.
    for (const auto& c : cases)
        EXPECT_EQ(download_is_kept(c.source, { site }), c.kept) << c.what;
}

TEST(DownloadSources, NoOriginIsTrustedWhenNoneIsListedAndAnOpaqueOneNeverIs)
{
    EXPECT_FALSE(download_is_kept(navigation(site + "/a", "same-origin"), {}));
    // Listing "null" does not admit about:blank, whose origin is opaque.
    EXPECT_FALSE(download_is_kept(markup_link("about:blank", "about:blank"), { "null" }));
    // The same "same-origin" navigation refused above is kept once its origin is among those
    // listed.
    EXPECT_TRUE(download_is_kept(navigation(other + "/a", "same-origin"), { site, other }));
}

}
