/*
 * Clears a folder of what ended processes left. The folder is opened without following links and
 * must belong to the user. entry_names lists it, leftover_owner and has_ended pick the names of
 * other processes that are gone, and remove_entry deletes each one, emptying folders through
 * descriptors relative to their parent.
 */
#include "base/leftovers.hpp"

#include "base/file_descriptor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <string>
#include <vector>

namespace moxvale {

namespace {

    // The names in the open folder `folder`, without "." and "..". The listing gets a descriptor of
    // its own, so `folder` stays open.
    std::vector<std::string> entry_names(int folder)
    {
        std::vector<std::string> names;
        // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate
        // is handed over; if fdopendir fails, that duplicate is closed here.
        int own = ::dup(folder);
        if (own < 0)
            return names;
        DirectoryListing listing(::fdopendir(own));
        if (!listing) {
            ::close(own);
            return names;
        }
        while (const auto* entry = ::readdir(listing.get())) {
            std::string_view name(entry->d_name);
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        return names;
    }

    // Removes the entry `name` of the open folder `folder`; a folder is emptied first, through
    // descriptors opened without following links.
    void remove_entry(int folder, const std::string& name)
    {
        // Without AT_REMOVEDIR, unlinkat removes files and links alike and fails with EISDIR only
        // for a folder, so success or any other failure ends here.
        if (::unlinkat(folder, name.c_str(), 0) == 0 || errno != EISDIR)
            return;
        FileDescriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner)
            return;
        for (const auto& inner_name : entry_names(inner.get()))
            remove_entry(inner.get(), inner_name);
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }

    // Signal 0 only tests for the process; EPERM, a live process of another user, counts as still
    // running.
    bool has_ended(pid_t process) { return ::kill(process, 0) == -1 && errno == ESRCH; }

}

pid_t leftover_owner(std::string_view name, std::string_view prefix)
{
    if (!name.starts_with(prefix))
        return 0;
    pid_t process = 0;
    const char* end = name.data() + name.size();
    // With prefix "tray-", "tray-1234-5.png" gives 1234 with `after` on the '-', while "tray-12x"
    // and "tray-" give 0.
    auto [after, error] = std::from_chars(name.data() + prefix.size(), end, process);
    if (error != std::errc {} || process <= 0 || (after != end && *after != '-'))
        return 0;
    return process;
}

void remove_leftovers_of_ended_processes(const std::filesystem::path& folder, std::string_view prefix)
{
    FileDescriptor listed(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!listed)
        return;
    struct stat status { };
    if (::fstat(listed.get(), &status) != 0 || status.st_uid != ::geteuid())
        return;
    for (const auto& name : entry_names(listed.get())) {
        auto owner = leftover_owner(name, prefix);
        if (owner <= 0 || owner == ::getpid() || !has_ended(owner))
            continue;
        remove_entry(listed.get(), name);
    }
}

}
