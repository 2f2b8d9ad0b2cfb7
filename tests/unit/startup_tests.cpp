/*
 * Tests start-up helpers that find the per-user data folder and read the built-in configuration
 * texts. prepare_data_directory takes XDG_DATA_HOME when it is absolute and nonempty, otherwise
 * HOME/.local/share, appends the product name and creates whatever is missing with owner-only
 * permissions; shell::placement_folder uses the same base. ensure_data_directory turns a failure
 * into an exit with the message. load_configs reads the app text first and then the shell text,
 * reporting the first parse error. The fixture points both environment variables into a temporary
 * folder and restores them after each test.
 */
#include "util/startup.hpp"

#include "shell/placement_file.hpp"

#include <cstdlib>
#include <embedded/app_config.hpp>
#include <embedded/shell_config.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace moxvale;
namespace fs = std::filesystem;

// Runs each test in a fresh folder with HOME and XDG_DATA_HOME under its control, and puts both
// variables back afterwards.
class StartUp : public testing::Test {
protected:
    // The previous values are saved before being overwritten; nullopt marks a variable that was
    // unset, so TearDown unsets it again instead of setting it to empty.
    void SetUp() override
    {
        for (const char* name : { "HOME", "XDG_DATA_HOME" }) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        char pattern[] = "/tmp/moxvale-startup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        set("XDG_DATA_HOME", (m_root / "data").string());
        set("HOME", (m_root / "home").string());
        // Only the data folder is created; the home folder does not exist unless a test makes it.
        fs::create_directories(m_root / "data");
    }

    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ignored;
        // Errors are ignored so that a failure to remove the folder cannot fail the test.
        fs::remove_all(m_root, ignored);
    }

    static void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

    // Builds a configuration with nothing set but the product name, which is all these helpers
    // read.
    static shell::ShellConfig named(std::optional<std::string> product_name)
    {
        shell::ShellConfig config;
        config.product_name = std::move(product_name);
        return config;
    }

    fs::path m_root;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(StartUp, DataDirectoryAndPlacementFolderShareTheUsersDataFolder)
{
    struct Case {
        std::optional<std::string> xdg_data_home;
        fs::path data_folder;
    };
    // Unset, empty and relative values all fall back to HOME/.local/share.
    const Case cases[] = {
        { (m_root / "data").string(), m_root / "data" },
        { std::nullopt, m_root / "home" / ".local" / "share" },
        { "", m_root / "home" / ".local" / "share" },
        // Relative values are ignored: they would name a folder under wherever the program started.
        { "data", m_root / "home" / ".local" / "share" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg_data_home.value_or("(no XDG_DATA_HOME)"));
        if (c.xdg_data_home)
            set("XDG_DATA_HOME", *c.xdg_data_home);
        else
            unsetenv("XDG_DATA_HOME");
        auto path = prepare_data_directory(named("Moxvale"));
        ASSERT_TRUE(path.has_value()) << path.error().message;
        EXPECT_EQ(*path, c.data_folder / "Moxvale");
        // The placement folder sits in the same base folder, under its own name.
        EXPECT_EQ(shell::placement_folder("com.vexa.411dda").value(), c.data_folder / "com.vexa.411dda");
    }
}

TEST_F(StartUp, DataDirectoryIsMadeOnceAndLeftAlone)
{
    fs::path expected = m_root / "data" / "Moxvale";
    auto first = prepare_data_directory(named("Moxvale"));
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(*first, expected);
    EXPECT_TRUE(fs::is_directory(expected));

    // A file written between the two calls is still there afterwards, so the second call finds the
    // folder and leaves it as it is.
    std::ofstream(expected / "kept") << "profile";
    auto second = prepare_data_directory(named("Moxvale"));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, expected);
    EXPECT_TRUE(fs::exists(expected / "kept"));
}

TEST_F(StartUp, AnythingAtThePathCountsAsPresent)
{
    fs::path file = m_root / "data" / "Moxvale";
    // A regular file at the path is returned as success and is not replaced.
    std::ofstream(file) << "not a folder";
    auto path = prepare_data_directory(named("Moxvale"));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, file);
    EXPECT_TRUE(fs::is_regular_file(file));

    // A link is followed: one to a folder elsewhere is that folder.
    fs::create_directory(m_root / "elsewhere");
    fs::create_directory_symlink(m_root / "elsewhere", m_root / "data" / "Linked");
    EXPECT_TRUE(prepare_data_directory(named("Linked")).has_value());
}

TEST_F(StartUp, FreshAccountGetsTheMissingFoldersPrivately)
{
    // A fresh account: the home folder exists and holds nothing, not even ~/.local.
    unsetenv("XDG_DATA_HOME");
    fs::create_directory(m_root / "home");
    // A mask of 022 would leave new folders at 0755, so finding them at 0700 shows the code sets
    // the mode itself.
    auto old_mask = umask(022);
    auto path = prepare_data_directory(named("Moxvale"));
    umask(old_mask);
    ASSERT_TRUE(path.has_value()) << path.error().message;
    EXPECT_EQ(*path, m_root / "home" / ".local" / "share" / "Moxvale");
    for (const auto& made : { m_root / "home" / ".local", m_root / "home" / ".local" / "share", *path }) {
        EXPECT_TRUE(fs::is_directory(made)) << made;
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
    }
}

