/*
 * Tests create_private_folders, which creates each missing folder of a path with mode 0700 and
 * returns an error code that is false on success. A fixture sets the mask to 022 around each test
 * inside a scratch root. The cases cover folders that already exist, symbolic links, and entries
 * that block the path.
 */
#include "shell/private_folders.hpp"

#include "fakes/scratch.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace moxvale::shell {
namespace {

    namespace fs = std::filesystem;

    // Returns the permission bits of a path. A failed stat is reported through EXPECT_EQ and
    // yields 0 from the zeroed struct.
    unsigned mode_of(const fs::path& path)
    {
        struct stat status { };
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    // The folders are made private whatever the process's mask lets through.
    class PrivateFolders : public ::testing::Test {
    protected:
        // The previous mask is kept here and restored in TearDown, so later tests see the
        // process's own mask again.
        void SetUp() override { m_old_mask = ::umask(022); }
        void TearDown() override { ::umask(m_old_mask); }

        const fs::path& root() const { return m_root.path(); }

        testing::ScratchFolder m_root;
        mode_t m_old_mask { 0 };
    };

    TEST_F(PrivateFolders, EveryMissingFolderIsMadeWithMode0700)
    {
        ::chmod(root().c_str(), 0755);
        // Root is set to 0755 beforehand so that the later check shows existing folders keep their
        // mode.
        auto path = root() / ".local" / "share" / "Moxvale";
        EXPECT_FALSE(create_private_folders(path));
        EXPECT_TRUE(fs::is_directory(path));
        for (const auto& made : { root() / ".local", root() / ".local" / "share", path })
            EXPECT_EQ(mode_of(made), 0700u) << made;
        // Folders that were there are left as they were, and a second call changes nothing.
        EXPECT_EQ(mode_of(root()), 0755u);
        ::chmod((root() / ".local").c_str(), 0750);
        EXPECT_FALSE(create_private_folders(path));
        EXPECT_EQ(mode_of(root() / ".local"), 0750u);
    }

    TEST_F(PrivateFolders, LinksAreFollowed)
    {
        fs::create_directory(root() / "elsewhere");
        fs::create_directory_symlink(root() / "elsewhere", root() / "linked");
        // The link's target gains the new folder, so links along the path are resolved, not
        // rejected.
        EXPECT_FALSE(create_private_folders(root() / "linked" / "inner"));
        EXPECT_TRUE(fs::is_directory(root() / "elsewhere" / "inner"));
    }

    TEST_F(PrivateFolders, WhatStandsInTheWayFailsWithTheSystemsError)
    {
        testing::write_text_file(root() / "file", "x");
        fs::create_directory_symlink(root() / "gone", root() / "dangling");
        struct Case {
            fs::path path;
            std::errc error;
        };
        // A regular file on the path, or as the path itself, gives not_a_directory. A dangling
        // link gives file_exists, and the link's target is never created.
        const Case cases[] = {
            { root() / "file" / "share" / "Moxvale", std::errc::not_a_directory },
            { root() / "file", std::errc::not_a_directory },
            { root() / "dangling", std::errc::file_exists },
            { root() / "dangling" / "inner", std::errc::file_exists },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path.string());
            auto error = create_private_folders(c.path);
            EXPECT_TRUE(error == c.error) << error.message();
        }
        EXPECT_FALSE(fs::exists(root() / "gone"));
        EXPECT_TRUE(fs::is_regular_file(root() / "file"));
    }

}
}
