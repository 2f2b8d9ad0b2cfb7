/*
 * Download helpers: the download folder of this process's environment, the final name component of
 * a page's file name, and a refusal of names holding NUL.
 */
#include "util/download_folder.hpp"

#include "shell/user_folders.hpp"

namespace moxvale {

namespace {

    bool is_drive(std::string_view text)
    {
        return text.size() >= 2 && text[1] == ':'
            && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    }

}

Result<std::filesystem::path> download_folder() { return shell::download_folder(shell::current_user_environment()); }

std::string download_file_name(std::string_view filename)
{
    auto separator = filename.find_last_of("/\\");
    std::string_view name = separator == std::string_view::npos ? filename : filename.substr(separator + 1);
    // A drive is dropped only when no separator was found: "C:a.txt" gives "a.txt", while
    // "dir/C:a" keeps "C:a".
    if (separator == std::string_view::npos && is_drive(name))
        name.remove_prefix(2);
    // A name such as "a/" leaves nothing after its separator, so it also becomes "download".
    if (name.empty() || name == "." || name == "..")
        return "download";
    return std::string(name);
}

Result<> refuse_nul_in_file_name(std::string_view name)
{
    if (name.find('\0') != std::string_view::npos)
        return fail("file name contained an unexpected NUL byte");
    return {};
}

}
