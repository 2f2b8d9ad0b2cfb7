#include "shell/child_processes.hpp"

#include "base/file_descriptor.hpp"
#include "base/read_all.hpp"

#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <string>

namespace moxvale::shell {

namespace {

    // A process's stat line is a few hundred bytes; anything far longer is no stat line.
    constexpr std::size_t largest_stat_size = 64 * 1024;

    // The whole of a small file, or nothing when it cannot be opened or read. Plain system calls:
    // the stream library throws when a read fails, as it does for the files of a process that
    // ended after it was opened.
    std::string read_small_file(const std::filesystem::path& path)
    {
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            return {};
        return read_all(fd.get(), largest_stat_size).value_or(std::string {});
    }

    bool is_number(std::string_view name)
    {
        return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
    }

    // From "pid (comm) state ppid ...": whether the process is a live child of `parent_pid` named
    // with the prefix. The command name may hold blanks and parentheses, so it ends at the last ")".
    bool is_live_named_child(std::string_view stat, pid_t parent_pid, std::string_view name_prefix)
    {
        auto open = stat.find('(');
        auto close = stat.rfind(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open
            || close + 4 > stat.size())
            return false;
        auto rest = stat.substr(close + 2);
        char state = rest[0];
        if (state == 'Z' || rest[1] != ' ')
            return false;
        long parent = 0;
        auto digits = rest.substr(2);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parent);
        if (error != std::errc {} || parent != parent_pid)
            return false;
        return stat.substr(open + 1, close - open - 1).starts_with(name_prefix);
    }

}

int count_running_children(const std::filesystem::path& proc_root, pid_t parent_pid, std::string_view name_prefix)
{
    int running = 0;
    DirectoryListing folder(::opendir(proc_root.c_str()));
    if (!folder)
        return running;
    while (auto* entry = ::readdir(folder.get())) {
        if (!is_number(entry->d_name))
            continue;
        auto stat = read_small_file(proc_root / entry->d_name / "stat");
        if (is_live_named_child(stat, parent_pid, name_prefix))
            ++running;
    }
    return running;
}

}
