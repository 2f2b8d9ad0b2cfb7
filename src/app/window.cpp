/*
 * Turns the compiled-in configuration into the shell's description of the main window and builds
 * it. Only the first window record is used, and only the Linux member of the platform user agent.
 * config_init_script serializes that record for the page, and its text becomes the first of the
 * five initialisation scripts, before the toast, page and style scripts and a trailing empty one.
 * A url type other than "web" or "local" stops the build before the shell is called.
 */
#include "app/window.hpp"

#include "json/writer.hpp"

#include <embedded/app/page_script.hpp>
#include <embedded/app/style_script.hpp>
#include <embedded/app/toast_script.hpp>

namespace moxvale {

std::string config_init_script(const WindowConfig& window)
{
    // In declared order, the order of window_config_keys.
    std::array<json::Value, window_config_keys.size()> values { json::Value(window.url),
        json::Value(window.hide_title_bar), json::Value(window.fullscreen), json::Value(window.width),
        json::Value(window.height), json::Value(window.resizable), json::Value(window.url_type),
        json::Value(window.always_on_top), json::Value(window.disabled_web_shortcuts),
        json::Value(window.activation_shortcut) };
    // Keys and values are paired by index, so index 3 joins "width" with window.width; reordering
    // either array alone would mislabel fields.
    json::Object members;
    for (std::size_t index = 0; index < values.size(); ++index)
        members.emplace_back(window_config_keys[index], std::move(values[index]));
    return "window.vexaConfig = " + json::write_compact(json::Value(std::move(members)));
}

Result<shell::WindowHandle> build_main_window(
    shell::App& app, VexaConfig config, const std::filesystem::path& data_directory)
{
    const WindowConfig& window = config.windows.front();
    // Both accepted types lead to the same start address; the shell resolves it as an
    // app-relative reference, so an absolute web address loads as it stands.
    if (window.url_type != "web" && window.url_type != "local")
        return fail("url type can only be web or local");

    shell::WindowSpec spec;
    spec.label = std::string(main_window_label);
    spec.url = window.url;
    spec.title = "";
    // Only this build's platform member is read; the macOS and Windows values are parsed but never
    // reach the window.
    spec.user_agent = config.user_agent.linux;
    spec.fullscreen = window.fullscreen;
    spec.resizable = window.resizable;
    // Created hidden, so nothing appears before the scripts and size are in place.
    spec.visible = false;
    spec.width = window.width;
    spec.height = window.height;
    spec.always_on_top = window.always_on_top;
    spec.init_scripts = {
        config_init_script(window),
        std::string(embedded::toast_script),
        std::string(embedded::page_script),
        std::string(embedded::style_script),
        std::string(),
    };
    spec.data_directory = data_directory;

    auto built = shell::build_window(app, std::move(spec));
    // The shell's message is prefixed here, so the caller can stop with this text as it stands.
    if (!built)
        return fail("Failed to build window: " + built.error().message);
    return built;
}

}
