#include "app/web_downloads.hpp"

#include "runtime/worker_pool.hpp"
#include "util/download_folder.hpp"
#include "util/free_file_name.hpp"
#include "util/staged_download.hpp"

#include <cstdio>
#include <system_error>

namespace moxvale {

Result<std::filesystem::path> private_destination(std::string_view suggested_name)
{
    // Checked now, so a download that could not be saved anyway does not run to its end first.
    if (auto folder = download_folder(); !folder)
        return tl::unexpected(folder.error());
    auto staging = download_staging_folder();
    if (!staging)
        return tl::unexpected(staging.error());
    auto subfolder = create_staged_subfolder(*staging);
    if (!subfolder)
        return tl::unexpected(subfolder.error());
    return *subfolder / download_file_name(suggested_name);
}

void remove_private_folder(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path.parent_path(), ignored);
}

Result<std::string> hand_over_private_download(const std::filesystem::path& path)
{
    auto folder = download_folder();
    Result<std::string> saved = folder
        ? hand_over_staged_file(path, next_free_file_path((*folder / path.filename()).string()))
        : tl::unexpected(folder.error());
    remove_private_folder(path);
    return saved;
}

namespace {

    void hand_over(const std::filesystem::path& path)
    {
        if (auto saved = hand_over_private_download(path); !saved)
            std::fprintf(stderr, "The web view's download %s is not saved: %s\n", path.filename().c_str(),
                saved.error().message.c_str());
    }

}

shell::WebDownloads web_view_downloads()
{
    shell::WebDownloads downloads;
    downloads.destination = private_destination;
    // Across file systems the hand-over is a copy, which must not hold up the window.
    downloads.completed
        = [](const std::filesystem::path& path) { runtime::command_workers().post([path] { hand_over(path); }); };
    downloads.failed = remove_private_folder;
    return downloads;
}

}
