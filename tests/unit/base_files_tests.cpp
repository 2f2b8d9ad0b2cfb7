#include "base/file_descriptor.hpp"
#include "base/read_all.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace moxvale {
namespace {

    class Files : public ::testing::Test {
    protected:
        void SetUp() override
        {
            folder = std::filesystem::temp_directory_path()
                / ("moxvale-base-" + std::to_string(::getpid()) + "-"
                    + ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
        }
        void TearDown() override { std::filesystem::remove_all(folder); }

        FileDescriptor file_holding(const std::string& bytes)
        {
            auto path = folder / "file";
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
            return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        }

        static bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

        std::filesystem::path folder;
    };

    // Sizes around the reader's own piece (16 KiB) and the caller's bound.
    TEST_F(Files, ReadAllGivesEveryByteUpToTheBoundAndRefusesMore)
    {
        struct Case {
            std::size_t size;
            std::size_t largest;
            bool read;
        };
        const Case cases[] {
            { 0, 0, true },
            { 1, 0, false },
            { 1, 1, true },
            { 16 * 1024 - 1, 1 << 20, true },
            { 16 * 1024, 1 << 20, true },
            { 16 * 1024 + 1, 1 << 20, true },
            { 100000, 100000, true },
            { 100001, 100000, false },
            { 40000, 16 * 1024 + 1, false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.size) + " bytes, at most " + std::to_string(c.largest));
            std::string bytes(c.size, '\0');
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>(i * 7 % 251);
            auto fd = file_holding(bytes);
            ASSERT_TRUE(fd);
            auto got = read_all(fd.get(), c.largest);
            if (c.read) {
                ASSERT_TRUE(got) << got.error().message;
                EXPECT_EQ(*got, bytes);
            } else {
                ASSERT_FALSE(got);
                EXPECT_EQ(got.error().message, "the file holds more than " + std::to_string(c.largest) + " bytes");
            }
        }
    }

    TEST_F(Files, ReadAllStartsWhereTheFileStandsAndIgnoresTheReportedSize)
    {
        auto fd = file_holding("header:body");
        ASSERT_TRUE(fd);
        ASSERT_EQ(::lseek(fd.get(), 7, SEEK_SET), 7);
        EXPECT_EQ(read_all(fd.get(), 100).value_or("failed"), "body");

        // The process folder's files report a size of 0 and still hold a line.
        FileDescriptor stat(::open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(stat);
        auto line = read_all(stat.get(), 64 * 1024);
        ASSERT_TRUE(line) << line.error().message;
        EXPECT_EQ(line->substr(0, line->find(' ')), std::to_string(::getpid()));
    }

    TEST_F(Files, ReadAllReportsTheSystemsError)
    {
        FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(directory);
        auto got = read_all(directory.get(), 100);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, "Is a directory (os error 21)");
    }

    TEST_F(Files, OwnersCloseWhatTheyHoldWhenTheyGoOrTakeAnother)
    {
        int first = -1;
        int second = -1;
        {
            auto owner = file_holding("a");
            first = owner.get();
            ASSERT_TRUE(is_open(first));
            FileDescriptor other(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            second = other.get();
            owner = std::move(other);
            EXPECT_FALSE(is_open(first));
            EXPECT_FALSE(other);
            EXPECT_EQ(owner.get(), second);
            EXPECT_TRUE(owner.close());
            EXPECT_FALSE(is_open(second));
            EXPECT_FALSE(owner);
            // A second close has nothing left to close and reports nothing.
            EXPECT_TRUE(owner.close());

            owner = file_holding("b");
            first = owner.get();
        }
        EXPECT_FALSE(is_open(first));

        {
            DirectoryListing listing(::opendir(folder.c_str()));
            ASSERT_TRUE(listing);
            second = ::dirfd(listing.get());
            ASSERT_TRUE(is_open(second));
        }
        EXPECT_FALSE(is_open(second));
    }

}
}
