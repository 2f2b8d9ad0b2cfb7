// The window placement state file as the program meets it on disk when something went wrong: cut
// short by a crash or a full disk at any byte, or replaced by something that is not a file.
#include "shell/placement_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace moxvale::shell;
namespace fs = std::filesystem;

namespace {

class DamagedPlacementFile : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path()
            / ("moxvale-hardening-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        m_file = m_folder / "com.vexa.411dda" / std::string(placement_file_name);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    fs::path m_folder;
    fs::path m_file;
};

WindowPlacements three_windows()
{
    WindowPlacements placements;
    placements["vexa"] = WindowPlacement { 1200.0, 780.0, 10, 20, 10, 20, false, true, true, false };
    placements["settings"] = WindowPlacement { 640.5, 0.0, -1920, 1080, -5, 7, true, false, false, true };
    placements[""] = WindowPlacement { 1e6, 1.0, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max(), 0, 0, false, false, true, false };
    return placements;
}

}

// The file the writer leaves, cut at every length from empty to one byte short: each gives no saved
// state at all (never some of the windows, never a window with made-up fields), and the writer then
// replaces the damaged file with a whole one.
TEST_F(DamagedPlacementFile, CutAtEveryByteGivesNoStateAndIsRewrittenWhole)
{
    auto placements = three_windows();
    ASSERT_TRUE(write_placement_file(m_file, placements));
    auto size = fs::file_size(m_file);
    ASSERT_EQ(size, encode_window_placements(placements).size());

    for (std::uintmax_t length = size; length-- > 0;) {
        fs::resize_file(m_file, length);
        ASSERT_EQ(fs::file_size(m_file), length);
        EXPECT_TRUE(read_placement_file(m_file).empty()) << "cut to " << length << " of " << size << " bytes";
    }

    ASSERT_TRUE(write_placement_file(m_file, placements));
    EXPECT_EQ(read_placement_file(m_file), placements);
}

// A named pipe in place of the file has no writer, so opening it for reading the ordinary way
// waits forever, and start-up would wait with it.
TEST_F(DamagedPlacementFile, NamedPipeInPlaceOfTheFileGivesNoStateAtOnce)
{
    fs::create_directories(m_file.parent_path());
    ASSERT_EQ(::mkfifo(m_file.c_str(), 0600), 0);

    auto read = std::async(std::launch::async, [file = m_file] { return read_placement_file(file); });
    bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!answered) {
        // Let the blocked reader go: a writer that comes and goes gives it an empty file.
        int writer = ::open(m_file.c_str(), O_WRONLY | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_TRUE(answered) << "reading a named pipe as the state file blocked";
    EXPECT_TRUE(read.get().empty());
}
