/*
 * Checks the download notice texts and the page toast script. download_notice_text picks one of
 * three fixed messages, English or Chinese, by reading LANG on each call. show_page_toast wraps a
 * message in a vexaToast call that the fake window records in order, and it reports false when the
 * window refuses the request.
 */
#include "util/notices.hpp"

#include "fakes/fake_shell.hpp"
#include "fakes/scratch.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace moxvale {
namespace {

    // Expected texts in DownloadNoticeKind order: Start, Success, Failure. The Chinese table pairs
    // with this one entry by entry.
    constexpr std::array<std::string_view, 3> english = {
        "Start downloading~",
        "Download successful, saved to download directory~",
        "Download failed, please check your network connection~",
    };
    constexpr std::array<std::string_view, 3> chinese = {
        "开始下载中~",
        "下载成功，已保存到下载目录~",
        "下载失败，请检查你的网络连接~",
    };

    // One LANG setting and whether it must select the Chinese table. An empty optional means LANG
    // is unset, which is not the same as an empty value.
    struct LangCase {
        std::optional<std::string> lang;
        bool chinese;
    };

    // Names each case in gtest output, so a failing parameter shows its LANG value instead of the
    // struct's raw bytes.
    void PrintTo(const LangCase& c, std::ostream* out) { *out << (c.lang ? "LANG=" + *c.lang : "no LANG"); }

    class NoticeLanguage : public ::testing::TestWithParam<LangCase> { };

    TEST_P(NoticeLanguage, AllThreeNoticesFollowLang)
    {
        testing::ScopedEnv lang("LANG", GetParam().lang);
        const auto& table = GetParam().chinese ? chinese : english;
        EXPECT_EQ(download_notice_text(DownloadNoticeKind::Start), table[0]);
        EXPECT_EQ(download_notice_text(DownloadNoticeKind::Success), table[1]);
        EXPECT_EQ(download_notice_text(DownloadNoticeKind::Failure), table[2]);
    }

    // The cases pin the rule: only a value starting with lowercase "zh" gives Chinese, so "zhx"
    // counts while "ZH_CN", "Zh", " zh" and "z" do not. Unset or empty LANG gives English, and so
    // does a zh value ending in a byte that is not valid UTF-8.
    INSTANTIATE_TEST_SUITE_P(Lang, NoticeLanguage,
        ::testing::Values(LangCase { std::nullopt, false }, LangCase { "zh_CN.UTF-8", true },
            LangCase { "zh_TW", true }, LangCase { "zh", true }, LangCase { "zhx", true }, LangCase { "ZH_CN", false },
            LangCase { "Zh", false }, LangCase { "en_US.UTF-8", false }, LangCase { "C", false },
            LangCase { "z", false }, LangCase { "", false }, LangCase { " zh", false },
            LangCase { "zh_CN.\xff", false }));

    // The setenv inside the ScopedEnv scope shows that nothing is cached between calls: the second
    // call sees the new LANG and switches to Chinese.
    TEST(Notice, LangIsReadAnewOnEveryCall)
    {
        testing::ScopedEnv lang("LANG", "en_US.UTF-8");
        EXPECT_EQ(download_notice_text(DownloadNoticeKind::Start), english[0]);
        ::setenv("LANG", "zh_CN.UTF-8", 1);
        EXPECT_EQ(download_notice_text(DownloadNoticeKind::Start), chinese[0]);
    }

    // Messages go into the call unchanged, Chinese included, and an empty message still yields a
    // call with an empty string. Each successful call adds exactly one recorded script.
    TEST(PageToast, EvaluatesOneVexaToastCallWithTheMessageAsItStands)
    {
        auto app = testing::FakeApp::make();
        auto window = app->add_window("vexa");
        EXPECT_TRUE(show_page_toast(*window, "Start downloading~"));
        EXPECT_TRUE(show_page_toast(*window, "开始下载中~"));
        EXPECT_TRUE(show_page_toast(*window, ""));
        EXPECT_EQ(window->scripts(),
            (std::vector<std::string> {
                "vexaToast(\"Start downloading~\");", "vexaToast(\"开始下载中~\");", "vexaToast(\"\");" }));
    }

    TEST(PageToast, TheSixNoticesGiveTheirCallTextsByteForByte)
    {
        auto app = testing::FakeApp::make();
        auto window = app->add_window("vexa");
        std::vector<std::string> expected;
        for (const auto& table : { english, chinese }) {
            for (auto notice : table) {
                EXPECT_TRUE(show_page_toast(*window, notice));
                expected.push_back("vexaToast(\"" + std::string(notice) + "\");");
            }
        }
        EXPECT_EQ(window->scripts(), expected);
        // 32 bytes is the 18-byte English start message plus the 14 bytes of vexaToast(""); around
        // it, and 30 is the 16 UTF-8 bytes of the Chinese start message plus the same 14.
        EXPECT_EQ(window->scripts()[0].size(), 32u);
        EXPECT_EQ(window->scripts()[3].size(), 30u);
    }

    // Quotes and backslashes are escaped and a newline becomes \n, so each message stays inside
    // one string literal. Angle brackets and a closing script tag pass through untouched.
    TEST(PageToast, NoMessageCanLeaveTheStringArgument)
    {
        auto app = testing::FakeApp::make();
        auto window = app->add_window("vexa");
        EXPECT_TRUE(show_page_toast(*window, "a\"); alert(1); (\""));
        EXPECT_TRUE(show_page_toast(*window, "back\\slash\nline"));
        EXPECT_TRUE(show_page_toast(*window, "</script><script>alert(1)</script>"));
        EXPECT_EQ(window->scripts(),
            (std::vector<std::string> { R"(vexaToast("a\"); alert(1); (\"");)", R"(vexaToast("back\\slash\nline");)",
                R"(vexaToast("</script><script>alert(1)</script>");)" }));
    }

    // A refusing window makes show_page_toast return false instead of true.
    TEST(PageToast, AWindowThatTakesNoMoreRequestsFailsTheToast)
    {
        auto app = testing::FakeApp::make();
        auto window = app->add_window("vexa");
        window->set_refuse(true);
        EXPECT_FALSE(show_page_toast(*window, "Start downloading~"));
    }

}
}
