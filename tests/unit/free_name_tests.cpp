#include "util/download_folder.hpp"
#include "util/free_file_name.hpp"

#include "fakes/scratch.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace moxvale {
namespace {

    namespace fs = std::filesystem;

    struct FreeNameCase {
        std::string target;
        std::vector<std::string> existing;
        std::string result;
    };

    void PrintTo(const FreeNameCase& c, std::ostream* out) { *out << c.target << " -> " << c.result; }

    class FreeName : public ::testing::TestWithParam<FreeNameCase> {
    protected:
        testing::ScratchFolder folder;
    };

    TEST_P(FreeName, ChoosesTheNextFreeNameInTheSameFolder)
    {
        for (const auto& name : GetParam().existing)
            testing::write_text_file(folder.path() / name, "taken");
        auto base = folder.path().string() + "/";
        EXPECT_EQ(next_free_file_path(base + GetParam().target), base + GetParam().result);
    }

    INSTANTIATE_TEST_SUITE_P(WorkedExamples, FreeName,
        ::testing::Values(FreeNameCase { "a.txt", {}, "a.txt" }, FreeNameCase { "a.txt", { "a.txt" }, "a-1.txt" },
            FreeNameCase { "a.txt", { "a.txt", "a-1.txt", "a-2.txt" }, "a-3.txt" },
            FreeNameCase { "report-7.pdf", { "report-7.pdf" }, "report-8.pdf" },
            FreeNameCase { "my-file.pdf", { "my-file.pdf" }, "my-file-1.pdf" },
            FreeNameCase { "my-file.pdf", { "my-file.pdf", "my-file-1.pdf" }, "my-file-2.pdf" },
            FreeNameCase { "2024-05-01.csv", { "2024-05-01.csv" }, "2024-05-2.csv" },
            FreeNameCase { "x-.zip", { "x-.zip" }, "x--1.zip" },
            FreeNameCase { "a--3.txt", { "a--3.txt" }, "a--4.txt" },
            FreeNameCase { "v-+3.bin", { "v-+3.bin" }, "v-4.bin" },
            FreeNameCase { "a-007.txt", { "a-007.txt" }, "a-8.txt" },
            FreeNameCase { "a-4294967295.txt", { "a-4294967295.txt" }, "a-0.txt" },
            FreeNameCase { "a-4294967296.txt", { "a-4294967296.txt" }, "a-4294967296-1.txt" },
            FreeNameCase { "archive.tar.gz", { "archive.tar.gz" }, "archive.tar-1.gz" },
            FreeNameCase { "notes.", { "notes." }, "notes-1." }));

    INSTANTIATE_TEST_SUITE_P(MoreNames, FreeName,
        ::testing::Values(FreeNameCase { "report-7.pdf", { "report-7.pdf", "report-8.pdf" }, "report-9.pdf" },
            FreeNameCase { "a-+.txt", { "a-+.txt" }, "a-+-1.txt" },
            FreeNameCase { "a--.txt", { "a--.txt" }, "a---1.txt" },
            FreeNameCase { "a-1x.txt", { "a-1x.txt" }, "a-1x-1.txt" },
            FreeNameCase { "README", { "README" }, "README-1" },
            FreeNameCase { "README", { "README", "README-1" }, "README-2" },
            FreeNameCase { ".profile", { ".profile" }, ".profile-1" },
            FreeNameCase { "..cfg", { "..cfg" }, ".-1.cfg" }));

    TEST(FreeNameLookUp, AFolderCountsAsTakenAndABrokenLinkAsFree)
    {
        testing::ScratchFolder folder;
        fs::create_directory(folder.path() / "photo.jpg");
        fs::create_symlink(folder.path() / "nowhere", folder.path() / "link.txt");
        EXPECT_EQ(
            next_free_file_path((folder.path() / "photo.jpg").string()), (folder.path() / "photo-1.jpg").string());
        EXPECT_EQ(next_free_file_path((folder.path() / "link.txt").string()), (folder.path() / "link.txt").string());
    }

