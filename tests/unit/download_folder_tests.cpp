/*
 * Tests two download helpers that the tests drive only through their results. download_file_name
 * cuts an offered name down to its last path component and falls back to "download" when nothing
 * usable is left. download_folder finds the download folder from XDG_DOWNLOAD_DIR in
 * user-dirs.dirs, read from XDG_CONFIG_HOME or else HOME/.config, and uses HOME/Downloads
 * otherwise. Each folder case points HOME and XDG_CONFIG_HOME at scratch folders and writes its
 * own file before the lookup runs.
 */
#include "util/download_folder.hpp"

#include "fakes/scratch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace moxvale {
namespace {

    // One offered name and the name it must be saved under.
    struct FileNameCase {
        std::string_view filename;
        std::string_view saved_as;
    };

    // Lets gtest label a failing parameter as "input -> expected" instead of dumping the struct's
    // bytes.
    void PrintTo(const FileNameCase& c, std::ostream* out) { *out << c.filename << " -> " << c.saved_as; }

    class DownloadFileName : public ::testing::TestWithParam<FileNameCase> { };

    TEST_P(DownloadFileName, KeepsOnlyTheFinalComponent)
    {
        EXPECT_EQ(download_file_name(GetParam().filename), GetParam().saved_as);
    }

    // Both '/' and '\\' count as separators, so "dir/..\\z.txt" gives "z.txt". A colon strips only
    // a one-letter drive, so "a:b" gives "b" while "ab:c" stays whole. Spaces inside the name are
    // kept.
    INSTANTIATE_TEST_SUITE_P(Names, DownloadFileName,
        ::testing::Values(FileNameCase { "report.pdf", "report.pdf" }, FileNameCase { "README", "README" },
            FileNameCase { "../../x.txt", "x.txt" }, FileNameCase { "sub/a.png", "a.png" },
            FileNameCase { "/etc/passwd", "passwd" }, FileNameCase { "a\\b\\c.txt", "c.txt" },
            FileNameCase { "C:\\x\\y.txt", "y.txt" }, FileNameCase { "C:y.txt", "y.txt" },
            FileNameCase { "dir/..\\z.txt", "z.txt" }, FileNameCase { "a:b", "b" }, FileNameCase { "ab:c", "ab:c" },
            FileNameCase { " spaced name .txt", " spaced name .txt" }));

    // A final component that is empty, ".", "..", or a bare drive such as "C:" leaves no name, so
    // each of these becomes "download".
    INSTANTIATE_TEST_SUITE_P(NamesOfNoFile, DownloadFileName,
        ::testing::Values(FileNameCase { "", "download" }, FileNameCase { "/", "download" },
            FileNameCase { "\\\\", "download" }, FileNameCase { ".", "download" }, FileNameCase { "..", "download" },
            FileNameCase { "a/..", "download" }, FileNameCase { "C:", "download" },
            FileNameCase { "C:\\", "download" }));

    // user-dirs.dirs text and the folder expected, "~" standing for the home folder.
    struct UserDirsCase {
        // nullopt writes no user-dirs.dirs at all, while "" writes an empty one, and both must
        // give ~/Downloads.
        std::optional<std::string_view> user_dirs;
        std::string_view folder;
    };

    void PrintTo(const UserDirsCase& c, std::ostream* out)
    {
        *out << (c.user_dirs ? ::testing::PrintToString(std::string(*c.user_dirs)) : "no file");
    }

    // Each case gets new scratch folders with unpredictable paths, which is why expected folders
    // are written with "~".
    class DownloadFolder : public ::testing::TestWithParam<UserDirsCase> {
    protected:
        std::string home_text() const { return home.path().string(); }

        testing::ScratchFolder home;
        testing::ScratchFolder config;
    };

    TEST_P(DownloadFolder, ReadsXdgDownloadDirWithAFallbackToDownloads)
    {
        // Both variables name scratch folders, so the lookup can only read the file this case
        // writes.
        testing::ScopedEnv home_env("HOME", home_text());
        testing::ScopedEnv config_env("XDG_CONFIG_HOME", config.path().string());
        if (GetParam().user_dirs)
            testing::write_text_file(config.path() / "user-dirs.dirs", *GetParam().user_dirs);
        std::string expected(GetParam().folder);
        // "~/Dl" becomes the home path plus "/Dl", and a lone "~" becomes the home path itself.
        if (expected.starts_with('~'))
            expected = home_text() + expected.substr(1);
        auto folder = download_folder();
        ASSERT_TRUE(folder) << folder.error().message;
        EXPECT_EQ(folder->string(), expected);
    }

    // A trailing slash is dropped ("/srv/files/" gives "/srv/files"), and spaces around the key
    // and '=' are allowed. The last assignment wins. Commented, relative, unquoted, unterminated
    // or misnamed entries all fall back to ~/Downloads.
    INSTANTIATE_TEST_SUITE_P(UserDirs, DownloadFolder,
        ::testing::Values(UserDirsCase { std::nullopt, "~/Downloads" }, UserDirsCase { "", "~/Downloads" },
            UserDirsCase { "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n", "~/Dl" },
            UserDirsCase { "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Down loads\"\n",
                "~/Down loads" },
            UserDirsCase { "XDG_DOWNLOAD_DIR=\"/srv/files/\"", "/srv/files" },
            UserDirsCase { "  XDG_DOWNLOAD_DIR = \"$HOME/Spaced\"", "~/Spaced" },
            UserDirsCase { "XDG_DOWNLOAD_DIR=\"$HOME\"", "~" },
            UserDirsCase { "XDG_DOWNLOAD_DIR=\"$HOME/First\"\nXDG_DOWNLOAD_DIR=\"$HOME/Second\"", "~/Second" },
            UserDirsCase { "# XDG_DOWNLOAD_DIR=\"/commented\"", "~/Downloads" },
            UserDirsCase { "XDG_DOWNLOAD_DIR=\"relative/dir\"", "~/Downloads" },
            UserDirsCase { "XDG_DOWNLOAD_DIR=$HOME/unquoted", "~/Downloads" },
            UserDirsCase { "XDG_DOWNLOAD_DIR=\"$HOME/unterminated", "~/Downloads" },
            UserDirsCase { "XDG_DOWNLOAD_DIRECTORY=\"/other\"", "~/Downloads" }));

    TEST(DownloadFolderLookUp, WithoutXdgConfigHomeReadsTheHomeConfigFolder)
    {
        testing::ScratchFolder home;
        std::filesystem::create_directory(home.path() / ".config");
        testing::write_text_file(home.path() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Saved\"\n");
        testing::ScopedEnv home_env("HOME", home.path().string());
        // Set to empty rather than unset, and an empty value must still send the lookup to
        // HOME/.config.
        testing::ScopedEnv config_env("XDG_CONFIG_HOME", "");
        auto folder = download_folder();
        ASSERT_TRUE(folder) << folder.error().message;
        EXPECT_EQ(*folder, home.path() / "Saved");
    }

}
}
