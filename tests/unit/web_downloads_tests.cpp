#include "app/web_downloads.hpp"

#include "fakes/scratch.hpp"
#include "util/staged_download.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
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

    TEST_F(WebViewDownloads, ALinkInPlaceOfThePrivateFolderIsRefusedNotFollowed)
    {
        fs::create_directory(home.path() / "elsewhere");
        fs::create_directory_symlink(home.path() / "elsewhere", staging());
        EXPECT_FALSE(downloads_of_the_program.destination("a.txt"));
        EXPECT_TRUE(fs::is_empty(home.path() / "elsewhere"));
    }

}
}
