#include "shell/child_processes.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace moxvale::shell {
namespace {

    class ProcessFolder : public ::testing::Test {
    protected:
        void SetUp() override
        {
            root = std::filesystem::temp_directory_path()
                / ("moxvale-proc-" + std::to_string(::getpid()) + "-"
                    + ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::remove_all(root);
            std::filesystem::create_directories(root);
        }
        void TearDown() override { std::filesystem::remove_all(root); }

        void process(const std::string& pid, const std::string& stat)
        {
            std::filesystem::create_directories(root / pid);
            std::ofstream(root / pid / "stat") << stat;
        }

        std::filesystem::path root;
    };

    TEST_F(ProcessFolder, CountsLiveChildrenWithTheNamePrefix)
    {
        process("100", "100 (WebKitWebProces) S 42 100 100 0 -1 4194560 1 0 0 0\n");
        process("101", "101 (WebKitNetworkPr) R 42 100 100 0 -1\n");
        // A command name may hold blanks and parentheses; the name ends at the last ")".
        process("102", "102 (WebKit (x) y) S 42 100 100\n");
        process("103", "103 (WebKitWebProces) Z 42 100 100\n"); // ended, not reaped yet
        process("104", "104 (WebKitWebProces) S 7 7 7\n"); // another parent
        process("105", "105 (moxvale) S 42 42 42\n"); // another name
        process("106", "106 (WebKitWebProces"); // cut short
        process("self", "107 (WebKitWebProces) S 42 42 42\n"); // not a process number
        EXPECT_EQ(count_running_children(root, 42, "WebKit"), 3);
        EXPECT_EQ(count_running_children(root, 43, "WebKit"), 0);
    }

    // Processes of the whole system come and go while the folder is read. One that ended after it
    // was listed leaves a folder whose files can no longer be read (the read fails, here with
    // EISDIR, for a real ended process with ESRCH), or no file at all: it is left out, and the
    // count of the others still comes back.
    TEST_F(ProcessFolder, LeavesOutProcessesThatEndWhileTheyAreRead)
    {
        process("100", "100 (WebKitWebProces) S 42 100 100\n");
        std::filesystem::create_directories(root / "200" / "stat");
        std::filesystem::create_directories(root / "201");
        int counted = -1;
        EXPECT_NO_THROW(counted = count_running_children(root, 42, "WebKit"));
        EXPECT_EQ(counted, 1);
    }

    TEST(ProcessFolderMissing, CountsNothing)
    {
        EXPECT_EQ(count_running_children("/nonexistent-moxvale-proc", 1, "WebKit"), 0);
    }

    TEST(ProcessFolderOfTheSystem, FindsNoChildrenOfATestWithoutChildren)
    {
        EXPECT_EQ(count_running_children("/proc", ::getpid(), ""), 0);
    }

}
}
