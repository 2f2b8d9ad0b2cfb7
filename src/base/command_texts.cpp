/*
 * Builds the fixed-wording refusal texts of page commands by appending the given parts to a new
 * string. Nothing is quoted or escaped, so each part appears exactly as passed, backticks
 * included.
 */
#include "base/command_texts.hpp"

namespace moxvale {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail)
{
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(detail);
    return text;
}

std::string missing_key_text(std::string_view command, std::string_view key)
{
    // Meant as the detail of invalid_args_text, so the command name appears twice in the full
    // refusal.
    std::string text = "command ";
    text.append(command).append(" missing required key ").append(key);
    return text;
}

std::string command_not_found_text(std::string_view name)
{
    std::string text = "command ";
    text.append(name).append(" not found");
    return text;
}

}
