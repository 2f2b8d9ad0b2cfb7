#include "app/web_downloads.hpp"

#include "runtime/worker_pool.hpp"
#include "util/download_folder.hpp"
#include "util/free_file_name.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <system_error>

namespace moxvale {

namespace {

    // The web view writes its working file beside the destination, under the destination's name with
    // this ending.
    constexpr std::string_view working_file_ending = ".wkdownload";

    // The name each download is to have in the download folder, by its private destination. The shell
    // calls `destination`, `completed` and `failed` on the main thread only, so the table needs no lock.
    using FileNames = std::map<std::filesystem::path, std::string>;

    std::string take_name(FileNames& names, const std::filesystem::path& path)
    {
        auto found = names.extract(path);
        return found ? std::move(found.mapped()) : path.filename().string();
    }

}

Result<PrivateDestination> private_destination(std::string_view suggested_name)
{
    // Checked now, so a download that could not be saved anyway does not run to its end first.
    auto folder = download_folder();
    if (!folder)
        return tl::unexpected(folder.error());
    auto staging = download_staging_folder(*folder);
    if (!staging)
        return tl::unexpected(staging.error());
    auto subfolder = create_staged_subfolder(*staging);
    if (!subfolder)
        return tl::unexpected(subfolder.error());
    auto name = download_file_name(suggested_name);
    // A name the private folder could not take with the working file's ending is cut there; the
    // download folder gets the whole name where it fits.
    auto limit = file_name_limit(subfolder->string());
    auto private_name
        = fit_file_name(name, limit > working_file_ending.size() ? limit - working_file_ending.size() : 1);
    return PrivateDestination { *subfolder / private_name, std::move(name) };
}

void remove_private_folder(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path.parent_path(), ignored);
}

Result<std::string> hand_over_private_download(const PrivateDestination& destination, PartialCopy partial)
{
    auto folder = download_folder();
    Result<std::string> saved = folder
        ? hand_over_staged_file(destination.path, next_free_file_path((*folder / destination.name).string()), partial)
        : tl::unexpected(folder.error());
    remove_private_folder(destination.path);
    return saved;
}

shell::WebDownloads web_view_downloads()
{
    auto names = std::make_shared<FileNames>();
    shell::WebDownloads downloads;
    downloads.destination = [names](std::string_view suggested_name) -> Result<std::filesystem::path> {
        auto chosen = private_destination(suggested_name);
        if (!chosen)
            return tl::unexpected(chosen.error());
        names->insert_or_assign(chosen->path, chosen->name);
        return chosen->path;
    };
    // Across file systems the hand-over is a copy, which must not hold up the window. The web view's
    // downloads come whole or not at all: a copy into the download folder that fails leaves nothing.
    downloads.completed = [names](const std::filesystem::path& path) {
        runtime::command_workers().post([destination = PrivateDestination { path, take_name(*names, path) }] {
            if (auto saved = hand_over_private_download(destination, PartialCopy::Drop); !saved)
                std::fprintf(stderr, "The web view's download %s is not saved: %s\n", destination.name.c_str(),
                    saved.error().message.c_str());
        });
    };
    downloads.failed = [names](const std::filesystem::path& path) {
        names->erase(path);
        remove_private_folder(path);
    };
    return downloads;
}

}
