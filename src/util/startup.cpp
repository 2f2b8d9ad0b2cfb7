#include "util/startup.hpp"

#include "base/failure_policy.hpp"
#include "base/private_folder.hpp"
#include "shell/user_folders.hpp"

#include <sys/stat.h>

namespace moxvale {

Result<std::pair<VexaConfig, shell::ShellConfig>> load_configs(std::string_view app_text, std::string_view shell_text)
{
    auto app_config = parse_vexa_config(app_text);
    if (!app_config)
        return fail("Failed to parse vexa config: " + app_config.error().debug());
    auto shell_config = shell::parse_shell_config(shell_text);
    if (!shell_config)
        return fail("Failed to parse shell config: " + shell_config.error().debug());
    return std::pair { std::move(*app_config), std::move(*shell_config) };
}

Result<std::filesystem::path> prepare_data_directory(const shell::ShellConfig& shell_config)
{
    if (!shell_config.product_name)
        return fail("missing value: product name");
    auto folder = shell::data_home_folder(shell::current_user_environment());
    if (!folder)
        return fail("Failed to get data dirname");
    std::filesystem::path path = *folder / *shell_config.product_name;

    // Whatever already stands at the path, a file included, is taken as present. Otherwise the
    // folder is made together with the missing ones above it: a fresh account often has no
    // ~/.local/share, or no ~/.local at all. The data directory may be the user's own, made or
    // linked elsewhere by hand, so an existing one is not checked further.
    struct stat status { };
    if (::stat(path.c_str(), &status) == 0)
        return path;
    if (!make_private_folder(path, ExistingFolder::Accept))
        return fail("Can't create dir " + path.string());
    return path;
}

std::filesystem::path ensure_data_directory(const shell::ShellConfig& shell_config)
{
    auto path = prepare_data_directory(shell_config);
    if (!path)
        stop_program(path.error().message);
    return std::move(*path);
}

}
