#include "util.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace moxvale {

void stop_program(std::string_view message)
{
    std::string line(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::exit(101);
}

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

Result<std::filesystem::path> roaming_data_folder()
{
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && *data_home)
        return std::filesystem::path(data_home);

    std::string home;
    if (const char* home_variable = std::getenv("HOME"); home_variable && *home_variable) {
        home = home_variable;
    } else {
        // No HOME: ask the password database, as the desktop libraries do.
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry {};
        passwd* found = nullptr;
        int status = 0;
        while ((status = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
            buffer.resize(buffer.size() * 2);
        if (status == 0 && found && found->pw_dir && *found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty())
        return fail("no home directory");
    return std::filesystem::path(home) / ".local" / "share";
}

Result<std::filesystem::path> prepare_data_directory(const shell::ShellConfig& shell_config)
{
    if (!shell_config.product_name)
        return fail("missing value: product name");
    auto folder = roaming_data_folder();
    if (!folder)
        return fail("Failed to get data dirname");
    std::filesystem::path path = *folder / *shell_config.product_name;

    // Whatever already stands at the path, a file included, is taken as present. Otherwise one
    // level is made: the roaming folder itself is never created.
    struct stat status { };
    if (::stat(path.c_str(), &status) == 0)
        return path;
    if (::mkdir(path.c_str(), 0777) != 0)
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
