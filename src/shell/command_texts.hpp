#pragma once

#include <string>
#include <string_view>

namespace moxvale::shell {

// The texts with which a page's command call is refused that more than one place gives: the
// argument readers of the shell and the program, the dispatch, the access rules and the bridge. The
// bridge's page script is handed the ones it gives itself, so each is written here only.

// The refusal of a call whose argument `key` cannot be read:
// "invalid args `{key}` for command `{command}`: {detail}".
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);

// What is wrong with a call whose argument object lacks `key`, given as the detail of the
// invalid-args refusal: "command {command} missing required key {key}".
std::string missing_key_text(std::string_view command, std::string_view key);

// The refusal of a call to a command nobody handles: "command {name} not found".
std::string command_not_found_text(std::string_view name);

// The refusals of a call from a document that may not call, each followed by the document's origin:
// a top document of an origin the window does not grant, and a frame inside the page.
inline constexpr std::string_view origin_denied_prefix = "command access denied for origin ";
inline constexpr std::string_view sub_frame_denied_prefix = "command access denied for a sub-frame of origin ";

// "command access denied for origin {origin}".
std::string origin_denied_text(std::string_view origin);

// The refusal of every call of a document whose document.domain was changed.
inline constexpr std::string_view domain_changed_denied_text = "command access denied while document.domain is changed";

// The refusal of a call whose command name or argument text is not a string.
inline constexpr std::string_view malformed_call_text = "malformed command call";

// The refusal of a call that arrives after its window has gone: "window {label} is gone".
std::string window_gone_text(std::string_view label);

}
