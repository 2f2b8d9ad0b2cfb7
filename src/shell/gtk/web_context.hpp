#pragma once

#include "shell/context.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/web_downloads.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace moxvale::shell {

// The origin from which the shell serves the compiled-in assets.
inline constexpr std::string_view asset_scheme = "moxvale-asset";
inline constexpr std::string_view asset_origin = "moxvale-asset://localhost";

using AssetTable = std::map<std::string, Asset, std::less<>>;

// A window's start address from its app-relative form: an address with a scheme is itself, any
// other text is a reference resolved against the asset origin.
Result<std::string> resolve_start_address(std::string_view url);

// A web context whose whole profile (cookies, local storage, caches) lives under `data_directory`,
// serving `assets` under the asset origin, whose own downloads go where `downloads` says. An empty
// path gives a profile kept in memory only. Fails when the web process guard is missing. Main thread only.
Result<GObjectPtr<WebKitWebContext>> make_web_context(const std::filesystem::path& data_directory,
    std::shared_ptr<const AssetTable> assets, std::shared_ptr<const WebDownloads> downloads);

}
