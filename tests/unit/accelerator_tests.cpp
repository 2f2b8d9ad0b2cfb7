#include "shell/accelerator.hpp"

#include <gtest/gtest.h>
#include <ostream>
#include <string_view>

namespace moxvale::shell {
namespace {

    struct Readable {
        std::string_view text;
        std::string_view keybinder_form;
    };

    void PrintTo(const Readable& c, std::ostream* out) { *out << '"' << c.text << '"'; }

    class ReadableAccelerators : public testing::TestWithParam<Readable> { };

    TEST_P(ReadableAccelerators, GiveTheGrabForm)
    {
        auto parsed = parse_accelerator(GetParam().text);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(keybinder_accelerator(*parsed), GetParam().keybinder_form);
    }

    INSTANTIATE_TEST_SUITE_P(Accelerator, ReadableAccelerators,
        testing::Values(
            // The texts a configuration is likely to hold.
            Readable { "CmdOrCtrl+Shift+M", "<Ctrl><Shift>m" }, Readable { "Alt+Space", "<Alt>space" },
            Readable { "Ctrl+Alt+K", "<Ctrl><Alt>k" }, Readable { "F9", "F9" },
            // Modifier names and their aliases, in any case; the grab form has a fixed modifier order.
            Readable { "commandorcontrol+a", "<Ctrl>a" }, Readable { "CONTROL+a", "<Ctrl>a" },
            Readable { "Option+a", "<Alt>a" }, Readable { "Meta+a", "<Super>a" }, Readable { "Cmd+a", "<Super>a" },
            Readable { "Command+a", "<Super>a" }, Readable { "sUpEr+a", "<Super>a" },
            Readable { "Super+Alt+Shift+Ctrl+a", "<Ctrl><Shift><Alt><Super>a" },
            // Letters and digits are their unshifted keysyms, whatever case they are written in.
            Readable { "Shift+Z", "<Shift>z" }, Readable { "z", "z" }, Readable { "Ctrl+0", "<Ctrl>0" },
            Readable { "Ctrl+9", "<Ctrl>9" },
            // Function keys from F1 to F24, the upper end included.
            Readable { "f1", "F1" }, Readable { "Shift+F10", "<Shift>F10" }, Readable { "F24", "F24" },
            // Named keys, with their aliases.
            Readable { "Ctrl+Tab", "<Ctrl>Tab" }, Readable { "Ctrl+Enter", "<Ctrl>Return" },
            Readable { "Ctrl+Return", "<Ctrl>Return" }, Readable { "Ctrl+Esc", "<Ctrl>Escape" },
            Readable { "Ctrl+Escape", "<Ctrl>Escape" }, Readable { "Ctrl+Backspace", "<Ctrl>BackSpace" },
            Readable { "Ctrl+Del", "<Ctrl>Delete" }, Readable { "Ctrl+Delete", "<Ctrl>Delete" },
            Readable { "Ctrl+Insert", "<Ctrl>Insert" }, Readable { "Ctrl+Home", "<Ctrl>Home" },
            Readable { "Ctrl+End", "<Ctrl>End" }, Readable { "Ctrl+PageUp", "<Ctrl>Page_Up" },
            Readable { "Ctrl+pagedown", "<Ctrl>Page_Down" }, Readable { "Alt+Up", "<Alt>Up" },
            Readable { "Alt+Down", "<Alt>Down" }, Readable { "Alt+Left", "<Alt>Left" },
            Readable { "Alt+Right", "<Alt>Right" },
            // Punctuation, by character and by keysym name.
            Readable { "Ctrl+-", "<Ctrl>minus" }, Readable { "Ctrl+Minus", "<Ctrl>minus" },
            Readable { "Ctrl+Shift+=", "<Ctrl><Shift>equal" }, Readable { "Ctrl+Shift+Equal", "<Ctrl><Shift>equal" },
            Readable { "Ctrl+[", "<Ctrl>bracketleft" }, Readable { "Ctrl+BracketRight", "<Ctrl>bracketright" },
            Readable { "Ctrl+\\", "<Ctrl>backslash" }, Readable { "Ctrl+;", "<Ctrl>semicolon" },
            Readable { "Ctrl+'", "<Ctrl>apostrophe" }, Readable { "Ctrl+Quote", "<Ctrl>apostrophe" },
            Readable { "Ctrl+,", "<Ctrl>comma" }, Readable { "Ctrl+Period", "<Ctrl>period" },
            Readable { "Ctrl+/", "<Ctrl>slash" }, Readable { "Ctrl+`", "<Ctrl>grave" },
            Readable { "Ctrl+Backquote", "<Ctrl>grave" }));

