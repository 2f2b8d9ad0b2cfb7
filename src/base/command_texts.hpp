#pragma once

#include <string>
#include <string_view>

namespace moxvale {

// The refusal of a call whose argument `key` cannot be read:
// "invalid args `{key}` for command `{command}`: {detail}".
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail);

// What is wrong with a call whose argument object lacks `key`, given as the detail of the
// invalid-args refusal: "command {command} missing required key {key}".
std::string missing_key_text(std::string_view command, std::string_view key);

// The refusal of a call to a command nobody handles: "command {name} not found".
std::string command_not_found_text(std::string_view name);

}
