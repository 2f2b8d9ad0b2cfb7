#pragma once

namespace moxvale {

// In a build with MOXVALE_TIMING_MARKS (the benchmarks' build), writes "MXT name microseconds" to
// standard error, the microseconds of the system's real-time clock, which the page's
// `performance.timeOrigin + performance.now()` also counts from, so that the benchmark can cut a road
// into steps across the processes. Does nothing in any other build. Any thread.
void timing_mark(const char* name);

}