    struct Unreadable {
        std::string_view text;
        std::string_view message;
    };

    void PrintTo(const Unreadable& c, std::ostream* out) { *out << '"' << c.text << '"'; }

    class UnreadableAccelerators : public testing::TestWithParam<Unreadable> { };

    TEST_P(UnreadableAccelerators, SayWhichPartAndWhy)
    {
        auto parsed = parse_accelerator(GetParam().text);
        ASSERT_FALSE(parsed) << "read as " << keybinder_accelerator(*parsed);
        EXPECT_EQ(parsed.error().message, GetParam().message);
    }

    INSTANTIATE_TEST_SUITE_P(Accelerator, UnreadableAccelerators,
        testing::Values(Unreadable { "", "the accelerator text is empty" },
            // Empty parts: the plus key cannot be written as "+", and a trailing or doubled "+" is a slip.
            Unreadable { "Ctrl+", "empty part in accelerator \"Ctrl+\"" },
            Unreadable { "+K", "empty part in accelerator \"+K\"" },
            Unreadable { "Ctrl++", "empty part in accelerator \"Ctrl++\"" },
            Unreadable { "Ctrl++K", "empty part in accelerator \"Ctrl++K\"" },
            Unreadable { "+", "empty part in accelerator \"+\"" },
            // Modifiers only.
            Unreadable { "Ctrl", "no key after the modifiers in accelerator \"Ctrl\"" },
            Unreadable { "Ctrl+Shift", "no key after the modifiers in accelerator \"Ctrl+Shift\"" },
            // The key must come last, and only once.
            Unreadable { "K+Ctrl", "key \"K\" is not the last part in accelerator \"K+Ctrl\"" },
            Unreadable { "Ctrl+A+B", "key \"A\" is not the last part in accelerator \"Ctrl+A+B\"" },
            // A modifier twice, also under two of its names.
            Unreadable { "Shift+shift+K", "modifier \"shift\" given twice in accelerator \"Shift+shift+K\"" },
            Unreadable { "CmdOrCtrl+Ctrl+K", "modifier \"Ctrl\" given twice in accelerator \"CmdOrCtrl+Ctrl+K\"" },
            // Unknown names; blanks are not trimmed.
            Unreadable { "Hyper+K", "unknown modifier \"Hyper\" in accelerator \"Hyper+K\"" },
            Unreadable { "Ctrl+Foo", "unknown key \"Foo\" in accelerator \"Ctrl+Foo\"" },
            Unreadable { "Ctrl + K", "unknown modifier \"Ctrl \" in accelerator \"Ctrl + K\"" },
            Unreadable { "Ctrl+ K", "unknown key \" K\" in accelerator \"Ctrl+ K\"" },
            // Shifted characters are not keys of their own.
            Unreadable { "Ctrl+Plus", "unknown key \"Plus\" in accelerator \"Ctrl+Plus\"" },
            Unreadable { "Ctrl+!", "unknown key \"!\" in accelerator \"Ctrl+!\"" },
            // Function keys stop at F24 and take no leading zero.
            Unreadable { "F0", "unknown key \"F0\" in accelerator \"F0\"" },
            Unreadable { "F25", "unknown key \"F25\" in accelerator \"F25\"" },
            Unreadable { "F09", "unknown key \"F09\" in accelerator \"F09\"" },
            Unreadable { "F1x", "unknown key \"F1x\" in accelerator \"F1x\"" },
            Unreadable { "F100", "unknown key \"F100\" in accelerator \"F100\"" },
            // Keysym names the grammar does not list are refused rather than passed through.
            Unreadable { "Ctrl+Page_Up", "unknown key \"Page_Up\" in accelerator \"Ctrl+Page_Up\"" },
            Unreadable { "Ctrl+é", "unknown key \"é\" in accelerator \"Ctrl+é\"" }));

}
}