    TEST(FreeNameLookUp, AFreeTargetComesBackAsTheSameText)
    {
        testing::ScratchFolder folder;
        auto odd = folder.path().string() + "//./a b.txt";
        EXPECT_EQ(next_free_file_path(odd), odd);
        testing::write_text_file(folder.path() / "a b.txt", "taken");
        EXPECT_EQ(next_free_file_path(odd), folder.path().string() + "//./a b-1.txt");
    }

    class CreateNewFile : public ::testing::Test {
    protected:
        std::string path(const std::string& name) const { return (folder.path() / name).string(); }
        static std::vector<std::uint8_t> bytes(std::string_view text) { return { text.begin(), text.end() }; }

        testing::ScratchFolder folder;
    };

    TEST_F(CreateNewFile, WritesTheBytesAtTheChosenPath)
    {
        auto written = create_new_file(path("a.bin"), bytes("hello"));
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(*written, path("a.bin"));
        EXPECT_EQ(testing::read_text_file(*written), "hello");
    }

    TEST_F(CreateNewFile, NeverWritesOverANameTakenSinceItWasChosen)
    {
        auto chosen = next_free_file_path(path("report.pdf"));
        testing::write_text_file(path("report.pdf"), "theirs");
        auto written = create_new_file(chosen, bytes("ours"));
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(*written, path("report-1.pdf"));
        EXPECT_EQ(testing::read_text_file(path("report.pdf")), "theirs");
        EXPECT_EQ(testing::read_text_file(path("report-1.pdf")), "ours");
    }

    TEST_F(CreateNewFile, DoesNotFollowADanglingLinkAtTheChosenName)
    {
        fs::create_symlink(path("elsewhere.txt"), path("a.txt"));
        auto written = create_new_file(next_free_file_path(path("a.txt")), bytes("x"));
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(*written, path("a-1.txt"));
        EXPECT_FALSE(fs::exists(path("elsewhere.txt")));
    }

    TEST_F(CreateNewFile, TwoWritersOfTheSameNameGetTwoFiles)
    {
        constexpr int rounds = 20;
        for (int round = 0; round < rounds; ++round) {
            auto target = path("report" + std::to_string(round) + ".pdf");
            auto chosen_first = next_free_file_path(target);
            auto chosen_second = next_free_file_path(target);
            ASSERT_EQ(chosen_first, chosen_second);
            Result<std::string> first, second;
            std::thread a([&] { first = create_new_file(chosen_first, bytes("first")); });
            std::thread b([&] { second = create_new_file(chosen_second, bytes("second")); });
            a.join();
            b.join();
            ASSERT_TRUE(first && second);
            auto renamed = path("report" + std::to_string(round) + "-1.pdf");
            EXPECT_EQ((std::set<std::string> { *first, *second }), (std::set<std::string> { target, renamed }));
            EXPECT_EQ(testing::read_text_file(*first), "first");
            EXPECT_EQ(testing::read_text_file(*second), "second");
        }
    }

    TEST_F(CreateNewFile, FailuresCarryTheFileLayersText)
    {
        auto nul = create_new_file(path(std::string("a\0b.txt", 7)), bytes("x"));
        ASSERT_FALSE(nul);
        EXPECT_EQ(nul.error().message, "file name contained an unexpected NUL byte");

        auto too_long = create_new_file(path(std::string(300, 'n') + ".txt"), bytes("x"));
        ASSERT_FALSE(too_long);
        EXPECT_EQ(too_long.error().message, "File name too long (os error 36)");

        auto no_folder = create_new_file(path("missing/a.txt"), bytes("x"));
        ASSERT_FALSE(no_folder);
        EXPECT_EQ(no_folder.error().message, "No such file or directory (os error 2)");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 0);
    }

}
}
