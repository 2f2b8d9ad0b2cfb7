// Any bytes in the window placement state file decode to saved states or to nothing. Saved states
// encode to a text that decodes to the same states, and the file reader gives what the decoder gives.
#include "shell/placement_file.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// One in-memory file for the whole run, rewritten for each input, so the file reader is exercised
// without touching the disk.
struct StateFile {
    int fd;
    std::string path;
};

const StateFile& state_file()
{
    static const StateFile file = [] {
        int fd = ::memfd_create("moxvale-fuzz-placement", MFD_CLOEXEC);
        if (fd < 0)
            fault("memfd_create failed");
        return StateFile { fd, "/proc/self/fd/" + std::to_string(fd) };
    }();
    return file;
}

void write_state_file(std::string_view bytes)
{
    int fd = state_file().fd;
    if (::ftruncate(fd, 0) != 0)
        fault("ftruncate failed");
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto n = ::pwrite(fd, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        if (n <= 0)
            fault("pwrite failed");
        written += static_cast<std::size_t>(n);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace moxvale::shell;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto decoded = decode_window_placements(bytes);
    if (decoded) {
        auto encoded = encode_window_placements(*decoded);
        // A repeated label keeps one entry, so the text can only shrink.
        if (encoded.size() > size)
            fault("encoding is longer than the text it was decoded from");
        if (decode_window_placements(encoded) != decoded)
            fault("encoded states decode to other states");
    }

    write_state_file(bytes);
    if (read_placement_file(state_file().path) != decoded.value_or(WindowPlacements {}))
        fault("the file reader and the decoder disagree");
    return 0;
}
