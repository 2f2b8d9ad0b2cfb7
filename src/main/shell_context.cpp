/*
 * Parses the compiled-in shell configuration, reads its version as a semantic version, and builds
 * the context from both, stopping the program on either failure.
 */
#include "main/shell_context.hpp"

#include "base/failure_policy.hpp"
#include "util/embedded_configs.hpp"

#include <embedded/main/tray_icon_rgba.hpp>

namespace moxvale {

namespace {

    shell::Icon compiled_icon()
    {
        auto bytes = embedded::tray_icon_rgba;
        // A fresh copy on each call, so the window and tray icons each own their pixels.
        return shell::Icon { std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 16, 16 };
    }

}

shell::Context make_shell_context()
{
    auto config = shell::parse_shell_config(compiled_shell_config);
    if (!config)
        stop_program("Failed to parse shell config: " + config.error().debug());

    auto version = shell::parse_semantic_version(config->version);
    if (!version)
        stop_program("invalid package version: " + version.error().message);

    shell::Context context;
    // Filled before the configuration is moved into the context below, because it reads the
    // product name and version from it.
    context.package = shell::PackageInfo {
        config->product_name.value_or(""),
        *version,
        "Moxvale developers",
        "One web site as a desktop app",
    };
    context.config = std::move(*config);
    context.default_window_icon = compiled_icon();
    context.tray_icon = compiled_icon();
    return context;
}

}
