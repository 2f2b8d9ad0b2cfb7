/*
 * Tests how the home, data-home and download folders are worked out from a UserEnvironment, and
 * how current_user_environment fills one in from the running process. A parameterised suite passes
 * each EnvironmentCase through home_folder, data_home_folder and download_folder, and compares the
 * results as optional strings. A fixture writes user-dirs.dirs files into a scratch folder to
 * check which config folder download_folder reads and how "$HOME" in the file expands. The last
 * test changes environment variables through ScopedEnv and checks when the password entry is read.
 */
#include "shell/user_folders.hpp"

#include "fakes/scratch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace moxvale::shell {
namespace {

    // One environment and the folders expected from it; none where the look-up fails.
    struct EnvironmentCase {
        // Printed for a failing case and used by the suite's name generator as the instance
        // suffix, so it must stay a valid gtest name such as "home_only".
        std::string_view name;
        // Filled in order home, XDG_DATA_HOME, XDG_CONFIG_HOME, password-entry home; {} is unset,
        // while "" is set but empty, and the cases treat the two differently.
        UserEnvironment environment;
        std::optional<std::string_view> home;
        std::optional<std::string_view> data_home;
        std::optional<std::string_view> downloads;
    };

    // gtest calls this to show a failing parameter, so the report shows the case name instead of a
    // byte dump of the struct.
    void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

    // A failed Result and an expected nullopt both become nullopt, so one EXPECT_EQ checks
    // success, failure and the path together; the error itself is never compared.
    std::optional<std::string> text(const Result<std::filesystem::path>& folder)
    {
        return folder ? std::optional<std::string>(folder->string()) : std::nullopt;
    }

    std::optional<std::string> text(std::optional<std::string_view> expected)
    {
        return expected ? std::optional<std::string>(*expected) : std::nullopt;
    }

    class UserFolders : public ::testing::TestWithParam<EnvironmentCase> { };

    // The homes named here do not exist, so no user-dirs.dirs is found under them.
    TEST_P(UserFolders, HomeDataHomeAndDownloadsFromTheEnvironment)
    {
        const auto& c = GetParam();
        EXPECT_EQ(text(home_folder(c.environment)), text(c.home));
        EXPECT_EQ(text(data_home_folder(c.environment)), text(c.data_home));
        EXPECT_EQ(text(download_folder(c.environment)), text(c.downloads));
    }

    // The cases pin the rules: a non-empty HOME beats the password entry, an empty HOME falls back
    // to it, and empty in both means every look-up fails; an absolute data home is used even with
    // no home, while a relative, "./" or empty one falls back to "<home>/.local/share".
    INSTANTIATE_TEST_SUITE_P(Environments, UserFolders,
        ::testing::Values(
            EnvironmentCase { "home_only", { "/nx/u", {}, {}, {} }, "/nx/u", "/nx/u/.local/share", "/nx/u/Downloads" },
            EnvironmentCase { "home_beats_password_entry", { "/nx/u", {}, {}, "/nx/pw" }, "/nx/u", "/nx/u/.local/share",
                "/nx/u/Downloads" },
            EnvironmentCase {
                "no_home_variable", { {}, {}, {}, "/nx/pw" }, "/nx/pw", "/nx/pw/.local/share", "/nx/pw/Downloads" },
            EnvironmentCase {
                "empty_home_variable", { "", {}, {}, "/nx/pw" }, "/nx/pw", "/nx/pw/.local/share", "/nx/pw/Downloads" },
            EnvironmentCase { "no_home_at_all", { {}, {}, {}, {} }, {}, {}, {} },
            EnvironmentCase { "empty_home_and_password_entry", { "", {}, {}, "" }, {}, {}, {} },
            EnvironmentCase {
                "absolute_data_home", { "/nx/u", "/nx/data", {}, {} }, "/nx/u", "/nx/data", "/nx/u/Downloads" },
            EnvironmentCase { "data_home_without_any_home", { {}, "/nx/data", {}, {} }, {}, "/nx/data", {} },
            EnvironmentCase { "relative_data_home_ignored", { "/nx/u", "data", {}, {} }, "/nx/u", "/nx/u/.local/share",
                "/nx/u/Downloads" },
            EnvironmentCase { "dot_relative_data_home_ignored", { "/nx/u", "./share", {}, {} }, "/nx/u",
                "/nx/u/.local/share", "/nx/u/Downloads" },
            EnvironmentCase {
                "empty_data_home_ignored", { "/nx/u", "", {}, {} }, "/nx/u", "/nx/u/.local/share", "/nx/u/Downloads" },
            EnvironmentCase { "relative_data_home_and_no_home", { {}, "data", {}, {} }, {}, {}, {} }),
        [](const auto& info) { return std::string(info.param.name); });

