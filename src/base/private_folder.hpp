#pragma once

#include <tl/expected.hpp>

#include <filesystem>

namespace moxvale {

// How a folder that already stands at the path asked for is taken.
enum class ExistingFolder {
    // Any folder, reached through links too: a folder the user may have made or linked elsewhere.
    Accept,
    // Only a real folder (not a link) of the user's own; its mode is made 0700 again when it lets
    // others in. For the folders that only the program uses for files in progress.
    MustBeOwn,
};

// Why a folder could not be had.
struct FolderFailure {
    // The system's error code of the step that failed; 0 when the folder standing at the path was
    // refused by ExistingFolder::MustBeOwn (a link, not a folder, or another user's).
    int code { 0 };
};

// Makes `path` a folder, creating each missing folder along it with mode 0700 (only the user may
// enter them). The folders above `path` that already stand are left as they are, links among them
// followed: they are the user's own (~/.local/share, the runtime folder). A folder at `path` itself
// is taken as `existing` says.
tl::expected<void, FolderFailure> make_private_folder(const std::filesystem::path& path, ExistingFolder existing);

}
