#pragma once

#include "base/c_free.hpp"
#include "base/result.hpp"

#include <dirent.h>

#include <memory>
#include <utility>

namespace moxvale {

// An open file descriptor, closed when the owner goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes now and reports the close's own failure, which for a file written to can be the first
    // sign of a full disk.
    Result<> close();

private:
    int m_fd { -1 };
};

// An open directory listing (opendir), closed when the owner goes.
using DirectoryListing = std::unique_ptr<DIR, CFree<::closedir>>;

}
