/*
 * Move-assignment, destruction and close each release the owned descriptor and leave -1 behind, so
 * no descriptor is closed twice.
 */
#include "base/file_descriptor.hpp"

#include "base/os_error.hpp"

#include <unistd.h>

#include <cerrno>

namespace moxvale {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<> FileDescriptor::close()
{
    // An interrupted close counts as success; m_fd is already -1, so it is never retried.
    int fd = std::exchange(m_fd, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        return fail(os_error_text(errno));
    return {};
}

}
