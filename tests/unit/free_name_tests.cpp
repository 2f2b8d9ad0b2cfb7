/*
 * Parameterized tests fix how next_free_file_path picks an unused name in a target's folder and
 * how fit_file_name shortens names to a byte limit. Each FreeName case writes the taken files into
 * its own scratch folder, then compares the full path text returned. The cases show the rules. The
 * extension starts at the last dot unless that dot is the first character. Digits, with an
 * optional plus, after the stem's last hyphen form a counter that is increased, and any other stem
 * gets -1 appended. A name over the folder's limit loses stem bytes on character boundaries.
 */
#include "util/free_file_name.hpp"

#include "fakes/scratch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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
        // This is a fixture member, so each parameter gets a fresh, empty folder.
        testing::ScratchFolder folder;
    };

    TEST_P(FreeName, ChoosesTheNextFreeNameInTheSameFolder)
    {
        for (const auto& name : GetParam().existing)
            testing::write_text_file(folder.path() / name, "taken");
        // Comparing plain strings checks that the folder part comes back exactly as given.
        auto base = folder.path().string() + "/";
        EXPECT_EQ(next_free_file_path(base + GetParam().target), base + GetParam().result);
    }

    // In the 2024-05-01 case only the part after the last hyphen counts, so 01 becomes 2. Leading
    // zeros and a plus sign are dropped. 4294967295 plus one gives 0, while 4294967296 is not read
    // as a counter and gets -1. archive.tar.gz keeps only gz as its extension.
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

    // A bare hyphen, a plus without digits, or digits followed by letters is no counter. A name
    // without an extension gets the counter at its end, and ..cfg splits into the stem . and the
    // extension cfg.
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
        // A folder with the wanted name counts as taken, while a symlink pointing nowhere counts
        // as free.
        fs::create_directory(folder.path() / "photo.jpg");
        fs::create_symlink(folder.path() / "nowhere", folder.path() / "link.txt");
        EXPECT_EQ(
            next_free_file_path((folder.path() / "photo.jpg").string()), (folder.path() / "photo-1.jpg").string());
        EXPECT_EQ(next_free_file_path((folder.path() / "link.txt").string()), (folder.path() / "link.txt").string());
    }

    TEST(FreeNameLookUp, AFreeTargetComesBackAsTheSameText)
    {
        testing::ScratchFolder folder;
        // The doubled slash and the dot segment are kept as they are, both when the target is free
        // and in the renamed result.
        auto odd = folder.path().string() + "//./a b.txt";
        EXPECT_EQ(next_free_file_path(odd), odd);
        testing::write_text_file(folder.path() / "a b.txt", "taken");
        EXPECT_EQ(next_free_file_path(odd), folder.path().string() + "//./a b-1.txt");
    }

    // This builds long multibyte names. For example, 150 copies of the two-byte é make a 300-byte
    // stem. The case below cuts it to 125 copies, 250 bytes, so that with .pdf the name is 254
    // bytes, since half a character can't be kept.
    std::string repeated(std::string_view text, std::size_t count)
    {
        std::string result;
        for (std::size_t i = 0; i < count; ++i)
            result += text;
        return result;
    }

    // Names longer than the folder takes (255 bytes here) are cut before the extension, on a character
    // boundary, and the counter of a taken name takes its room from the stem.
    INSTANTIATE_TEST_SUITE_P(NamesThatDoNotFit, FreeName,
        ::testing::Values(FreeNameCase { std::string(300, 'n') + ".txt", {}, std::string(251, 'n') + ".txt" },
            FreeNameCase {
                std::string(251, 'a') + ".txt", { std::string(251, 'a') + ".txt" }, std::string(249, 'a') + "-1.txt" },
            FreeNameCase { std::string(251, 'a') + ".txt",
                { std::string(251, 'a') + ".txt", std::string(249, 'a') + "-1.txt" },
                std::string(249, 'a') + "-2.txt" },
            FreeNameCase { std::string(249, 'a') + "-9.txt", { std::string(249, 'a') + "-9.txt" },
                std::string(248, 'a') + "-10.txt" },
            FreeNameCase { repeated("\u00e9", 150) + ".pdf", {}, repeated("\u00e9", 125) + ".pdf" },
            FreeNameCase { repeated("\u00e9", 125) + "x.pdf", { repeated("\u00e9", 125) + "x.pdf" },
                repeated("\u00e9", 124) + "-1.pdf" },
            FreeNameCase { std::string(255, 'b'), { std::string(255, 'b') }, std::string(253, 'b') + "-1" },
            FreeNameCase { "a." + std::string(300, 'x'), {}, "a." + std::string(253, 'x') }));

    struct FitCase {
        std::string name;
        std::size_t limit;
        std::string fitted;
    };

    void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name << " in " << c.limit; }

    class FitFileName : public ::testing::TestWithParam<FitCase> { };

    TEST_P(FitFileName, CutsTheStemOnACharacterBoundaryAndKeepsTheExtension)
    {
        // In the worked cases, reportage.pdf in 10 keeps 6 stem bytes plus .pdf. ééé.txt in 7
        // leaves 3 stem bytes, enough for only one two-byte é. The four-byte emoji case keeps one
        // emoji, 7 bytes in all.
        EXPECT_EQ(fit_file_name(GetParam().name, GetParam().limit), GetParam().fitted);
    }

    // archive.tar.gz keeps only .gz and cuts the stem archive.tar to 7 bytes.
    // .profile-with-a-long-name has no extension, so it is cut plainly to 8 bytes.
    INSTANTIATE_TEST_SUITE_P(Names, FitFileName,
        ::testing::Values(FitCase { "report.pdf", 10, "report.pdf" }, FitCase { "reportage.pdf", 10, "report.pdf" },
            FitCase { "\u00e9\u00e9\u00e9.txt", 8, "\u00e9\u00e9.txt" },
            FitCase { "\u00e9\u00e9\u00e9.txt", 7, "\u00e9.txt" },
            FitCase { "\U0001F600\U0001F600.md", 10, "\U0001F600.md" }, FitCase { "archive.tar.gz", 10, "archive.gz" },
            FitCase { "noextension", 5, "noext" }, FitCase { ".profile-with-a-long-name", 8, ".profile" },
            // Only a stem down to its first character lets the extension's end go.
            FitCase { "a.verylongextension", 8, "a.verylo" },
            FitCase { "\u00e9.verylongextension", 8, "\u00e9.veryl" }));

    TEST(FileNameLimit, IsTheFolderFileSystemsOwnAndDefaultsTo255)
    {
        testing::ScratchFolder folder;
        EXPECT_EQ(file_name_limit(folder.path().string()), 255u);
        // A path that doesn't exist falls back to the same 255 as the real folder.
        EXPECT_EQ(file_name_limit((folder.path() / "missing").string()), 255u);
        EXPECT_EQ(file_name_limit(""), 255u);
    }

}
}
