/*
 * Tests the tray menu and the activation shortcut against fake shell objects. FakeApp and each
 * FakeWindow it creates append every request to one shared log, so a test checks which requests
 * were made and in what order, and a window can be told to refuse chosen requests to drive failure
 * paths. Tray menu clicks with an exact item id act on the window labelled "vexa": Show shows it,
 * Hide minimizes it, and Quit saves window states and exits with code 0. The shortcut hides that
 * window if it reports visible, otherwise shows and focuses it, and stops at the first refused
 * request.
 */
#include "app/menu.hpp"

#include "main/activation_shortcut.hpp"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace moxvale {
namespace {

    // A shell that records every request made of it, in one log for the app and its windows, so a
    // test sees both what was asked and in which order.
    struct Exited {
        // Thrown by FakeApp::exit_now, so a call that must not return ends in the test's catch
        // block carrying its exit code.
        int code;
    };

    class FakeWindow final : public shell::Window {
    public:
        // The window writes to the log it is given by reference; FakeApp passes its own, so app
        // and window requests interleave in one list.
        FakeWindow(std::string label, std::vector<std::string>& log)
            : m_label(std::move(label))
            , m_log(log)
        {
        }

        // Set and read by tests; show and hide change only visible, minimize only minimized, so a
        // shown window keeps its minimized flag.
        bool visible { true };
        bool minimized { false };
        // Requests named here fail and change nothing; "*" refuses every request.
        std::set<std::string, std::less<>> refused;

        const std::string& label() const override { return m_label; }
        std::shared_ptr<shell::App> app() const override { return nullptr; }

        // Show makes a hidden window visible and leaves a minimized one minimized.
        Result<> show() override
        {
            return act("show", [this] { visible = true; });
        }
        Result<> hide() override
        {
            return act("hide", [this] { visible = false; });
        }
        Result<> minimize() override
        {
            return act("minimize", [this] { minimized = true; });
        }
        Result<> set_focus() override
        {
            return act("set_focus", [] {});
        }
        // Logged before the refusal check, like act, so a refused question still shows in the log.
        Result<bool> is_visible() override
        {
            m_log.push_back("is_visible");
            if (refuses("is_visible"))
                return fail("window is gone");
            return visible;
        }
        // Answered without logging, so it never appears in expected logs.
        Result<bool> is_fullscreen() override { return false; }
        Result<> set_fullscreen(bool) override
        {
            return act("set_fullscreen", [] {});
        }
        Result<> start_dragging() override
        {
            return act("start_dragging", [] {});
        }
        Result<> close() override
        {
            return act("close", [] {});
        }
        Result<> eval(std::string) override
        {
            return act("eval", [] {});
        }
        Result<> download_address(shell::AddressDownload) override
        {
            return act("download_address", [] {});
        }

    private:
        // Lookup by string_view works because refused uses the transparent std::less<>.
        bool refuses(std::string_view name) const { return refused.contains(name) || refused.contains("*"); }

        // Refusal is checked before name is moved into the log. The request is logged either way,
        // but change runs only on success, so a refused request leaves visible and minimized as
        // they were.
        template <typename Change> Result<> act(std::string name, Change change)
        {
            bool refuse = refuses(name);
            m_log.push_back(std::move(name));
            if (refuse)
                return fail("window is gone");
            change();
            return {};
        }

        std::string m_label;
        std::vector<std::string>& m_log;
    };

    class FakeApp final : public shell::App {
    public:
        std::vector<std::string> log;
        // The transparent comparator lets get_window look up a string_view label without building
        // a string.
        std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows;
        bool save_fails { false };

        std::shared_ptr<FakeWindow> add_window(std::string label)
        {
            // The new window shares this app's log.
            auto window = std::make_shared<FakeWindow>(label, log);
            windows.emplace(std::move(label), window);
            return window;
        }

        shell::WindowHandle get_window(std::string_view label) override
        {
            log.push_back("get_window " + std::string(label));
            auto found = windows.find(label);
            // An unknown label yields nullptr, which is how tests model an absent main window.
            return found == windows.end() ? nullptr : found->second;
        }
        Result<> save_window_states() override
        {
            log.push_back("save_window_states");
            // Logged even when it fails, so tests see the save was tried.
            if (save_fails)
                return fail("disk full");
            return {};
        }
        // The real one never returns; this one unwinds to the test instead.
        [[noreturn]] void exit_now(int code) override
        {
            log.push_back("exit_now " + std::to_string(code));
            throw Exited { code };
        }
    };

    using Log = std::vector<std::string>;

