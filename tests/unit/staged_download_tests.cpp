#include "util/staged_download.hpp"

#include "fakes/scratch.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace moxvale {
namespace {

    namespace fs = std::filesystem;

    fs::perms permissions_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

    // A private folder and a download folder, with one finished private file holding "body".
    class HandOver : public ::testing::Test {
    protected:
        void SetUp() override
        {
            fs::create_directory(downloads());
            set_download_staging_folder(root.path() / "staging");
            auto folder = download_staging_folder();
            ASSERT_TRUE(folder) << folder.error().message;
            auto file = create_staged_file(*folder);
            ASSERT_TRUE(file) << file.error().message;
            ASSERT_EQ(::write(file->file.get(), "body", 4), 4);
            staged = file->path;
        }

        fs::path downloads() const { return root.path() / "Downloads"; }

        testing::ScratchFolder root;
        fs::path staged;
    };

    TEST_F(HandOver, MovesTheFileUnderItsNameAndLeavesNothingPrivateBehind)
    {
        auto moved = hand_over_staged_file(staged, (downloads() / "report.pdf").string());
        ASSERT_TRUE(moved) << moved.error().message;
        EXPECT_EQ(*moved, (downloads() / "report.pdf").string());
        EXPECT_EQ(testing::read_text_file(*moved), "body");
        EXPECT_FALSE(fs::exists(staged));
        EXPECT_TRUE(testing::names_in(staged.parent_path()).empty());
    }

    // Whatever stands at the chosen name by the time the file is complete is left as it is, a link
    // to a file outside the folder included: the file takes the next free name.
    TEST_F(HandOver, NeverReplacesOrFollowsWhatTookTheNameMeanwhile)
    {
        auto victim = root.path() / "victim";
        testing::write_text_file(victim, "precious");
        testing::write_text_file(downloads() / "report.pdf", "theirs");
        fs::create_symlink(victim, downloads() / "report-1.pdf");
        fs::create_symlink(root.path() / "nowhere", downloads() / "report-2.pdf");
        fs::create_directory(downloads() / "report-3.pdf");

        auto moved = hand_over_staged_file(staged, (downloads() / "report.pdf").string());
        ASSERT_TRUE(moved) << moved.error().message;
        EXPECT_EQ(*moved, (downloads() / "report-4.pdf").string());
        EXPECT_EQ(testing::read_text_file(*moved), "body");
        EXPECT_EQ(testing::read_text_file(downloads() / "report.pdf"), "theirs");
        EXPECT_EQ(testing::read_text_file(victim), "precious");
        EXPECT_FALSE(fs::exists(root.path() / "nowhere"));
        EXPECT_TRUE(fs::is_directory(downloads() / "report-3.pdf"));
    }

    TEST_F(HandOver, FailureRemovesThePrivateFileAndReportsTheSystemError)
    {
        auto moved = hand_over_staged_file(staged, (root.path() / "missing" / "report.pdf").string());
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().message, "No such file or directory (os error 2)");
        EXPECT_FALSE(fs::exists(staged));

        auto with_nul = hand_over_staged_file(staged, (downloads() / "a").string() + std::string(1, '\0') + "b");
        ASSERT_FALSE(with_nul);
        EXPECT_EQ(with_nul.error().message, "file name contained an unexpected NUL byte");
    }

    // /dev/shm is a separate file system on these machines: the file is copied into an exclusively
    // created file instead of renamed, with the same rules.
    TEST(HandOverAcrossFileSystems, CopiesIntoAFreshFileAndRemovesThePrivateOne)
    {
        testing::ScratchFolder disk;
        struct stat shm {
        }, tmp {};
        if (::stat("/dev/shm", &shm) != 0 || ::stat(disk.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
            GTEST_SKIP() << "no second file system to copy across";
        char pattern[] = "/dev/shm/moxvale-staging-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        fs::path shm_folder(pattern);
        auto file = create_staged_file(shm_folder);
        ASSERT_TRUE(file);
        ASSERT_EQ(::write(file->file.get(), "across", 6), 6);
        auto victim = disk.path() / "victim";
        testing::write_text_file(victim, "precious");
        fs::create_symlink(victim, disk.path() / "notes.txt");

        auto moved = hand_over_staged_file(file->path, (disk.path() / "notes.txt").string());
        ASSERT_TRUE(moved) << moved.error().message;
        EXPECT_EQ(*moved, (disk.path() / "notes-1.txt").string());
        EXPECT_EQ(testing::read_text_file(*moved), "across");
        EXPECT_EQ(testing::read_text_file(victim), "precious");
        EXPECT_FALSE(fs::exists(file->path));
        fs::remove_all(shm_folder);
    }

    TEST(StagingFolder, IsMadePrivateAndRefusedWhenNotAFolderOfTheUsers)
    {
        testing::ScratchFolder root;
        auto folder = root.path() / "staging";

        set_download_staging_folder(folder);
        auto own = download_staging_folder();
        ASSERT_TRUE(own) << own.error().message;
        EXPECT_EQ(*own, folder / std::to_string(::getpid()));
        EXPECT_EQ(permissions_of(folder), fs::perms::owner_all);
        EXPECT_EQ(permissions_of(*own), fs::perms::owner_all);

        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
        fs::permissions(*own, fs::perms::owner_all | fs::perms::others_read);
        ASSERT_TRUE(download_staging_folder());
        EXPECT_EQ(permissions_of(folder), fs::perms::owner_all);
        EXPECT_EQ(permissions_of(*own), fs::perms::owner_all);

        auto subfolder = create_staged_subfolder(*own);
        ASSERT_TRUE(subfolder);
        EXPECT_EQ(permissions_of(*subfolder), fs::perms::owner_all);
        EXPECT_EQ(subfolder->parent_path(), *own);

        auto elsewhere = root.path() / "elsewhere";
        fs::create_directory(elsewhere);
        auto link = root.path() / "linked";
        fs::create_directory_symlink(elsewhere, link);
        set_download_staging_folder(link);
        auto refused = download_staging_folder();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message,
            "the private folder for downloads in progress is not the user's own folder: " + link.string());
    }

    // A program that ended during a download leaves its private folder behind; the next start
    // removes it, and leaves alone the folders of programs still running and whatever is not theirs.
    TEST(StagingFolder, LeftoversOfEndedProgramsAreRemovedAtStart)
    {
        testing::ScratchFolder root;
        auto folder = root.path() / "staging";
        set_download_staging_folder(folder);
        auto own = download_staging_folder();
        ASSERT_TRUE(own);
        testing::write_text_file(*own / "mine", "in progress");

        pid_t ended = ::fork();
        if (ended == 0)
            ::_exit(0);
        ASSERT_GT(ended, 0);
        ::waitpid(ended, nullptr, 0);
        auto abandoned = folder / std::to_string(ended);
        fs::create_directories(abandoned / "web-1");
        testing::write_text_file(abandoned / "web-1" / "part.bin", "cut");
        auto running = folder / std::to_string(::getppid());
        fs::create_directory(running);
        fs::create_directory(folder / "notes");

        remove_abandoned_staged_downloads();

        EXPECT_FALSE(fs::exists(abandoned));
        EXPECT_TRUE(fs::exists(running));
        EXPECT_TRUE(fs::exists(folder / "notes"));
        EXPECT_EQ(testing::read_text_file(*own / "mine"), "in progress");
    }

}
}