TEST_F(StartUp, CreationFailureNamesThePathOnly)
{
    struct Case {
        fs::path data_folder;
        fs::path reported;
    };
    // Cases: the base folder lies under a plain file, the base folder is the plain file, and the
    // target is a dangling link.
    std::ofstream(m_root / "plain-file") << "in the way";
    // A dangling link cannot be queried, and nothing can be made in its place.
    fs::create_directory_symlink(m_root / "gone", m_root / "data" / "Moxvale");
    const Case cases[] = {
        { m_root / "plain-file" / "share", m_root / "plain-file" / "share" / "Moxvale" },
        { m_root / "plain-file", m_root / "plain-file" / "Moxvale" },
        { m_root / "data", m_root / "data" / "Moxvale" },
    };
    for (const auto& c : cases) {
        set("XDG_DATA_HOME", c.data_folder.string());
        auto path = prepare_data_directory(named("Moxvale"));
        ASSERT_FALSE(path.has_value()) << c.data_folder;
        // The message names the full target path, including the product name.
        EXPECT_EQ(path.error().message, "Can't create dir " + c.reported.string());
    }
    // The dangling link's target is not created while the call tries to make the folder.
    EXPECT_FALSE(fs::exists(m_root / "gone"));
}

TEST_F(StartUp, MissingProductNameOrHome)
{
    auto unnamed = prepare_data_directory(named(std::nullopt));
    ASSERT_FALSE(unnamed.has_value());
    // A missing product name is reported before anything is created in the data folder.
    EXPECT_EQ(unnamed.error().message, "missing value: product name");
    EXPECT_TRUE(fs::is_empty(m_root / "data"));
}

TEST_F(StartUp, NoRoamingFolderWithoutAnyHome)
{
    // Only a user without a password entry has no home at all; root can become one in a child.
    constexpr uid_t stranger = 54321;
    // Only root can switch to another user id, and that id must have no password entry so that no
    // home folder can be found.
    if (getuid() != 0 || getpwuid(stranger) != nullptr)
        GTEST_SKIP() << "needs root and a free user id";
    // EXPECT_EXIT runs the block in a child process, so setuid does not affect the test runner;
    // exit code 2 marks a failed setuid, separate from a wrong result.
    EXPECT_EXIT(
        {
            unsetenv("XDG_DATA_HOME");
            unsetenv("HOME");
            if (setuid(stranger) != 0)
                std::_Exit(2);
            auto path = prepare_data_directory(named("Moxvale"));
            std::_Exit(!path && path.error().message == "Failed to get data dirname" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(StartUp, EnsureStopsWithTheMessage)
{
    std::ofstream(m_root / "plain-file") << "in the way";
    set("XDG_DATA_HOME", (m_root / "plain-file").string());
    // The pattern is anchored at both ends, so stderr must hold exactly the message and one
    // newline.
    std::string expected = "^Can't create dir " + (m_root / "plain-file" / "Moxvale").string() + "\n$";
    EXPECT_EXIT(ensure_data_directory(named("Moxvale")), testing::ExitedWithCode(101), expected);
    set("XDG_DATA_HOME", (m_root / "data").string());
    // On success the same call returns the path instead of exiting.
    EXPECT_EQ(ensure_data_directory(named("Moxvale")), m_root / "data" / "Moxvale");
}

TEST(LoadConfigs, CompiledTextsRead)
{
    auto configs = load_configs(embedded::app_config, embedded::shell_config);
    ASSERT_TRUE(configs.has_value()) << configs.error().message;
    EXPECT_EQ(configs->first.windows.size(), 1u);
    EXPECT_EQ(configs->second.product_name, "Moxvale");
}

TEST(LoadConfigs, StopMessagesEndWithTheDebugForm)
{
    auto app = load_configs(R"({"windows":[{}]})", embedded::shell_config);
    ASSERT_FALSE(app.has_value());
    // Parse errors end with the parser's error in debug form, including line and column.
    EXPECT_EQ(app.error().message, "Failed to parse vexa config: Error(\"missing field `url`\", line: 1, column: 14)");

    // The app text is read first.
    auto both = load_configs("", "");
    ASSERT_FALSE(both.has_value());
    EXPECT_EQ(
        both.error().message, "Failed to parse vexa config: Error(\"EOF while parsing a value\", line: 1, column: 0)");

    auto shell = load_configs(embedded::app_config, "{\"package\":{\"version\":\"1\\x\"}}");
    ASSERT_FALSE(shell.has_value());
    EXPECT_EQ(shell.error().message, "Failed to parse shell config: Error(\"invalid escape\", line: 1, column: 26)");

    // The tab is a raw control character inside a JSON string, rejected at column 2.
    auto control = load_configs("\"\t\"", embedded::shell_config);
    ASSERT_FALSE(control.has_value());
    EXPECT_EQ(control.error().message,
        R"(Failed to parse vexa config: Error("control character (\\u0000-\\u001F) found while parsing a string", line: 1, column: 2))");
}

}
