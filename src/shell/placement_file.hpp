#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace moxvale::shell {

// The saved state of one window, as the window placement extension keeps it.
struct WindowPlacement {
    // Inner size in logical pixels.
    double width { 0 };
    double height { 0 };
    // Position of the window frame in physical pixels, and the one it had before it was maximized.
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::int32_t previous_x { 0 };
    std::int32_t previous_y { 0 };
    bool maximized { false };
    bool visible { true };
    bool decorated { true };
    bool fullscreen { false };

    bool operator==(const WindowPlacement&) const = default;
};

// Saved states by window label.
using WindowPlacements = std::map<std::string, WindowPlacement, std::less<>>;

// The state file's name inside the placement folder.
inline constexpr std::string_view placement_file_name = ".window-state.bin";

// The file's bytes: an unsigned 64-bit entry count, then per entry the label length (unsigned
// 64-bit), the label bytes, width and height (64-bit floats), x, y, previous x and previous y
// (signed 32-bit) and the flags maximized, visible, decorated and full screen (one byte each, 0 or
// 1). Every number is little-endian and nothing pads the entries.
std::string encode_window_placements(const WindowPlacements& placements);

// Reads the bytes written by encode_window_placements. Anything else gives nothing: a short or
// over-long text, a count or label length that the remaining bytes cannot hold, a flag other than
// 0 or 1, or a size that is not a finite number of zero or more. The work done is bounded by the
// length of the text, whatever the counts in it claim.
std::optional<WindowPlacements> decode_window_placements(std::string_view bytes);

// The folder of the state file: the user's data folder (data_home_folder) joined with the bundle
// identifier.
Result<std::filesystem::path> placement_folder(std::string_view bundle_identifier);

// The saved states in the file, or none when it is missing, unreadable or damaged.
WindowPlacements read_placement_file(const std::filesystem::path& file);

// Writes the states to the file, creating its folder and any missing folder above it (mode 0700)
// when missing. The bytes go to a temporary
// file in the same folder that is flushed to disk and then renamed over the file, so a crash
// mid-write leaves the old file or the new one, never a mix.
Result<> write_placement_file(const std::filesystem::path& file, const WindowPlacements& placements);

}
