#pragma once

#include "shell/config.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace moxvale::shell {

struct SemanticVersion {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
};

// Reads "major.minor.patch" (digits only, no leading zeros except a lone 0).
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
};

// A square RGBA image, 4 bytes a pixel, rows top to bottom.
struct Icon {
    std::vector<std::uint8_t> rgba;
    int width { 0 };
    int height { 0 };
};

// Whether the image has a size and holds exactly its width times height pixels, so that it can be
// read whole without reading past its bytes. An icon that is not complete is not shown.
bool is_complete_icon(const Icon& icon);

struct Asset {
    std::string mime_type;
    std::string_view bytes;
};

// Everything compiled into the program that the shell works from.
struct Context {
    ShellConfig config;
    PackageInfo package;
    Icon default_window_icon;
    Icon tray_icon;
    // Served under the shell's asset origin by app-relative path ("/main.js").
    std::map<std::string, Asset, std::less<>> assets;
    std::vector<std::string> script_hashes;
};

}
