#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace moxvale {

// The user's download folder of this process's environment (shell::download_folder): XDG_DOWNLOAD_DIR
// from user-dirs.dirs, else home/Downloads. Fails with "Failed to find the download folder" when no
// home folder is known either.
Result<std::filesystem::path> download_folder();

// The file name a download is saved under: the final component of the page's `filename`, where
// both "/" and "\" separate components and a leading drive ("C:") is dropped. A name that names
// no file (empty, ".", "..", only separators or a drive) becomes "download".
std::string download_file_name(std::string_view filename);

// Refuses a file name or path that holds a NUL character, which no file system call can take whole.
Result<> refuse_nul_in_file_name(std::string_view name);

}
