/*
 * Tests the path of a download through a private per-process folder and out to its chosen name in
 * the download folder. set_download_staging_folder records a staging root and fallbacks, and
 * download_staging_folder turns them into a folder named after this process's id.
 * create_staged_file or PrivateDownload writes the data there, and hand_over_staged_file or
 * hand_over moves it out, taking the next free numbered name when the chosen one is occupied. The
 * hand-over renames within one file system and copies into a freshly created file across two. Each
 * test sets the staging root before it asks for a folder, because download_staging_folder reads
 * what was last recorded.
 */
#include "util/staged_download.hpp"

#include "fakes/scratch.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <thread>
#include <vector>

namespace moxvale {
namespace {

    namespace fs = std::filesystem;

    // symlink_status reports on the path itself, so a link standing in place shows its own
    // permissions instead of its target's.
    fs::perms permissions_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

    // A private folder and a download folder, with one finished private file holding "body".
    class HandOver : public ::testing::Test {
    protected:
        // The staging root is recorded before download_staging_folder is asked for the folder
        // beside the download folder, because that call works from the recorded root.
        void SetUp() override
        {
            fs::create_directory(downloads());
            set_download_staging_folder(root.path() / "staging");
            auto folder = download_staging_folder(downloads());
            ASSERT_TRUE(folder) << folder.error().message;
            auto file = create_staged_file(*folder);
            ASSERT_TRUE(file) << file.error().message;
            // The write goes through the descriptor create_staged_file returned; only the path is
            // kept, since every test works from the file's name.
            ASSERT_EQ(::write(file->file.get(), "body", 4), 4);
            staged = file->path;
        }

        fs::path downloads() const { return root.path() / "Downloads"; }

        testing::ScratchFolder root;
        // Path of the finished private file that each test hands over.
        fs::path staged;
    };

    TEST_F(HandOver, MovesTheFileUnderItsNameAndLeavesNothingPrivateBehind)
    {
        // PartialCopy only decides what a failed copy across file systems leaves behind; here both
        // folders sit under one scratch folder.
        auto moved = hand_over_staged_file(staged, (downloads() / "report.pdf").string(), PartialCopy::Keep);
        ASSERT_TRUE(moved) << moved.error().message;
        EXPECT_EQ(*moved, (downloads() / "report.pdf").string());
        EXPECT_EQ(testing::read_text_file(*moved), "body");
        EXPECT_FALSE(fs::exists(staged));
        // The private folder itself may remain, but it must hold nothing once its file has gone.
        EXPECT_TRUE(testing::names_in(staged.parent_path()).empty());
    }

    // Whatever stands at the chosen name by the time the file is complete is left as it is, a link
    // to a file outside the folder included: the file takes the next free name.
    TEST_F(HandOver, NeverReplacesOrFollowsWhatTookTheNameMeanwhile)
    {
        // Each candidate name gets a different occupant: a plain file, a link to a file outside, a
        // dangling link and a folder.
        auto victim = root.path() / "victim";
        testing::write_text_file(victim, "precious");
        testing::write_text_file(downloads() / "report.pdf", "theirs");
        fs::create_symlink(victim, downloads() / "report-1.pdf");
        // A dangling link still counts as taken, and following it would have created the file it
        // points to.
        fs::create_symlink(root.path() / "nowhere", downloads() / "report-2.pdf");
        fs::create_directory(downloads() / "report-3.pdf");

        auto moved = hand_over_staged_file(staged, (downloads() / "report.pdf").string(), PartialCopy::Keep);
        ASSERT_TRUE(moved) << moved.error().message;
        // The numbered names are made by putting "-N" before the extension, so "report.pdf"
        // through "report-3.pdf" are passed over and 4 is the first free one.
        EXPECT_EQ(*moved, (downloads() / "report-4.pdf").string());
        EXPECT_EQ(testing::read_text_file(*moved), "body");
        EXPECT_EQ(testing::read_text_file(downloads() / "report.pdf"), "theirs");
        EXPECT_EQ(testing::read_text_file(victim), "precious");
        EXPECT_FALSE(fs::exists(root.path() / "nowhere"));
        EXPECT_TRUE(fs::is_directory(downloads() / "report-3.pdf"));
    }

    TEST_F(HandOver, FailureRemovesThePrivateFileAndReportsTheSystemError)
    {
        // A missing parent folder makes the move fail; the message is the system text followed by
        // "(os error N)".
        auto moved
            = hand_over_staged_file(staged, (root.path() / "missing" / "report.pdf").string(), PartialCopy::Keep);
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().message, "No such file or directory (os error 2)");
        EXPECT_FALSE(fs::exists(staged));

