/*
 * Turns an accelerator text into an Accelerator and writes it back in the form the shortcut grab
 * takes. parse_accelerator splits the text at every "+". It reads each part but the last as a
 * modifier through modifier_named, and the last as a key through keysym_named. keysym_named
 * lowercases the part and takes it directly when it is a letter, a digit or a function key, and
 * otherwise looks it up in named_keys. keybinder_accelerator then prints the held modifiers in a
 * fixed order before the keysym name, so "shift+ctrl+M" comes out as "<Ctrl><Shift>m".
 */
#include "shell/accelerator.hpp"

#include "base/ascii.hpp"
#include <array>
#include <optional>
#include <vector>

namespace moxvale::shell {

namespace {

    enum class Modifier { Ctrl, Shift, Alt, Super };

    struct Name {
        std::string_view text;
        std::string_view keysym;
    };

    // Each text is lowercase because keysym_named compares it with the lowercased part, so an
    // entry with a capital letter would never match. Several texts may share one keysym: "enter"
    // and "return" both give Return.
    constexpr std::array named_keys {
        Name { "space", "space" },
        Name { "tab", "Tab" },
        Name { "enter", "Return" },
        Name { "return", "Return" },
        Name { "escape", "Escape" },
        Name { "esc", "Escape" },
        Name { "backspace", "BackSpace" },
        Name { "delete", "Delete" },
        Name { "del", "Delete" },
        Name { "insert", "Insert" },
        Name { "home", "Home" },
        Name { "end", "End" },
        Name { "pageup", "Page_Up" },
        Name { "pagedown", "Page_Down" },
        Name { "up", "Up" },
        Name { "down", "Down" },
        Name { "left", "Left" },
        Name { "right", "Right" },
        Name { "-", "minus" },
        Name { "minus", "minus" },
        Name { "=", "equal" },
        Name { "equal", "equal" },
        Name { "[", "bracketleft" },
        Name { "bracketleft", "bracketleft" },
        Name { "]", "bracketright" },
        Name { "bracketright", "bracketright" },
        Name { "\\", "backslash" },
        Name { "backslash", "backslash" },
        Name { ";", "semicolon" },
        Name { "semicolon", "semicolon" },
        Name { "'", "apostrophe" },
        Name { "apostrophe", "apostrophe" },
        Name { "quote", "apostrophe" },
        Name { ",", "comma" },
        Name { "comma", "comma" },
        Name { ".", "period" },
        Name { "period", "period" },
        Name { "/", "slash" },
        Name { "slash", "slash" },
        Name { "`", "grave" },
        Name { "grave", "grave" },
        Name { "backquote", "grave" },
    };

    std::optional<Modifier> modifier_named(std::string_view part)
    {
        auto name = ascii_lower(part);
        // The two Cmd-or-Control spellings count as Control, while plain "cmd" and "command" fall
        // through to Super below.
        if (name == "ctrl" || name == "control" || name == "cmdorctrl" || name == "commandorcontrol")
            return Modifier::Ctrl;
        if (name == "shift")
            return Modifier::Shift;
        if (name == "alt" || name == "option")
            return Modifier::Alt;
        if (name == "super" || name == "meta" || name == "cmd" || name == "command")
            return Modifier::Super;
        return std::nullopt;
    }

    std::optional<std::string> keysym_named(std::string_view part)
    {
        auto name = ascii_lower(part);
        // A lone letter or digit is its own keysym name in lower case, so "M" gives "m". A lone
        // "f" is read here as the letter, not as a function key.
        if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9')))
            return name;
        // F1 to F24, without leading zeros.
        if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && name[1] >= '1' && name[1] <= '9') {
            // name[1] is already 1 to 9, so "f0" and "f05" never read. "f12" gives 1*10+2 = 12,
            // "f25" gives 25 and is refused below, and "f1x" fails on its third character.
            int number = name[1] - '0';
            if (name.size() == 3) {
                if (name[2] < '0' || name[2] > '9')
                    return std::nullopt;
                number = number * 10 + (name[2] - '0');
            }
            if (number <= 24)
                return "F" + std::to_string(number);
            return std::nullopt;
        }
        for (const auto& key : named_keys) {
            if (key.text == name)
                return std::string(key.keysym);
        }
        return std::nullopt;
    }

    std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}

Result<Accelerator> parse_accelerator(std::string_view text)
{
    if (text.empty())
        return fail("the accelerator text is empty");

    std::vector<std::string_view> parts;
    // Every "+" ends a part, so "Ctrl++" splits into "Ctrl", "" and "", and a trailing "+" leaves
    // an empty last part. Both fail below as an empty part.
    for (std::size_t start = 0;;) {
        auto plus = text.find('+', start);
        parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }

    auto in_text = " in accelerator " + quoted(text);
    Accelerator accelerator;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto part = parts[i];
        if (part.empty())
            return fail("empty part" + in_text);
        bool last = i + 1 == parts.size();
        if (auto modifier = modifier_named(part)) {
            // A modifier in the last place, as in "Ctrl+Shift", fails because the text then has no
            // key.
            if (last)
                return fail("no key after the modifiers" + in_text);
            bool* held = nullptr;
            // Every Modifier value has a case here, so held always points at one of the four flags
            // before it is read.
            switch (*modifier) {
            case Modifier::Ctrl:
                held = &accelerator.ctrl;
                break;
            case Modifier::Shift:
                held = &accelerator.shift;
                break;
            case Modifier::Alt:
                held = &accelerator.alt;
                break;
            case Modifier::Super:
                held = &accelerator.super;
                break;
            }
            if (*held)
                return fail("modifier " + quoted(part) + " given twice" + in_text);
            *held = true;
            continue;
        }
        auto keysym = keysym_named(part);
        // A part before the last that is not a modifier always fails. The message tells a
        // misplaced key, as in "M+Ctrl", from a name that is neither a key nor a modifier.
        if (!last) {
            if (keysym)
                return fail("key " + quoted(part) + " is not the last part" + in_text);
            return fail("unknown modifier " + quoted(part) + in_text);
        }
        if (!keysym)
            return fail("unknown key " + quoted(part) + in_text);
        // Only the last part gets here, so an accepted accelerator always has exactly one key.
        accelerator.key = std::move(*keysym);
    }
    return accelerator;
}

std::string keybinder_accelerator(const Accelerator& accelerator)
{
    std::string text;
    // The modifiers come out in Ctrl, Shift, Alt, Super order whatever order the text gave them
    // in.
    if (accelerator.ctrl)
        text += "<Ctrl>";
    if (accelerator.shift)
        text += "<Shift>";
    if (accelerator.alt)
        text += "<Alt>";
    if (accelerator.super)
        text += "<Super>";
    return text + accelerator.key;
}

}
