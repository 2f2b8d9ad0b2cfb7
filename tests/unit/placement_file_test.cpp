/*
 * Tests the binary store of window placements keyed by window label, and the file and folder
 * helpers around it. encode_window_placements writes a little-endian entry count, then for each
 * entry a length-prefixed label, two doubles for the size, four 32-bit positions and four flag
 * bytes. decode_window_placements gives nullopt for anything that is not exactly that.
 * write_placement_file creates missing folders with mode 0700 and renames a temporary file into
 * place, read_placement_file gives an empty map on any failure, and placement_folder picks the
 * folder from XDG_DATA_HOME, HOME or the password entry.
 */
#include "shell/placement_file.hpp"

#include "fakes/scratch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace moxvale::shell;

namespace {

// Three entries that stretch the format: an empty label, a label with bytes beyond ASCII, zero and
// fractional sizes, the extreme int32 positions and mixed flags.
WindowPlacements sample_placements()
{
    WindowPlacements placements;
    placements["vexa"] = WindowPlacement { 1200.0, 780.0, 10, 20, 30, 40, false, true, true, false };
    placements[""] = WindowPlacement { 0.0, 0.5, -1, -2, -3, -4, true, false, false, true };
    placements["fenêtre \xe7\xaa\x97"] = WindowPlacement { 1e6, 123.25, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max(), 0, -32000, true, true, false, true };
    return placements;
}

// Builds raw bytes from small values, one char per value, to spell out expected encodings.
std::string bytes_of(std::initializer_list<unsigned> values)
{
    std::string out;
    for (auto v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// Eight bytes, lowest first, as the format stores counts and label lengths: le64(1) is 01 followed
// by seven zero bytes.
std::string le64(std::uint64_t v)
{
    std::string out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return out;
}

}

TEST(PlacementEncoding, OneEntryHasTheDocumentedLayout)
{
    WindowPlacements placements;
    // The positions 100, -2, 0x01020304 and -1 show that the int32s are little-endian two's
    // complement: -2 becomes fe ff ff ff and 0x01020304 becomes 04 03 02 01. The flags then follow
    // as single bytes of 0 or 1.
    placements["vexa"] = WindowPlacement { 1200.0, 780.5, 100, -2, 0x01020304, -1, true, false, true, false };

    // 1200.0 = 0x4092C00000000000, 780.5 = 0x4088640000000000.
    std::string expected = le64(1) + le64(4) + "vexa" + bytes_of({ 0, 0, 0, 0, 0, 0xc0, 0x92, 0x40 })
        + bytes_of({ 0, 0, 0, 0, 0, 0x64, 0x88, 0x40 }) + bytes_of({ 100, 0, 0, 0 })
        + bytes_of({ 0xfe, 0xff, 0xff, 0xff }) + bytes_of({ 4, 3, 2, 1 }) + bytes_of({ 0xff, 0xff, 0xff, 0xff })
        + bytes_of({ 1, 0, 1, 0 });
    EXPECT_EQ(encode_window_placements(placements), expected);
    EXPECT_EQ(decode_window_placements(expected), placements);
}

TEST(PlacementEncoding, RoundTripKeepsEveryField)
{
    auto placements = sample_placements();
    EXPECT_EQ(decode_window_placements(encode_window_placements(placements)), placements);

    // An empty map encodes to nothing but a zero count, and that decodes back to an empty map, not
    // to nullopt.
    WindowPlacements none;
    EXPECT_EQ(encode_window_placements(none), le64(0));
    EXPECT_EQ(decode_window_placements(le64(0)), none);
}

TEST(PlacementDecoding, EveryTruncationGivesNoState)
{
    auto bytes = encode_window_placements(sample_placements());
    // Every prefix shorter than the full encoding must be rejected, the empty one included, so a
    // half-written file never yields partial state.
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_EQ(decode_window_placements(std::string_view(bytes).substr(0, length)), std::nullopt)
            << "truncated to " << length << " of " << bytes.size() << " bytes";
}

TEST(PlacementDecoding, DamagedFilesGiveNoState)
{
    auto valid = encode_window_placements(sample_placements());
    WindowPlacements one;
    one["vexa"] = WindowPlacement { 800, 600, 0, 0, 0, 0, false, true, true, false };
    // single is 56 bytes: 8 for the count, 8 for the label length, 4 for the label, 16 for the
    // sizes, 16 for the positions and 4 for the flags.
    auto single = encode_window_placements(one);
    // Offsets inside `single`: count 0..7, label length 8..15, label 16..19, width 20..27,
    // height 28..35, positions 36..51, flags 52..55.
    auto with_byte = [&](std::size_t offset, unsigned char value) {
        auto copy = single;
        copy[offset] = static_cast<char>(value);
        return copy;
    };
    // Overwrites one stored double with the little-endian bits of value, to plant NaN, infinity or
    // a negative size.
    auto with_double = [&](std::size_t offset, double value) {
        auto copy = single;
        auto raw = le64(std::bit_cast<std::uint64_t>(value));
        copy.replace(offset, 8, raw);
        return copy;
    };

    struct Case {
        const char* name;
        std::string bytes;
    };
    // The decoder must consume the input exactly, find a count and label lengths that match the
    // bytes present, see flag bytes of only 0 or 1, and find a finite, non-negative width and
    // height. The sample's zero width shows that zero itself is accepted.
    const Case cases[] = {
        { "trailing byte", valid + std::string(1, '\0') },
        { "count one too high", le64(4) + valid.substr(8) },
        { "count beyond the text", le64(std::numeric_limits<std::uint64_t>::max()) + valid.substr(8) },
        { "zero count with entries", le64(0) + valid.substr(8) },
        { "label length beyond the text", le64(1) + le64(std::numeric_limits<std::uint64_t>::max()) + "vexa" },
        { "label length one too long", le64(1) + le64(5) + single.substr(16) },
        { "maximized flag 2", with_byte(52, 2) },
        { "visible flag 0xff", with_byte(53, 0xff) },
        { "decorated flag 2", with_byte(54, 2) },
        { "full screen flag 2", with_byte(55, 2) },
        { "width not a number", with_double(20, std::nan("")) },
        { "height infinite", with_double(28, std::numeric_limits<double>::infinity()) },
        { "negative width", with_double(20, -1.0) },
        { "text instead of numbers", std::string("not a placement file at all, just some text.........") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_window_placements(c.bytes), std::nullopt) << c.name;
}

TEST(PlacementDecoding, HugeLengthsAreTurnedDownWithoutAllocating)
{
    // A label length of 2^63 must be turned down from the text's length alone; a decoder that
    // trusted it would try to allocate that much and throw.
    for (std::uint64_t count : { std::uint64_t { 1 }, std::numeric_limits<std::uint64_t>::max() }) {
        // 64 bytes follow, so the input is not simply too short. Only comparing 2^63 with the
        // remaining length can reject it.
        auto bytes = le64(count) + le64(std::uint64_t { 1 } << 63) + std::string(64, 'x');
        EXPECT_EQ(decode_window_placements(bytes), std::nullopt);
    }
}

// Each test gets its own folder under the system temp directory, named by process id and test
// name, so parallel runs do not collide. SetUp removes any copy a crashed run left behind.
class PlacementFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path()
            / ("moxvale-placement-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
    }
    void TearDown() override
    {
        // Owner permissions are restored before removal in case a test left a folder the owner
        // cannot enter. Errors are ignored so that teardown never throws.
        std::error_code ignored;
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Writes bytes directly, bypassing the encoder, to plant empty, damaged or foreign files.
    void write_raw(const std::filesystem::path& file, const std::string& bytes)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }

    std::filesystem::path m_folder;
};

TEST_F(PlacementFileTest, WriteCreatesTheFolderAndReadsBack)
{
    auto file = m_folder / "com.example.app" / std::string(placement_file_name);
    auto placements = sample_placements();
    ASSERT_TRUE(write_placement_file(file, placements));
    EXPECT_EQ(read_placement_file(file), placements);
    // Only the state file is left; the temporary file was renamed into place.
    auto entries = std::distance(std::filesystem::directory_iterator(file.parent_path()), {});
    EXPECT_EQ(entries, 1);
}

TEST_F(PlacementFileTest, WriteReplacesAnOlderFile)
{
    auto file = m_folder / std::string(placement_file_name);
    write_raw(file, std::string(1000, '\x7f'));
    WindowPlacements one;
    one["vexa"] = WindowPlacement { 640, 480, 1, 2, 3, 4, false, true, true, false };
    ASSERT_TRUE(write_placement_file(file, one));
    // A size equal to the new encoding shows that the 1000 old bytes are gone, not overwritten in
    // place with a leftover tail.
    EXPECT_EQ(std::filesystem::file_size(file), encode_window_placements(one).size());
    EXPECT_EQ(read_placement_file(file), one);
}

TEST_F(PlacementFileTest, MissingEmptyOrDamagedFilesGiveNoState)
{
    auto file = m_folder / std::string(placement_file_name);
    // A missing file, an empty file, a truncated file and a folder all read as an empty map. The
    // reader reports no error, so callers simply start without saved state.
    EXPECT_TRUE(read_placement_file(file).empty());
    write_raw(file, "");
    EXPECT_TRUE(read_placement_file(file).empty());
    auto bytes = encode_window_placements(sample_placements());
    write_raw(file, bytes.substr(0, bytes.size() / 2));
    EXPECT_TRUE(read_placement_file(file).empty());
    // A folder where the file should be is unreadable as a file.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    EXPECT_TRUE(read_placement_file(file).empty());
}

TEST_F(PlacementFileTest, WriteFailuresAreReportedWithTheSystemText)
{
    // Both hold for root as well, unlike a read-only folder.
    auto blocked_by_folder = m_folder / "a" / std::string(placement_file_name);
    // The target path is a folder holding an entry, so the temporary file cannot be renamed onto
    // it.
    std::filesystem::create_directories(blocked_by_folder / "inside");
    auto result = write_placement_file(blocked_by_folder, sample_placements());
    ASSERT_FALSE(result);
    // The message is the system text followed by the errno value in parentheses; 21 is EISDIR and
    // 20 is ENOTDIR on Linux.
    EXPECT_EQ(result.error().message, "Is a directory (os error 21)");
    // The temporary file is cleaned up after the failed rename.
    auto entries = std::distance(std::filesystem::directory_iterator(blocked_by_folder.parent_path()), {});
    EXPECT_EQ(entries, 1);

    auto parent_is_file = m_folder / "b" / "plain-file" / std::string(placement_file_name);
    // plain-file is a regular file standing where a parent folder is needed, so creating the
    // folders fails with ENOTDIR.
    write_raw(parent_is_file.parent_path(), "x");
    result = write_placement_file(parent_is_file, sample_placements());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Not a directory (os error 20)");
}

TEST(PlacementFolder, FollowsTheUsersDataFolder)
{
    // The password entry's home is the last fallback, so the expected folders for the cases
    // without HOME are built from it.
    passwd* entry = getpwuid(getuid());
    ASSERT_TRUE(entry && entry->pw_dir && *entry->pw_dir) << "the test user needs a password entry";
    std::string password_home = entry->pw_dir;
    struct Case {
        std::optional<std::string> xdg_data_home;
        std::optional<std::string> home;
        std::string folder;
    };
    // XDG_DATA_HOME is used only when it is an absolute path; empty or relative values fall back
    // to HOME/.local/share. An empty HOME counts as unset, and the identifier is always the last
    // path component.
    const Case cases[] = {
        { "/data/roaming", "/home/u", "/data/roaming/com.vexa.411dda" },
        { "", "/home/u", "/home/u/.local/share/com.vexa.411dda" },
        { "relative", "/home/u", "/home/u/.local/share/com.vexa.411dda" },
        { std::nullopt, "/home/u", "/home/u/.local/share/com.vexa.411dda" },
        // A session without HOME still keeps its window states, in the password entry's home.
        { std::nullopt, std::nullopt, password_home + "/.local/share/com.vexa.411dda" },
        { std::nullopt, "", password_home + "/.local/share/com.vexa.411dda" },
    };
    for (const auto& c : cases) {
        moxvale::testing::ScopedEnv data_home("XDG_DATA_HOME", c.xdg_data_home);
        moxvale::testing::ScopedEnv home("HOME", c.home);
        auto folder = placement_folder("com.vexa.411dda");
        ASSERT_TRUE(folder) << c.home.value_or("(no HOME)");
        EXPECT_EQ(folder->string(), c.folder);
    }
}

TEST(PlacementFile, WritingMakesTheMissingFoldersPrivate)
{
    moxvale::testing::ScratchFolder root;
    // Mask 022 would leave new folders at 0755. The check below needs 0700, so the writer must set
    // the mode itself.
    auto old_mask = ::umask(022);
    auto file = root.path() / ".local" / "share" / "com.vexa.411dda" / std::string(placement_file_name);
    auto written = write_placement_file(file, sample_placements());
    ::umask(old_mask);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(read_placement_file(file), sample_placements());
    // Walks up from the file's folder to the scratch root, root excluded, checking the three
    // folders the write created.
    for (auto folder = file.parent_path(); folder != root.path(); folder = folder.parent_path()) {
        struct stat status { };
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
    }
}
