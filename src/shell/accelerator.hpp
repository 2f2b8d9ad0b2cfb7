#pragma once

#include "base/result.hpp"

#include <string>
#include <string_view>

namespace moxvale::shell {

// A keyboard shortcut read from its text form.
//
// Grammar: zero or more modifiers, then exactly one key, each joined to the next by a single "+".
// There are no blanks, and no part may be empty ("Ctrl++" and "Ctrl+" do not read; the plus key
// cannot be named, see below). Names are matched without regard to case.
//
//   Modifiers, each at most once:
//     Ctrl, Control, CmdOrCtrl, CommandOrControl   the Control key (there is no Command key here)
//     Shift
//     Alt, Option
//     Super, Meta, Cmd, Command                    the logo key
//   Keys:
//     A to Z, 0 to 9, F1 to F24
//     Space, Tab, Enter or Return, Escape or Esc, Backspace, Delete or Del, Insert, Home, End,
//     PageUp, PageDown, Up, Down, Left, Right
//     the unshifted punctuation keys of a US keyboard, by their character or their name:
//       - Minus  = Equal  [ BracketLeft  ] BracketRight  \ Backslash  ; Semicolon
//       ' Apostrophe or Quote  , Comma  . Period  / Slash  ` Grave or Backquote
//
// A key is the key itself, not the character a modifier makes of it: the shortcut grab matches the
// modifiers exactly and looks the key up unshifted. So "Plus" and other shifted characters are not
// keys; write "Shift+Equal" for the key that carries the plus sign on a US keyboard.
struct Accelerator {
    bool ctrl { false };
    bool shift { false };
    bool alt { false };
    bool super { false };
    // The X keysym name of the key ("m", "F9", "space", "Page_Up", "equal").
    std::string key;
};

// Reads an accelerator text; the error says which part does not read and why.
Result<Accelerator> parse_accelerator(std::string_view text);

// The form the X11 shortcut grab takes: "<Ctrl><Shift><Alt><Super>" (only the modifiers held,
// always in this order) followed by the keysym name, as in "<Ctrl><Shift>m".
std::string keybinder_accelerator(const Accelerator& accelerator);

}