        // The private file is already gone at this point, yet the NUL error is still reported, so
        // the name is checked before the staged file is touched.
        auto with_nul = hand_over_staged_file(
            staged, (downloads() / "a").string() + std::string(1, '\0') + "b", PartialCopy::Keep);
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
        // Two paths are on the same file system when their st_dev values match; when they do,
        // there is nothing to copy across and the test is skipped.
        if (::stat("/dev/shm", &shm) != 0 || ::stat(disk.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
            GTEST_SKIP() << "no second file system to copy across";
        // mkdtemp fills in the X's in place, so pattern afterwards names the folder it made.
        char pattern[] = "/dev/shm/moxvale-staging-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        fs::path shm_folder(pattern);
        auto file = create_staged_file(shm_folder);
        ASSERT_TRUE(file);
        ASSERT_EQ(::write(file->file.get(), "across", 6), 6);
        auto victim = disk.path() / "victim";
        testing::write_text_file(victim, "precious");
        // The link takes "notes.txt"; the exclusive creation refuses to write through it, so the
        // copy lands at "notes-1.txt".
        fs::create_symlink(victim, disk.path() / "notes.txt");

        auto moved = hand_over_staged_file(file->path, (disk.path() / "notes.txt").string(), PartialCopy::Drop);
        ASSERT_TRUE(moved) << moved.error().message;
        EXPECT_EQ(*moved, (disk.path() / "notes-1.txt").string());
        EXPECT_EQ(testing::read_text_file(*moved), "across");
        EXPECT_EQ(testing::read_text_file(victim), "precious");
        EXPECT_FALSE(fs::exists(file->path));
        fs::remove_all(shm_folder);
    }

    // A folder on another file system than the scratch folder's, or none: /dev/shm is one on these
    // machines.
    class OtherFileSystem {
    public:
        // m_path stays empty unless /dev/shm is on another device than beside and mkdtemp
        // succeeds; callers treat empty as "skip".
        explicit OtherFileSystem(const fs::path& beside)
        {
            struct stat shm {
            }, here {};
            char pattern[] = "/dev/shm/moxvale-test-XXXXXX";
            if (::stat("/dev/shm", &shm) == 0 && ::stat(beside.c_str(), &here) == 0 && shm.st_dev != here.st_dev
                && ::mkdtemp(pattern))
                m_path = pattern;
        }
        // Only a folder this object made is removed.
        ~OtherFileSystem()
        {
            if (!m_path.empty())
                fs::remove_all(m_path);
        }
        // Copying is deleted so that exactly one object removes the folder.
        OtherFileSystem(const OtherFileSystem&) = delete;
        OtherFileSystem& operator=(const OtherFileSystem&) = delete;

        const fs::path& path() const { return m_path; }

    private:
        fs::path m_path;
    };

    // A copy that fails part way (the download folder's disk full) keeps what was copied for the
    // page's commands, and leaves nothing at all for the web view's own downloads, whose copy gets a
    // name only once it is complete.
    TEST(HandOverAcrossFileSystems, AFailedCopyIsKeptOrLeavesNothingAsAsked)
    {
        testing::ScratchFolder disk;
        OtherFileSystem shm(disk.path());
        if (shm.path().empty())
            GTEST_SKIP() << "no second file system to copy across";
        // 64 KiB of data against a 16 KiB limit (16384 bytes), so the copy stops a quarter of the
        // way through.
        const std::string body(64 << 10, 'c');
        constexpr rlim_t room = 16 << 10;
        // Both settings run in turn against the same folder, so the Keep round cleans up after
        // itself before the Drop round.
        for (auto partial : { PartialCopy::Keep, PartialCopy::Drop }) {
            auto file = create_staged_file(shm.path());
            ASSERT_TRUE(file);
            ASSERT_EQ(::write(file->file.get(), body.data(), body.size()), static_cast<ssize_t>(body.size()));
            Result<std::string> moved;
            {
                // The limit lasts only for this block, so the reads and removals that follow are
                // not cut short by it.
                testing::FileSizeLimit full_disk(room);
                moved = hand_over_staged_file(file->path, (disk.path() / "big.bin").string(), partial);
            }
            ASSERT_FALSE(moved);
            // Error 27 is the system's refusal to write past the file size limit, reported in the
            // same form as other failures.
            EXPECT_EQ(moved.error().message, "File too large (os error 27)");
            EXPECT_FALSE(fs::exists(file->path));
            if (partial == PartialCopy::Keep) {
                EXPECT_EQ(testing::names_in(disk.path()), std::set<std::string> { "big.bin" });
                // Keep leaves exactly the first 16384 bytes under the chosen name itself, not
                // under a temporary one.
                EXPECT_EQ(testing::read_text_file(disk.path() / "big.bin"), body.substr(0, room));
                // Removed so that "big.bin" is free again and the Drop round can check for an
                // empty folder.
                fs::remove(disk.path() / "big.bin");
            } else {
                // With Drop, nothing at all is left, not even a partial file under some other
                // name.
                EXPECT_TRUE(testing::names_in(disk.path()).empty());
            }
        }
    }

    // The one road of the page's commands: two downloads of one name at the same time get two files,
    // a failed write still hands over what was written, and a download dropped before its hand-over
    // leaves nothing.
    class PrivateDownloads : public HandOver { };

    TEST_F(PrivateDownloads, TwoOfTheSameNameGetTwoFiles)
    {
        // Twenty rounds, each with its own name, give the race between the two threads more
        // chances to show itself.
        for (int round = 0; round < 20; ++round) {
            auto target = (downloads() / ("report" + std::to_string(round) + ".pdf")).string();
            Result<std::string> first, second;
            // An ASSERT inside the lambda returns only from the lambda, leaving that result unset,
            // which the check after the joins then catches.
            auto save = [&](Result<std::string>& saved, std::string_view text) {
                auto download = PrivateDownload::create(downloads());
                ASSERT_TRUE(download);
                ASSERT_TRUE(
                    download->write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
                saved = download->hand_over(target);
            };
            std::thread a([&] { save(first, "first"); });
            std::thread b([&] { save(second, "second"); });
            a.join();
            b.join();
            ASSERT_TRUE(first && second);
            auto renamed = (downloads() / ("report" + std::to_string(round) + "-1.pdf")).string();
            // Compared as sets, since which thread wins the plain name is not fixed.
            EXPECT_EQ((std::set<std::string> { *first, *second }), (std::set<std::string> { target, renamed }));
            EXPECT_EQ(testing::read_text_file(*first), "first");
            EXPECT_EQ(testing::read_text_file(*second), "second");
        }
    }

    TEST_F(PrivateDownloads, AFailedWriteStillHandsOverWhatWasWritten)
    {
        const std::vector<std::uint8_t> bytes(64 << 10, 'w');
        constexpr rlim_t room = 16 << 10;
        auto download = PrivateDownload::create(downloads());
        ASSERT_TRUE(download);
        Result<> written;
        {
            testing::FileSizeLimit full_disk(room);
            // The write stops at the 16 KiB limit and reports the error, but what was written
            // stays in the private file.
            written = download->write(bytes);
        }
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, "File too large (os error 27)");
        auto moved = download->hand_over((downloads() / "partial.bin").string());
        ASSERT_TRUE(moved) << moved.error().message;
        // The hand-over works on whatever the file holds, here exactly room bytes of 'w'.
        EXPECT_EQ(testing::read_text_file(*moved), std::string(room, 'w'));
    }

    TEST_F(PrivateDownloads, ADownloadDroppedBeforeItsHandOverLeavesNothing)
    {
        auto folder = download_staging_folder(downloads());
        ASSERT_TRUE(folder);
        auto before = testing::names_in(*folder);
        {
            auto download = PrivateDownload::create(downloads());
            ASSERT_TRUE(download);
            // After the move there are two objects but still only one private file, and it is gone
            // once both have been destroyed.
            auto moved_once = std::move(*download);
            EXPECT_EQ(testing::names_in(*folder).size(), before.size() + 1);
        }
        EXPECT_EQ(testing::names_in(*folder), before);
        // Dropping before the hand-over puts nothing in the download folder either.
        EXPECT_TRUE(testing::names_in(downloads()).empty());
    }

    // A file standing where the data directory goes leaves no room for the private folder there: a
    // fallback takes its place, the one on the download folder's file system first, its missing
    // folders made private; with none that can be made, the data directory's failure is reported.
    TEST(StagingFolder, AFallbackOnTheDownloadFoldersFileSystemStandsInForTheDataDirectory)
    {
        testing::ScratchFolder root;
        OtherFileSystem shm(root.path());
        // A plain file named "data" makes it impossible to create any folder beneath it.
        testing::write_text_file(root.path() / "data", "a file, not a folder");
        auto downloads = root.path() / "Downloads";
        fs::create_directory(downloads);
        auto cache = root.path() / "cache" / "Moxvale" / ".downloads-in-progress";
        std::vector<fs::path> fallbacks { cache };
        if (!shm.path().empty())
            fallbacks.insert(fallbacks.begin(), shm.path() / "runtime" / "staging");

        set_download_staging_folder(root.path() / "data" / ".downloads-in-progress", fallbacks);
        auto own = download_staging_folder(downloads);
        ASSERT_TRUE(own) << own.error().message;
        // The chosen folder is the fallback with this process's id appended.
        EXPECT_EQ(*own, cache / std::to_string(::getpid()));
        for (const auto& made : { root.path() / "cache", root.path() / "cache" / "Moxvale", cache, *own })
            EXPECT_EQ(permissions_of(made), fs::perms::owner_all) << made;
        if (!shm.path().empty()) {
            // The fallback that was passed over is not created at all.
            EXPECT_FALSE(fs::exists(shm.path() / "runtime"));
            auto shm_downloads = shm.path() / "Downloads";
            fs::create_directory(shm_downloads);
            // With the download folder itself on /dev/shm, the fallback there is chosen instead.
            auto beside = download_staging_folder(shm_downloads);
            ASSERT_TRUE(beside) << beside.error().message;
            EXPECT_EQ(*beside, shm.path() / "runtime" / "staging" / std::to_string(::getpid()));
        }

        // No fallbacks, and a single one that lies under the blocking file, both fail; the error
        // reported is the data directory's error 20, not the fallback's.
        for (const auto& unusable : { std::vector<fs::path> {}, { root.path() / "data" / "fallback" } }) {
            set_download_staging_folder(root.path() / "data" / ".downloads-in-progress", unusable);
            auto refused = download_staging_folder(downloads);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().message, "Not a directory (os error 20)");
        }
    }

