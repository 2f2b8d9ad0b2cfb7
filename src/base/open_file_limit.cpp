#include "base/open_file_limit.hpp"

#include <sys/resource.h>

namespace moxvale {

void raise_open_file_limit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    // A refusal leaves the limit it was given; the program runs on with that.
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}
