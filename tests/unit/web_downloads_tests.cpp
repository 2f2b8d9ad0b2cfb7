#include "app/web_downloads.hpp"

#include "fakes/scratch.hpp"
#include "util/staged_download.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace moxvale {
namespace {

    namespace fs = std::filesystem;

    // Waits up to ten seconds for the hand-over that runs on a worker.
    template <typename Predicate> bool eventually(Predicate done)
    {
        for (int tries = 0; tries < 1000 && !done(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }

    // A home with a download folder and the program's private folder, for a user with no XDG settings.
    class WebViewDownloads : public ::testing::Test {
    protected:
        void SetUp() override
        {
            fs::create_directory(downloads());
            // The data directory exists by the time a window is up; the private folder in it need not.
            fs::create_directory(home.path() / "data");
            set_download_staging_folder(staging());
        }

        fs::path downloads() const { return home.path() / "Downloads"; }
        fs::path staging() const { return home.path() / "data" / ".downloads-in-progress"; }
        // This process's own folder inside the private one.
        fs::path own_staging() const { return staging() / std::to_string(::getpid()); }

        // What the web view does with a destination: its working file, then the finished file.
        fs::path written(std::string_view suggested_name, std::string_view body)
        {
            auto destination = downloads_of_the_program.destination(suggested_name);
            EXPECT_TRUE(destination) << destination.error().message;
            testing::write_text_file(destination->string() + ".wkdownload", body);
            fs::rename(destination->string() + ".wkdownload", *destination);
            return *destination;
        }

        testing::ScratchFolder home;
        testing::ScopedEnv home_variable { "HOME", home.path().string() };
        testing::ScopedEnv config_home { "XDG_CONFIG_HOME", std::nullopt };
        shell::WebDownloads downloads_of_the_program = web_view_downloads();
    };

    TEST_F(WebViewDownloads, EachDestinationIsTheFinalComponentInANewPrivateFolder)
    {
        struct Case {
            std::string_view suggested;
            std::string_view name;
        };
        for (auto [suggested, name] : { Case { "invoice.pdf", "invoice.pdf" }, Case { "../../x.txt", "x.txt" },
                 Case { "C:\\Users\\a\\b.png", "b.png" }, Case { "..", "download" }, Case { "", "download" },
                 Case { "invoice.pdf", "invoice.pdf" } }) {
            auto destination = downloads_of_the_program.destination(suggested);
            ASSERT_TRUE(destination) << destination.error().message;
            EXPECT_EQ(destination->filename(), name) << suggested;
            EXPECT_EQ(destination->parent_path().parent_path(), own_staging()) << suggested;
            EXPECT_TRUE(fs::is_empty(destination->parent_path())) << suggested;
            EXPECT_EQ(fs::symlink_status(destination->parent_path()).permissions(), fs::perms::owner_all);
        }
        // Six downloads, six folders: two of the same name never share one.
        EXPECT_EQ(testing::names_in(own_staging()).size(), 6u);
        EXPECT_TRUE(testing::names_in(downloads()).empty());
    }

    TEST_F(WebViewDownloads, AFinishedFileMovesToAFreeNameAndItsFolderGoes)
    {
        testing::write_text_file(downloads() / "report.pdf", "mine");
        fs::create_symlink(home.path() / "victim", downloads() / "report-1.pdf");
        auto path = written("report.pdf", "theirs");
        downloads_of_the_program.completed(path);
        ASSERT_TRUE(eventually([&] { return testing::names_in(own_staging()).empty(); }));
        EXPECT_EQ(
            testing::names_in(downloads()), (std::set<std::string> { "report.pdf", "report-1.pdf", "report-2.pdf" }));
        EXPECT_EQ(testing::read_text_file(downloads() / "report.pdf"), "mine");
        EXPECT_EQ(testing::read_text_file(downloads() / "report-2.pdf"), "theirs");
        EXPECT_FALSE(fs::exists(home.path() / "victim"));
    }

    TEST_F(WebViewDownloads, AFailedDownloadLeavesNothingAnywhere)
    {
        auto destination = downloads_of_the_program.destination("part.bin");
        ASSERT_TRUE(destination);
        testing::write_text_file(destination->string() + ".wkdownload", "half");
        downloads_of_the_program.failed(*destination);
        EXPECT_TRUE(testing::names_in(own_staging()).empty());
        EXPECT_TRUE(testing::names_in(downloads()).empty());
    }

    TEST_F(WebViewDownloads, AFileWhoseDownloadFolderWentIsDroppedWithItsFolder)
    {
        auto path = written("late.txt", "late");
        fs::remove(downloads());
        downloads_of_the_program.completed(path);
        ASSERT_TRUE(eventually([&] { return testing::names_in(own_staging()).empty(); }));
        EXPECT_FALSE(fs::exists(downloads()));
    }

    // The web view writes "<destination>.wkdownload" first, so the private name leaves room for that
    // ending; the download folder still gets the whole name where it fits, cut to fit where not.
    TEST_F(WebViewDownloads, NamesThatDoNotFitAreCutToFitBothFolders)
    {
        const std::string fits = std::string(251, 'f') + ".pdf";
        const std::string too_long = std::string(300, 'l') + ".pdf";
        testing::write_text_file(downloads() / fits, "mine");
        for (const auto& name : { fits, too_long }) {
            auto destination = downloads_of_the_program.destination(name);
            ASSERT_TRUE(destination) << destination.error().message;
            EXPECT_LE(destination->filename().string().size() + std::string_view(".wkdownload").size(), 255u);
            EXPECT_TRUE(destination->filename().string().ends_with(".pdf"));
            testing::write_text_file(destination->string() + ".wkdownload", name.substr(0, 1));
            fs::rename(destination->string() + ".wkdownload", *destination);
            downloads_of_the_program.completed(*destination);
        }
        ASSERT_TRUE(eventually([&] { return testing::names_in(own_staging()).empty(); }));
        EXPECT_EQ(testing::names_in(downloads()),
            (std::set<std::string> { fits, std::string(249, 'f') + "-1.pdf", std::string(251, 'l') + ".pdf" }));
        EXPECT_EQ(testing::read_text_file(downloads() / (std::string(249, 'f') + "-1.pdf")), "f");
        EXPECT_EQ(testing::read_text_file(downloads() / (std::string(251, 'l') + ".pdf")), "l");
    }

    // The private folder on another file system than the download folder makes the hand-over a copy;
    // one that fails part way (the disk full) leaves nothing in the download folder.
    TEST_F(WebViewDownloads, ACopyThatFailsLeavesNothing)
    {
        struct stat shm {
        }, here {};
        char pattern[] = "/dev/shm/moxvale-test-XXXXXX";
        if (::stat("/dev/shm", &shm) != 0 || ::stat(home.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev
            || !::mkdtemp(pattern))
            GTEST_SKIP() << "no second file system to copy across";
        fs::path shm_staging(pattern);
        set_download_staging_folder(shm_staging);
        auto path = written("big.bin", std::string(64 << 10, 'b'));
        {
            testing::FileSizeLimit full_disk(16 << 10);
            downloads_of_the_program.completed(path);
            EXPECT_TRUE(
                eventually([&] { return testing::names_in(shm_staging / std::to_string(::getpid())).empty(); }));
        }
        EXPECT_TRUE(testing::names_in(downloads()).empty());
        fs::remove_all(shm_staging);
    }

    TEST_F(WebViewDownloads, ALinkInPlaceOfThePrivateFolderIsRefusedNotFollowed)
    {
        fs::create_directory(home.path() / "elsewhere");
        fs::create_directory_symlink(home.path() / "elsewhere", staging());
        EXPECT_FALSE(downloads_of_the_program.destination("a.txt"));
        EXPECT_TRUE(fs::is_empty(home.path() / "elsewhere"));
    }

}
}
