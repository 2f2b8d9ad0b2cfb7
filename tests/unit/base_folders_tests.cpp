#include "base/leftovers.hpp"
#include "base/private_folder.hpp"

#include "fakes/scratch.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace moxvale {
namespace {

    namespace fs = std::filesystem;

    unsigned mode_of(const fs::path& path)
    {
        struct stat status { };
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    // The folders are made private whatever the process's mask lets through.
    class PrivateFolders : public ::testing::Test {
    protected:
        void SetUp() override { m_old_mask = ::umask(022); }
        void TearDown() override { ::umask(m_old_mask); }

        const fs::path& root() const { return m_root.path(); }

        testing::ScratchFolder m_root;
        mode_t m_old_mask { 0 };
    };

    TEST_F(PrivateFolders, EveryMissingFolderIsMadeWithMode0700)
    {
        for (auto existing : { ExistingFolder::Accept, ExistingFolder::MustBeOwn }) {
            SCOPED_TRACE(static_cast<int>(existing));
            testing::ScratchFolder scratch;
            ::chmod(scratch.path().c_str(), 0755);
            auto path = scratch.path() / ".local" / "share" / "Moxvale";
            EXPECT_TRUE(make_private_folder(path, existing));
            EXPECT_TRUE(fs::is_directory(path));
            for (const auto& made : { scratch.path() / ".local", scratch.path() / ".local" / "share", path })
                EXPECT_EQ(mode_of(made), 0700u) << made;
            // Folders above that were there are left as they were, and a second call changes nothing.
            EXPECT_EQ(mode_of(scratch.path()), 0755u);
            ::chmod((scratch.path() / ".local").c_str(), 0750);
            EXPECT_TRUE(make_private_folder(path, existing));
            EXPECT_EQ(mode_of(scratch.path() / ".local"), 0750u);
        }
    }

    // Links above the folder are followed either way (a home or a runtime folder may be a link); the
    // folder itself may be one only where the user's own folders are accepted.
    TEST_F(PrivateFolders, LinksAboveAreFollowed)
    {
        fs::create_directory(root() / "elsewhere");
        fs::create_directory_symlink(root() / "elsewhere", root() / "linked");
        EXPECT_TRUE(make_private_folder(root() / "linked" / "inner", ExistingFolder::MustBeOwn));
        EXPECT_TRUE(fs::is_directory(root() / "elsewhere" / "inner"));
        EXPECT_TRUE(make_private_folder(root() / "linked", ExistingFolder::Accept));
    }

    TEST_F(PrivateFolders, WhatStandsInTheWayFails)
    {
        testing::write_text_file(root() / "file", "x");
        fs::create_directory_symlink(root() / "gone", root() / "dangling");
        fs::create_directory(root() / "elsewhere");
        ::chmod((root() / "elsewhere").c_str(), 0755);
        fs::create_directory_symlink(root() / "elsewhere", root() / "linked");
        struct Case {
            fs::path path;
            ExistingFolder existing;
            // The system's error; 0 for a folder refused as not the user's own.
            int code;
        };
        const Case cases[] = {
            { root() / "file" / "share" / "Moxvale", ExistingFolder::Accept, ENOTDIR },
            { root() / "file" / "share" / "Moxvale", ExistingFolder::MustBeOwn, ENOTDIR },
            { root() / "file", ExistingFolder::Accept, ENOTDIR },
            { root() / "file", ExistingFolder::MustBeOwn, 0 },
            { root() / "dangling", ExistingFolder::Accept, EEXIST },
            { root() / "dangling", ExistingFolder::MustBeOwn, 0 },
            { root() / "dangling" / "inner", ExistingFolder::Accept, EEXIST },
            { root() / "dangling" / "inner", ExistingFolder::MustBeOwn, EEXIST },
            { root() / "linked", ExistingFolder::MustBeOwn, 0 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path.string() + (c.existing == ExistingFolder::Accept ? " accept" : " own"));
            auto made = make_private_folder(c.path, c.existing);
            ASSERT_FALSE(made);
            EXPECT_EQ(made.error().code, c.code);
        }
        EXPECT_FALSE(fs::exists(root() / "gone"));
        EXPECT_TRUE(fs::is_regular_file(root() / "file"));
        // The refused link's folder keeps its mode.
        EXPECT_EQ(mode_of(root() / "elsewhere"), 0755u);
    }

    TEST_F(PrivateFolders, AnOwnFolderOpenToOthersIsMadePrivateAgain)
    {
        auto path = root() / "staging";
        fs::create_directory(path);
        ::chmod(path.c_str(), 0777);
        EXPECT_TRUE(make_private_folder(path, ExistingFolder::Accept));
        EXPECT_EQ(mode_of(path), 0777u);
        EXPECT_TRUE(make_private_folder(path, ExistingFolder::MustBeOwn));
        EXPECT_EQ(mode_of(path), 0700u);
    }

    TEST_F(PrivateFolders, AFolderOfAnotherUserIsRefused)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to give a folder to another user";
        auto path = root() / "staging";
        fs::create_directory(path);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        ::chmod(path.c_str(), 0777);
        auto made = make_private_folder(path, ExistingFolder::MustBeOwn);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().code, 0);
        EXPECT_EQ(mode_of(path), 0777u);
        EXPECT_TRUE(make_private_folder(path, ExistingFolder::Accept));
    }

    TEST(Leftovers, NamesOfProcesses)
    {
        struct Case {
            std::string_view name;
            std::string_view prefix;
            pid_t owner;
        };
        const Case cases[] = {
            { "123", "", 123 },
            { "123-web", "", 123 },
            { "tray-123-0.png", "tray-", 123 },
            { "tray-123", "tray-", 123 },
            { "123", "tray-", 0 },
            { "tray-123.png", "tray-", 0 },
            { "tray--123-0.png", "tray-", 0 },
            { "tray-0-1.png", "tray-", 0 },
            { "notes", "", 0 },
            { "12x", "", 0 },
            { "-12", "", 0 },
            { "", "", 0 },
            { "99999999999999999999", "", 0 },
        };
        for (const auto& c : cases)
            EXPECT_EQ(leftover_owner(c.name, c.prefix), c.owner) << c.name << " " << c.prefix;
    }

    pid_t ended_process()
    {
        pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }

    // What an ended process left goes, links in it removed but never followed; what a live process
    // or this one uses stays, and so does anything not named after a process.
    TEST(Leftovers, WhatEndedProcessesLeftIsRemoved)
    {
        testing::ScratchFolder root;
        auto folder = root.path() / "leftovers";
        auto outside = root.path() / "outside";
        fs::create_directory(folder);
        fs::create_directory(outside);
        testing::write_text_file(outside / "keep", "not ours to remove");

        pid_t ended = ended_process();
        ASSERT_GT(ended, 0);
        auto e = std::to_string(ended);
        auto live = std::to_string(::getppid());
        auto own = std::to_string(::getpid());

        fs::create_directories(folder / e / "web-1");
        testing::write_text_file(folder / e / "web-1" / "part.bin", "cut");
        fs::create_directory_symlink(outside, folder / e / "web-1" / "out");
        fs::create_directory(folder / (e + "-2"));
        fs::create_directory_symlink(outside, folder / (e + "-2") / "out");
        testing::write_text_file(folder / ("tray-" + e + "-0.png"), "png");
        testing::write_text_file(folder / ("tray-" + live + "-0.png"), "png");

        struct Case {
            std::string name;
            std::string_view prefix;
            bool removed;
        };
        const Case cases[] = {
            { e, "", true },
            { e + "-2", "", true },
            { "tray-" + e + "-0.png", "tray-", true },
            { "tray-" + live + "-0.png", "tray-", false },
            { live, "", false },
            { own, "", false },
            { e + "x", "", false },
            { "notes", "", false },
        };
        for (const auto& c : cases)
            if (!fs::exists(folder / c.name))
                fs::create_directory(folder / c.name);
        // A scan with one prefix leaves the names of the other alone.
        remove_leftovers_of_ended_processes(folder, "tray-");
        EXPECT_TRUE(fs::exists(folder / e));
        remove_leftovers_of_ended_processes(folder, "");
        for (const auto& c : cases)
            EXPECT_EQ(fs::exists(fs::symlink_status(folder / c.name)), !c.removed) << c.name;
        EXPECT_EQ(testing::read_text_file(outside / "keep"), "not ours to remove");
    }

    TEST(Leftovers, AFolderThatIsALinkOrAnotherUsersIsLeftAlone)
    {
        testing::ScratchFolder root;
        auto folder = root.path() / "real";
        fs::create_directory(folder);
        auto e = std::to_string(ended_process());
        fs::create_directory(folder / e);
        fs::create_directory_symlink(folder, root.path() / "linked");
        remove_leftovers_of_ended_processes(root.path() / "linked", "");
        EXPECT_TRUE(fs::exists(folder / e));
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
            remove_leftovers_of_ended_processes(folder, "");
            EXPECT_TRUE(fs::exists(folder / e));
            ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        }
        remove_leftovers_of_ended_processes(folder, "");
        EXPECT_FALSE(fs::exists(folder / e));
    }

}
}