    TEST(StagingFolder, IsMadePrivateAndRefusedWhenNotAFolderOfTheUsers)
    {
        testing::ScratchFolder root;
        auto folder = root.path() / "staging";

        set_download_staging_folder(folder);
        auto own = download_staging_folder(root.path());
        ASSERT_TRUE(own) << own.error().message;
        EXPECT_EQ(*own, folder / std::to_string(::getpid()));
        EXPECT_EQ(permissions_of(folder), fs::perms::owner_all);
        EXPECT_EQ(permissions_of(*own), fs::perms::owner_all);

        // The permissions are loosened by hand to show that the next call tightens them back to
        // owner only.
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
        fs::permissions(*own, fs::perms::owner_all | fs::perms::others_read);
        ASSERT_TRUE(download_staging_folder(root.path()));
        EXPECT_EQ(permissions_of(folder), fs::perms::owner_all);
        EXPECT_EQ(permissions_of(*own), fs::perms::owner_all);

        auto subfolder = create_staged_subfolder(*own);
        ASSERT_TRUE(subfolder);
        EXPECT_EQ(permissions_of(*subfolder), fs::perms::owner_all);
        // The subfolder is made inside the process's own folder, with the same owner-only
        // permissions.
        EXPECT_EQ(subfolder->parent_path(), *own);

        auto elsewhere = root.path() / "elsewhere";
        fs::create_directory(elsewhere);
        auto link = root.path() / "linked";
        fs::create_directory_symlink(elsewhere, link);
        // A link as the staging root is refused by name, even though it points to a real folder.
        set_download_staging_folder(link);
        auto refused = download_staging_folder(root.path());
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
        auto fallback = root.path() / "fallback";
        set_download_staging_folder(folder, { fallback });
        auto own = download_staging_folder(root.path());
        ASSERT_TRUE(own);
        testing::write_text_file(*own / "mine", "in progress");

        // The child exits at once and waitpid reaps it, so its id belongs to no running process.
        pid_t ended = ::fork();
        if (ended == 0)
            ::_exit(0);
        ASSERT_GT(ended, 0);
        ::waitpid(ended, nullptr, 0);
        auto abandoned = folder / std::to_string(ended);
        fs::create_directories(abandoned / "web-1");
        testing::write_text_file(abandoned / "web-1" / "part.bin", "cut");
        // The parent of the test process is still running, so its folder must survive.
        auto running = folder / std::to_string(::getppid());
        fs::create_directory(running);
        // A name that is not a process id is not treated as any program's folder and is left
        // alone.
        fs::create_directory(folder / "notes");
        // One that ended while its data directory could not hold the private folder.
        auto abandoned_elsewhere = fallback / std::to_string(ended);
        fs::create_directories(abandoned_elsewhere);
        testing::write_text_file(abandoned_elsewhere / "download-1", "cut");

        // Runs over the main staging folder and every recorded fallback, judging each numbered
        // folder by whether that process still runs.
        remove_abandoned_staged_downloads();

        EXPECT_FALSE(fs::exists(abandoned));
        EXPECT_FALSE(fs::exists(abandoned_elsewhere));
        EXPECT_TRUE(fs::exists(running));
        EXPECT_TRUE(fs::exists(folder / "notes"));
        EXPECT_EQ(testing::read_text_file(*own / "mine"), "in progress");
    }

}
}
