#include "shell/shortcut.hpp"

#include <gtest/gtest.h>

namespace moxvale::shell {
namespace {

    // No display is opened in this process, as on a session without X11: registration must report a
    // cause instead of reaching the grab library, which needs an X display.
    TEST(GlobalShortcutRegistration, FailsWithACauseWithoutAnX11Display)
    {
        bool ran = false;
        auto registered = register_global_shortcut("CmdOrCtrl+Shift+M", [&ran] { ran = true; });
        ASSERT_FALSE(registered);
        EXPECT_EQ(
            registered.error().message, "global shortcuts need an X11 display, and this session's display is not X11");
        EXPECT_FALSE(ran);
    }

    // An unreadable text is reported as such, before the display is looked at.
    TEST(GlobalShortcutRegistration, ReportsAnUnreadableTextFirst)
    {
        auto registered = register_global_shortcut("Ctrl+Plus", [] {});
        ASSERT_FALSE(registered);
        EXPECT_EQ(registered.error().message, "unknown key \"Plus\" in accelerator \"Ctrl+Plus\"");
    }

}
}