    TEST(TrayMenu, ListsShowHideQuitEnabledWithoutMarksOrAccelerators)
    {
        auto tray = build_tray();
        ASSERT_EQ(tray.menu.items.size(), 3u);
        // Exactly three items in this order, each enabled, unchecked and without a keyboard
        // accelerator.
        const std::pair<std::string_view, std::string_view> expected[] { { "show_app", "Show" }, { "hide_app", "Hide" },
            { "quit", "Quit" } };
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& item = tray.menu.items[i];
            SCOPED_TRACE(item.id);
            EXPECT_EQ(item.id, expected[i].first);
            EXPECT_EQ(item.title, expected[i].second);
            EXPECT_TRUE(item.enabled);
            EXPECT_FALSE(item.selected);
            EXPECT_FALSE(item.accelerator.has_value());
        }
    }

    // One tray event, the requests it must produce in order, and the window state after it.
    struct TrayCase {
        std::string_view name;
        shell::TrayEventKind kind;
        std::string_view item_id;
        Log requests;
        bool visible_after;
        bool minimized_after;
    };

    void PrintTo(const TrayCase& c, std::ostream* out) { *out << c.name; }

    class TrayEvents : public testing::TestWithParam<TrayCase> { };

    // Each event starts from a hidden main window, so Show's effect is seen and Hide's is told apart
    // from hiding.
    TEST_P(TrayEvents, ActOnTheMainWindowOnlyForTheirItem)
    {
        const auto& c = GetParam();
        FakeApp app;
        auto window = app.add_window("vexa");
        window->visible = false;

        on_tray_event(app, shell::TrayEvent { c.kind, "main", std::string(c.item_id) });

        EXPECT_EQ(app.log, c.requests);
        EXPECT_EQ(window->visible, c.visible_after);
        EXPECT_EQ(window->minimized, c.minimized_after);
    }

    using Kind = shell::TrayEventKind;
    // Show calls show, but Hide calls minimize rather than hide, so after Hide the window is still
    // not visible and is now minimized.
    INSTANTIATE_TEST_SUITE_P(Tray, TrayEvents,
        testing::Values(
            TrayCase { "Show", Kind::MenuItemClick, "show_app", { "get_window vexa", "show" }, true, false },
            TrayCase { "Hide", Kind::MenuItemClick, "hide_app", { "get_window vexa", "minimize" }, false, true },
            // Ids compare whole and case-sensitive.
            TrayCase { "TitleAsId", Kind::MenuItemClick, "Show", {}, false, false },
            TrayCase { "UpperCaseId", Kind::MenuItemClick, "HIDE_APP", {}, false, false },
            TrayCase { "TrailingBlank", Kind::MenuItemClick, "quit ", {}, false, false },
            TrayCase { "EmptyId", Kind::MenuItemClick, "", {}, false, false },
            // Clicks on the icon do nothing, even when they carry an item's id.
            TrayCase { "LeftClick", Kind::LeftClick, "show_app", {}, false, false },
            TrayCase { "RightClick", Kind::RightClick, "quit", {}, false, false },
            TrayCase { "DoubleClick", Kind::DoubleClick, "hide_app", {}, false, false }),
        [](const auto& info) { return std::string(info.param.name); });

    TEST(TrayQuit, SavesThePlacementThenExitsWithZeroEvenWhenTheSaveFails)
    {
        for (bool save_fails : { false, true }) {
            SCOPED_TRACE(save_fails ? "save fails" : "save succeeds");
            FakeApp app;
            app.save_fails = save_fails;
            auto window = app.add_window("vexa");
            try {
                // Quit goes through on_tray_event_shim, which must save and then call exit_now;
                // reaching the next line means it returned.
                on_tray_event_shim(app, shell::TrayEvent { Kind::MenuItemClick, "main", "quit" });
                ADD_FAILURE() << "Quit returned";
            } catch (const Exited& exited) {
                EXPECT_EQ(exited.code, 0);
            }
            // The save comes first, and neither the window nor the shell's own close is touched.
            EXPECT_EQ(app.log, (Log { "save_window_states", "exit_now 0" }));
            // Quitting does not hide the window first.
            EXPECT_TRUE(window->visible);
        }
    }

    TEST(TrayQuit, ShimPassesTheEventOnUnchanged)
    {
        FakeApp app;
        auto window = app.add_window("vexa");
        on_tray_event_shim(app, shell::TrayEvent { Kind::MenuItemClick, "main", "hide_app" });
        EXPECT_TRUE(window->minimized);
        // Other events pass through the shim as through on_tray_event: hide_app minimizes and a
        // left click does nothing, so the log holds only the hide's two requests.
        on_tray_event_shim(app, shell::TrayEvent { Kind::LeftClick, "main", "show_app" });
        EXPECT_EQ(app.log, (Log { "get_window vexa", "minimize" }));
    }

    TEST(TrayShowHide, WithoutTheMainWindowOrWhenRefusedDoNothingMore)
    {
        for (auto id : { "show_app", "hide_app" }) {
            SCOPED_TRACE(id);
            FakeApp missing;
            // Another window than the main one is never a stand-in for it.
            missing.add_window("other");
            on_tray_event(missing, shell::TrayEvent { Kind::MenuItemClick, "main", id });
            EXPECT_EQ(missing.log, (Log { "get_window vexa" }));
            // operator[] finds the "other" window added above rather than inserting one.
            EXPECT_FALSE(missing.windows["other"]->minimized);
            EXPECT_TRUE(missing.windows["other"]->visible);

            FakeApp refusing;
            refusing.add_window("vexa")->refused = { "*" };
            on_tray_event(refusing, shell::TrayEvent { Kind::MenuItemClick, "main", id });
            // Only get_window and the refused request are logged: nothing follows a refused show
            // or minimize.
            EXPECT_EQ(refusing.log.size(), 2u);
        }
    }

    // Starting visibility and minimized flag, the requests one press must make, and visibility
    // after it; the minimized flag must stay as it was.
    struct ToggleCase {
        std::string_view name;
        bool visible;
        bool minimized;
        Log requests;
        bool visible_after;
    };

    void PrintTo(const ToggleCase& c, std::ostream* out) { *out << c.name; }

    class ActivationShortcut : public testing::TestWithParam<ToggleCase> { };

    TEST_P(ActivationShortcut, TogglesByVisibilityAlone)
    {
        const auto& c = GetParam();
        // on_activation_shortcut takes a shared pointer to the app, so the fake is created as one.
        auto app = std::make_shared<FakeApp>();
        auto window = app->add_window("vexa");
        window->visible = c.visible;
        window->minimized = c.minimized;

        on_activation_shortcut(app);

        EXPECT_EQ(app->log, c.requests);
        EXPECT_EQ(window->visible, c.visible_after);
        // Neither branch restores or minimizes.
        EXPECT_EQ(window->minimized, c.minimized);
    }

    // The choice rests on is_visible alone: a minimized flag does not change it, and a window
    // shown again keeps the flag it had.
    INSTANTIATE_TEST_SUITE_P(Shortcut, ActivationShortcut,
        testing::Values(ToggleCase { "ShownIsHidden", true, false, { "get_window vexa", "is_visible", "hide" }, false },
            ToggleCase { "HiddenIsShownAndFocused", false, false,
                { "get_window vexa", "is_visible", "show", "set_focus" }, true },
            // A minimized window still counts as visible, so a press after the tray's Hide hides it.
            ToggleCase { "MinimizedIsHidden", true, true, { "get_window vexa", "is_visible", "hide" }, false },
            ToggleCase { "HiddenWhileMinimizedComesBackMinimized", false, true,
                { "get_window vexa", "is_visible", "show", "set_focus" }, true }),
        [](const auto& info) { return std::string(info.param.name); });

    TEST(ActivationShortcutFailures, DoNothingMore)
    {
        // No app handle at all.
        on_activation_shortcut(nullptr);

        // With no window labelled "vexa", only the lookup is logged.
        auto missing = std::make_shared<FakeApp>();
        missing->add_window("other");
        on_activation_shortcut(missing);
        EXPECT_EQ(missing->log, (Log { "get_window vexa" }));

        // The visibility question refused: neither hide nor show is tried.
        auto unknown = std::make_shared<FakeApp>();
        unknown->add_window("vexa")->refused = { "is_visible" };
        on_activation_shortcut(unknown);
        EXPECT_EQ(unknown->log, (Log { "get_window vexa", "is_visible" }));
    }

    TEST(ActivationShortcutFailures, RefusedShowIsNotFollowedByFocus)
    {
        auto app = std::make_shared<FakeApp>();
        auto window = app->add_window("vexa");
        window->visible = false;
        window->refused = { "show" };
        on_activation_shortcut(app);
        // show failed, so set_focus is not requested and the window stays hidden.
        EXPECT_EQ(app->log, (Log { "get_window vexa", "is_visible", "show" }));
        EXPECT_FALSE(window->visible);
    }

    TEST(ActivationShortcut, RepeatedPressesToggleEachTime)
    {
        auto app = std::make_shared<FakeApp>();
        auto window = app->add_window("vexa");
        // Windows start visible, so presses alternate hide, show, hide, show.
        for (bool expected : { false, true, false, true }) {
            on_activation_shortcut(app);
            EXPECT_EQ(window->visible, expected);
        }
    }

}
}
