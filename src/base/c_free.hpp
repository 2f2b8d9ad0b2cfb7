#pragma once

namespace moxvale {

// Calls a C release function; for std::unique_ptr over handles of C libraries:
// std::unique_ptr<char, CFree<g_free>>.
template <auto Free> struct CFree {
    template <typename T> void operator()(T* p) const { Free(p); }
};

}
