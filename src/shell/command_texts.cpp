/*
 * Builds the refusal texts by appending the given command, key, origin or label into fixed
 * wording. Each name goes in exactly as given, with no quoting or escaping.
 */
#include "shell/command_texts.hpp"

namespace moxvale::shell {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view detail)
{
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(detail);
    return text;
}

std::string missing_key_text(std::string_view command, std::string_view key)
{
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

std::string origin_denied_text(std::string_view origin)
{
    // Starts from the shared prefix constant, so this text always begins with exactly
    // origin_denied_prefix.
    std::string text(origin_denied_prefix);
    text.append(origin);
    return text;
}

std::string window_gone_text(std::string_view label)
{
    std::string text = "window ";
    text.append(label).append(" is gone");
    return text;
}

}
