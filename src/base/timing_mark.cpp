/*
 * Prints a real-time microsecond stamp when MOXVALE_TIMING_MARKS is defined, and compiles to an
 * empty function otherwise.
 */
#include "base/timing_mark.hpp"

#ifdef MOXVALE_TIMING_MARKS
#include <cstdio>
#include <ctime>
#endif

namespace moxvale {

#ifdef MOXVALE_TIMING_MARKS
void timing_mark(const char* name)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // 2 s and 500000 ns give 2000500.
    long long microseconds = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    std::fprintf(stderr, "MXT %s %lld\n", name, microseconds);
}
#else
void timing_mark(const char*) { }
#endif

}
