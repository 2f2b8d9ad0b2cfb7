#include "shell/placement_file.hpp"

#include "base/file_descriptor.hpp"
#include "base/os_error.hpp"
#include "base/private_folder.hpp"
#include "base/read_all.hpp"
#include "base/write_all.hpp"
#include "shell/user_folders.hpp"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace moxvale::shell {

namespace {

    // The bytes of one entry after its label.
    constexpr std::size_t entry_fixed_size = 8 + 8 + 4 * 4 + 4;
    // The smallest entry: an empty label.
    constexpr std::size_t smallest_entry_size = 8 + entry_fixed_size;

    template <typename T> void put(std::string& out, T value)
    {
        static_assert(std::is_integral_v<T> && std::is_unsigned_v<T>);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            out.push_back(static_cast<char>(static_cast<unsigned char>(value >> (8 * i))));
    }

    class Reader {
    public:
        explicit Reader(std::string_view bytes)
            : m_bytes(bytes)
        {
        }

        std::size_t remaining() const { return m_bytes.size() - m_offset; }

        template <typename T> std::optional<T> unsigned_number()
        {
            if (remaining() < sizeof(T))
                return std::nullopt;
            T value = 0;
            for (std::size_t i = 0; i < sizeof(T); ++i)
                value |= static_cast<T>(static_cast<unsigned char>(m_bytes[m_offset + i])) << (8 * i);
            m_offset += sizeof(T);
            return value;
        }

        std::optional<std::int32_t> signed_32()
        {
            auto value = unsigned_number<std::uint32_t>();
            if (!value)
                return std::nullopt;
            return std::bit_cast<std::int32_t>(*value);
        }

        std::optional<double> float_64()
        {
            auto value = unsigned_number<std::uint64_t>();
            if (!value)
                return std::nullopt;
            return std::bit_cast<double>(*value);
        }

        std::optional<bool> flag()
        {
            auto value = unsigned_number<std::uint8_t>();
            if (!value || *value > 1)
                return std::nullopt;
            return *value == 1;
        }

        std::optional<std::string_view> text(std::uint64_t length)
        {
            if (length > remaining())
                return std::nullopt;
            auto value = m_bytes.substr(m_offset, static_cast<std::size_t>(length));
            m_offset += value.size();
            return value;
        }

    private:
        std::string_view m_bytes;
        std::size_t m_offset { 0 };
    };

    // Far more than any real set of windows needs; a larger file is not read into memory.
    constexpr off_t largest_file_size = 16 * 1024 * 1024;

    bool is_size(double value) { return std::isfinite(value) && value >= 0; }

}

std::string encode_window_placements(const WindowPlacements& placements)
{
    std::string out;
    put<std::uint64_t>(out, placements.size());
    for (const auto& [label, state] : placements) {
        put<std::uint64_t>(out, label.size());
        out += label;
        put(out, std::bit_cast<std::uint64_t>(state.width));
        put(out, std::bit_cast<std::uint64_t>(state.height));
        put(out, std::bit_cast<std::uint32_t>(state.x));
        put(out, std::bit_cast<std::uint32_t>(state.y));
        put(out, std::bit_cast<std::uint32_t>(state.previous_x));
        put(out, std::bit_cast<std::uint32_t>(state.previous_y));
        put<std::uint8_t>(out, state.maximized);
        put<std::uint8_t>(out, state.visible);
        put<std::uint8_t>(out, state.decorated);
        put<std::uint8_t>(out, state.fullscreen);
    }
    return out;
}

std::optional<WindowPlacements> decode_window_placements(std::string_view bytes)
{
    Reader reader(bytes);
    auto count = reader.unsigned_number<std::uint64_t>();
    // A count that the rest of the text cannot hold is damage; checking it first also keeps a
    // forged count from making the loop below run longer than the text.
    if (!count || *count > reader.remaining() / smallest_entry_size)
        return std::nullopt;

    WindowPlacements placements;
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto length = reader.unsigned_number<std::uint64_t>();
        if (!length)
            return std::nullopt;
        // The label is only cut out of the text once the text is known to hold it, so a huge
        // length never reaches an allocation.
        auto label = reader.text(*length);
        if (!label)
            return std::nullopt;
        WindowPlacement state;
        auto width = reader.float_64();
        auto height = reader.float_64();
        auto x = reader.signed_32();
        auto y = reader.signed_32();
        auto previous_x = reader.signed_32();
        auto previous_y = reader.signed_32();
        auto maximized = reader.flag();
        auto visible = reader.flag();
        auto decorated = reader.flag();
        auto fullscreen = reader.flag();
        if (!width || !height || !x || !y || !previous_x || !previous_y || !maximized || !visible || !decorated
            || !fullscreen)
            return std::nullopt;
        if (!is_size(*width) || !is_size(*height))
            return std::nullopt;
        state.width = *width;
        state.height = *height;
        state.x = *x;
        state.y = *y;
        state.previous_x = *previous_x;
        state.previous_y = *previous_y;
        state.maximized = *maximized;
        state.visible = *visible;
        state.decorated = *decorated;
        state.fullscreen = *fullscreen;
        placements.insert_or_assign(std::string(*label), state);
    }
    if (reader.remaining() != 0)
        return std::nullopt;
    return placements;
}

Result<std::filesystem::path> placement_folder(std::string_view bundle_identifier)
{
    auto data_home = data_home_folder(current_user_environment());
    if (!data_home)
        return fail("no home folder to keep the window states in");
    return *data_home / std::filesystem::path(bundle_identifier);
}

WindowPlacements read_placement_file(const std::filesystem::path& file)
{
    // Non-blocking, so a named pipe in place of the file cannot hold the start waiting for a writer;
    // the regular-file check below then refuses it.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return {};
    struct stat info { };
    // Only a regular file of a plausible size is read; anything else holds no saved state.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > largest_file_size)
        return {};
    // A file that changed length while it was read is taken as it was read; the decoder turns a
    // short text down.
    auto bytes = read_all(fd.get(), largest_file_size);
    if (!bytes)
        return {};
    return decode_window_placements(*bytes).value_or(WindowPlacements {});
}

Result<> write_placement_file(const std::filesystem::path& file, const WindowPlacements& placements)
{
    // On a fresh account the data folder itself may be missing. The user may have made or linked the
    // folder by hand; the file in it is private by its own mode.
    if (auto made = make_private_folder(file.parent_path(), ExistingFolder::Accept); !made)
        return fail(os_error_text(made.error().code));

    auto bytes = encode_window_placements(placements);
    auto temporary = file;
    temporary += ".tmp";
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd)
        return fail(os_error_text(errno));
    auto written = write_all(fd.get(), std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // The data must be on disk before the rename makes it the file, or a crash could leave a
    // renamed but empty file behind.
    if (written && ::fsync(fd.get()) != 0)
        written = fail(os_error_text(errno));
    if (written)
        written = fd.close();
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return fail(os_error_text(code));
    }
    return {};
}

}