    // user-dirs.dirs files placed under a scratch folder; "~" in an expected folder stands for the
    // home folder, "@" for the scratch folder.
    class DownloadsFromUserDirs : public ::testing::Test {
    protected:
        std::string root() const { return m_root.path().string(); }

        // create_directories also makes missing parents, such as "<root>/home" for
        // "<root>/home/.config", so callers need no set-up.
        void write_user_dirs(const std::string& config_folder, std::string_view text)
        {
            std::filesystem::create_directories(config_folder);
            testing::write_text_file(std::filesystem::path(config_folder) / "user-dirs.dirs", text);
        }

        testing::ScratchFolder m_root;
    };

    // Each of the three files names a different folder, so the result shows which file was read:
    // XDG_CONFIG_HOME when absolute, otherwise "<home>/.config", with "$HOME" expanded to
    // whichever home was found.
    TEST_F(DownloadsFromUserDirs, ConfigFolderFromTheEnvironmentOrTheHome)
    {
        write_user_dirs(root() + "/config", "XDG_DOWNLOAD_DIR=\"$HOME/FromConfig\"\n");
        write_user_dirs(root() + "/home/.config", "XDG_DOWNLOAD_DIR=\"$HOME/FromHome\"\n");
        write_user_dirs(root() + "/pw/.config", "XDG_DOWNLOAD_DIR=\"$HOME/FromPassword\"\n");

        struct Case {
            UserEnvironment environment;
            std::optional<std::string> downloads;
        };
        // For example, no HOME, config "<root>/config" and password home "<root>/pw" reads the
        // config file and expands to "<root>/pw/FromConfig".
        const Case cases[] = {
            { { root() + "/home", {}, root() + "/config", {} }, root() + "/home/FromConfig" },
            { { root() + "/home", {}, {}, {} }, root() + "/home/FromHome" },
            // A relative or empty XDG_CONFIG_HOME is ignored like a relative XDG_DATA_HOME.
            { { root() + "/home", {}, "config", {} }, root() + "/home/FromHome" },
            { { root() + "/home", {}, "", {} }, root() + "/home/FromHome" },
            // $HOME in the file is the home folder found, also when it came from the password entry.
            { { {}, {}, {}, root() + "/pw" }, root() + "/pw/FromPassword" },
            { { {}, {}, root() + "/config", root() + "/pw" }, root() + "/pw/FromConfig" },
            // Without any home a $HOME line names nothing.
            { { {}, {}, root() + "/config", {} }, std::nullopt },
        };
        for (const auto& c : cases) {
            // The cases have no names, so the trace labels a failure by its HOME and config
            // folder.
            SCOPED_TRACE(c.environment.home.value_or("(no HOME)") + " config "
                + c.environment.xdg_config_home.value_or("(none)"));
            EXPECT_EQ(text(download_folder(c.environment)), c.downloads);
        }
    }

    TEST_F(DownloadsFromUserDirs, AbsoluteFolderNeedsNoHome)
    {
        write_user_dirs(root() + "/config", "XDG_DOWNLOAD_DIR=\"/srv/files/\"\n");
        // The file's trailing slash does not survive: "/srv/files/" comes back as "/srv/files".
        EXPECT_EQ(text(download_folder({ {}, {}, root() + "/config", {} })), "/srv/files");
    }

    TEST(CurrentUserEnvironment, ReadsThePasswordEntryOnlyWithoutHome)
    {
        testing::ScopedEnv data("XDG_DATA_HOME", "/nx/data");
        // With nullopt the variable is unset, which is why xdg_config_home is expected empty
        // below.
        testing::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
        {
            // Kept in its own block so this HOME setting is gone before the loop sets HOME again.
            testing::ScopedEnv home("HOME", "/nx/u");
            auto environment = current_user_environment();
            EXPECT_EQ(environment.home, "/nx/u");
            EXPECT_EQ(environment.xdg_data_home, "/nx/data");
            EXPECT_EQ(environment.xdg_config_home, std::nullopt);
            // With a usable HOME the password entry is not read, so password_home stays empty.
            EXPECT_EQ(environment.password_home, std::nullopt);
        }
        passwd* entry = getpwuid(getuid());
        // The loop compares against the real entry, so without one the test stops here.
        ASSERT_TRUE(entry && entry->pw_dir && *entry->pw_dir) << "the test user needs a password entry";
        // Covers HOME unset and HOME empty; both keep home as given, fill password_home, and
        // home_folder then takes the password home.
        for (std::optional<std::string> value : { std::optional<std::string>(), std::optional<std::string>("") }) {
            testing::ScopedEnv home("HOME", value);
            auto environment = current_user_environment();
            EXPECT_EQ(environment.home, value);
            EXPECT_EQ(environment.password_home, std::string(entry->pw_dir));
            EXPECT_EQ(text(home_folder(environment)), std::string(entry->pw_dir));
        }
    }

}
}
