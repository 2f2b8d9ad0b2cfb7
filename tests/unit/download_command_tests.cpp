/*
 * Runs the three download commands end to end through dispatch_command: download_file fetches from
 * a loopback HTTP server, download_file_by_binary takes bytes from the arguments, and
 * download_file_by_blob has the window's web view write the file. The fixture makes a scratch home
 * and points HOME and XDG_CONFIG_HOME at it. A user-dirs.dirs file there names $HOME/dl as the
 * download folder, LANG is unset, and the private staging folder is set inside the home. Each
 * command shows a start toast and then a success or failure toast as scripts in the main window,
 * and answers null or a quoted error. Tests then compare the answer, the window's scripts, the
 * files in the download folder and what is left in this process's staging folder.
 */
#include "main/dispatch.hpp"
#include "util/staged_download.hpp"

#include "fakes/answer_recorder.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/loopback_server.hpp"
#include "fakes/scratch.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace moxvale {
namespace {

    namespace fs = std::filesystem;
    using testing::Answer;

    // Expected toast scripts, which are English here because the fixture unsets LANG.
    const std::string start_toast = R"(vexaToast("Start downloading~");)";
    const std::string success_toast = R"(vexaToast("Download successful, saved to download directory~");)";
    const std::string failure_toast = R"(vexaToast("Download failed, please check your network connection~");)";

    // Success answers with the JSON text null; rejected() takes the JSON text as written, so
    // callers pass already-quoted strings.
    const Answer resolved { true, "null" };
    Answer rejected(std::string_view json_text) { return Answer { false, std::string(json_text) }; }

    // A home folder whose user-dirs.dirs names a download folder of its own, and the main window.
    class DownloadCommand : public ::testing::Test {
    protected:
        // Runs after all members are built, so home and the environment overrides are already in
        // place. set_download_staging_folder takes no object, so its setting outlives any fixture;
        // each test sets it again to a folder inside its own home.
        DownloadCommand()
        {
            fs::create_directory(home.path() / "config");
            fs::create_directory(downloads());
            // "$HOME" is expanded against the scratch home set through home_env, so the commands
            // save into downloads().
            testing::write_text_file(home.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n");
            set_download_staging_folder(staging());
        }

        fs::path downloads() const { return home.path() / "dl"; }
        fs::path staging() const { return home.path() / "staging"; }
        // This process's own folder inside the private one.
        fs::path own_staging() const { return staging() / std::to_string(::getpid()); }

        // The private files of downloads in progress, with their sizes.
        std::map<std::string, std::uintmax_t> staged_files() const
        {
            std::map<std::string, std::uintmax_t> files;
            // A staging folder that was never made and an emptied one both give an empty map, so
            // "empty" here covers both outcomes.
            if (fs::exists(own_staging()))
                for (const auto& entry : fs::directory_iterator(own_staging()))
                    files[entry.path().filename().string()] = entry.file_size();
            return files;
        }

        std::map<std::string, std::string> saved_files() const
        {
            std::map<std::string, std::string> files;
            // directory_iterator throws if the download folder is missing, so tests that remove it
            // do not call this.
            for (const auto& entry : fs::directory_iterator(downloads()))
                files[entry.path().filename().string()] = testing::read_text_file(entry.path());
            return files;
        }

        // Dispatches one call and waits for its answer.
        Answer run(std::string name, std::string arguments_json)
        {
            // A new recorder for each call, so single() sees only this call's answer.
            testing::AnswerRecorder recorder;
            dispatch_command(
                shell::CommandCall { std::move(name), std::move(arguments_json), window, recorder.responder() });
            auto answer = recorder.single();
            // When single() gives nothing, the answer becomes a failure with a visible text, so
            // any expected answer fails to match it.
            return answer ? *answer : Answer { false, "no answer in time" };
        }

        static std::string binary_call(std::string_view filename_json, std::string_view bytes_json)
        {
            // Both parts are pasted in raw, so callers pass JSON: binary_call(R"("a.txt")", "[1]")
            // gives {"params":{"filename":"a.txt","binary":[1]}}.
            return R"({"params":{"filename":)" + std::string(filename_json) + R"(,"binary":)" + std::string(bytes_json)
                + "}}";
        }

        // Declared first: the environment overrides below and the constructor body all use its
        // path.
        testing::ScratchFolder home;
        testing::ScopedEnv home_env { "HOME", home.path().string() };
        testing::ScopedEnv config_env { "XDG_CONFIG_HOME", (home.path() / "config").string() };
        // nullopt removes LANG for the test, which selects the English notices.
        testing::ScopedEnv lang_env { "LANG", std::nullopt };
        std::shared_ptr<testing::FakeApp> app { testing::FakeApp::make() };
        std::shared_ptr<testing::FakeWindow> window { app->add_window("vexa") };
    };

    using DownloadFileByBinary = DownloadCommand;

    // The taken name is kept with its contents, and the new file gets "-1" before its extension.
    TEST_F(DownloadFileByBinary, SavesUnderAFreeNameAndLeavesTheExistingFile)
    {
        testing::write_text_file(downloads() / "report.pdf", "old");
        EXPECT_EQ(run("download_file_by_binary", binary_call(R"("report.pdf")", "[110,101,119]")), resolved);
        EXPECT_EQ(
            saved_files(), (std::map<std::string, std::string> { { "report.pdf", "old" }, { "report-1.pdf", "new" } }));
        EXPECT_EQ(window->scripts(), (std::vector<std::string> { start_toast, success_toast }));
    }

    TEST_F(DownloadFileByBinary, KeepsOnlyTheFinalComponentOfTheName)
    {
        struct Case {
            std::string_view filename_json;
            std::string_view saved_as;
        };
        for (const auto& [filename_json, saved_as] : std::vector<Case> {
                 { R"("../../x.txt")", "x.txt" },
                 { R"("sub/a.png")", "a.png" },
                 { R"("C:\\Users\\me\\y.txt")", "y.txt" },
                 { R"("")", "download" },
                 { R"("..")", "download" },
                 { R"("README")", "README" },
             }) {
            EXPECT_EQ(run("download_file_by_binary", binary_call(filename_json, "[65]")), resolved) << filename_json;
            EXPECT_EQ(testing::read_text_file(downloads() / saved_as), "A") << filename_json;
        }
        EXPECT_EQ(saved_files().size(), 6u);
    }

    TEST_F(DownloadFileByBinary, AnEmptyListSavesAnEmptyFileAndAnAppMemberIsIgnored)
    {
        EXPECT_EQ(
            run("download_file_by_binary", R"({"app":"elsewhere","params":{"filename":"empty.bin","binary":[]}})"),
            resolved);
        EXPECT_EQ(saved_files(), (std::map<std::string, std::string> { { "empty.bin", "" } }));
    }

    // A NUL in the name fails after the start toast, with a failure toast, and leaves nothing
    // saved and nothing staged.
    TEST_F(DownloadFileByBinary, FileErrorsAreReportedAfterAFailureNotice)
    {
        struct Case {
            std::string filename_json;
            std::string rejection;
        };
        for (const auto& [filename_json, rejection] : std::vector<Case> {
                 { R"("a\u0000b.txt")", R"("file name contained an unexpected NUL byte")" },
             }) {
            EXPECT_EQ(run("download_file_by_binary", binary_call(filename_json, "[1]")), rejected(rejection));
        }
        EXPECT_TRUE(saved_files().empty());
        EXPECT_TRUE(staged_files().empty());
        EXPECT_EQ(window->scripts(), (std::vector<std::string> { start_toast, failure_toast }));
    }

    // A name longer than the folder takes is cut to fit before its extension, and so is the free
    // name of a taken one, instead of a save that fails with "File name too long".
    TEST_F(DownloadFileByBinary, NamesThatDoNotFitAreCutToFit)
    {
        // 300 'n' plus ".txt" is 304 bytes. The first save is cut to 251 + 4 = 255 bytes. The
        // second finds that name taken, and its free name is cut to 249 + "-1.txt" = 255 bytes, so
        // the cut keeps the suffix and the extension.
        const std::string long_name = std::string(300, 'n') + ".txt";
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(run("download_file_by_binary", binary_call("\"" + long_name + "\"", "[65]")), resolved);
        EXPECT_EQ(saved_files(),
            (std::map<std::string, std::string> {
                { std::string(251, 'n') + ".txt", "A" }, { std::string(249, 'n') + "-1.txt", "A" } }));
        EXPECT_EQ(
            window->scripts(), (std::vector<std::string> { start_toast, success_toast, start_toast, success_toast }));
    }

    TEST_F(DownloadFileByBinary, AFailedWriteKeepsWhatWasWrittenInTheDownloadFolder)
    {
        std::string bytes_json = "[";
        // Builds a JSON array of 65536 copies of 119, adding a comma before every element but the
        // first.
        for (int i = 0; i < (64 << 10); ++i)
            bytes_json += i ? ",119" : "119";
        bytes_json += "]";
        // 16 << 10 = 16384 bytes may be written while the limit holds.
        constexpr rlim_t limit = 16 << 10;
        Answer answer;
        {
            // The limit is lifted at the end of this block, before the test reads or writes files
            // itself.
            testing::FileSizeLimit full_disk(limit);
            answer = run("download_file_by_binary", binary_call(R"("large.bin")", bytes_json));
        }
        EXPECT_EQ(answer, rejected(R"j("File too large (os error 27)")j"));
        EXPECT_EQ(window->scripts(), (std::vector<std::string> { start_toast, failure_toast }));
        // The partly written file stays in the download folder under its own name, holding exactly
        // the first 16384 bytes, and nothing is left in staging.
        EXPECT_EQ(saved_files(), (std::map<std::string, std::string> { { "large.bin", std::string(limit, 'w') } }));
        EXPECT_TRUE(staged_files().empty());
    }

    // With a file where the data directory goes, the private folder there cannot be made: the
    // downloads go through a fallback private folder instead.
    TEST_F(DownloadCommand, APrivateFolderOutsideTheDataDirectoryStandsIn)
    {
        // A plain file where the data folder's parent should be, so the first staging folder
        // cannot be made.
        testing::write_text_file(home.path() / "data", "not a folder");
        auto fallback = home.path() / "cache" / ".downloads-in-progress";
        // The second argument lists fallback staging folders to use when the first cannot be made.
        set_download_staging_folder(home.path() / "data" / ".downloads-in-progress", { fallback });
        // Answers every path with the same 200 body.
        testing::LoopbackServer server([](const std::string&, const testing::LoopbackServer::Connection& connection) {
            connection.send(testing::http_response(200, "OK", "fetched"));
        });
        EXPECT_EQ(run("download_file_by_binary", binary_call(R"("bytes.bin")", "[98]")), resolved);
        EXPECT_EQ(run("download_file", R"({"params":{"url":")" + server.url("/f") + R"(","filename":"fetched.txt"}})"),
            resolved);
        EXPECT_EQ(
            saved_files(), (std::map<std::string, std::string> { { "bytes.bin", "b" }, { "fetched.txt", "fetched" } }));
        // The fallback's per-process folder is emptied after both commands, and the blocking file
        // is left as it was.
        EXPECT_TRUE(testing::names_in(fallback / std::to_string(::getpid())).empty());
        EXPECT_EQ(testing::read_text_file(home.path() / "data"), "not a folder");
    }

    TEST_F(DownloadFileByBinary, AMissingDownloadFolderIsAFileError)
    {
        // Without the download folder the save fails with the system's error text, after a failure
        // toast.
        fs::remove(downloads());
        EXPECT_EQ(run("download_file_by_binary", binary_call(R"("a.txt")", "[1]")),
            rejected(R"j("No such file or directory (os error 2)")j"));
        EXPECT_EQ(window->scripts(), (std::vector<std::string> { start_toast, failure_toast }));
    }

    TEST_F(DownloadFileByBinary, NoticesAreChineseUnderAChineseLang)
    {
        // LANG is set after the fixture was built, and the notices still change, so the language
        // is taken when the command runs.
        testing::ScopedEnv lang("LANG", "zh_CN.UTF-8");
        EXPECT_EQ(run("download_file_by_binary", binary_call(R"("a.txt")", "[1]")), resolved);
        EXPECT_EQ(run("download_file_by_binary", binary_call(R"("a\u0000.txt")", "[1]")),
            rejected(R"("file name contained an unexpected NUL byte")"));
        EXPECT_EQ(window->scripts(),
            (std::vector<std::string> { R"(vexaToast("开始下载中~");)", R"(vexaToast("下载成功，已保存到下载目录~");)",
                R"(vexaToast("开始下载中~");)", R"(vexaToast("下载失败，请检查你的网络连接~");)" }));
    }

    // The page's files saved by the web view itself: the stand-in for it writes `body` where the
    // program says, as the web view writes a blob, or fails with `error`.
    class DownloadFileByBlob : public DownloadCommand {
    protected:
        void web_view_writes(std::string body, std::optional<std::string> error = std::nullopt)
        {
            // body and error are captured by value, so the handler keeps them after this call
            // returns.
            window->set_web_view([this, body, error](shell::AddressDownload download) {
                auto destination = download.destination();
                if (!destination) {
                    // If the program cannot give a destination, the handler reports that error
                    // through ended and writes nothing.
                    download.ended(tl::unexpected(destination.error()));
                    return;
                }
                destinations.push_back(*destination);
                // The body is written before any error is reported, so a failed case still leaves
                // a partial file that the command must clear.
                testing::write_text_file(*destination, body);
                if (error)
                    download.ended(fail(*error));
                else
                    download.ended(*destination);
            });
        }

        static std::string blob_call(std::string_view filename_json)
        {
            // A fixed blob address; the tests check that it reaches the web view unchanged.
            return R"({"params":{"url":"blob:http://127.0.0.1:8701/5e1f","filename":)" + std::string(filename_json)
                + "}}";
        }

        // Every destination the web view was given, in call order.
        std::vector<fs::path> destinations;
    };

    TEST_F(DownloadFileByBlob, TheWebViewsFileIsHandedOverUnderAFreeName)
    {
        web_view_writes("new");
        testing::write_text_file(downloads() / "report.pdf", "old");
        // "sub/report.pdf" keeps only report.pdf, which is taken, so the web view's file is handed
        // over as report-1.pdf.
        EXPECT_EQ(run("download_file_by_blob", blob_call(R"("sub/report.pdf")")), resolved);
        EXPECT_EQ(
            saved_files(), (std::map<std::string, std::string> { { "report.pdf", "old" }, { "report-1.pdf", "new" } }));
        EXPECT_EQ(window->downloaded_addresses(), (std::vector<std::string> { "blob:http://127.0.0.1:8701/5e1f" }));
        EXPECT_EQ(window->scripts(), (std::vector<std::string> { start_toast, success_toast }));
        // Written in a private folder of its own, which is gone afterwards.
        ASSERT_EQ(destinations.size(), 1u);
        // The destination's grandparent is the process folder, so each blob gets a folder of its
        // own inside it.
        EXPECT_EQ(destinations[0].parent_path().parent_path(), own_staging());
        EXPECT_TRUE(staged_files().empty());
    }

    TEST_F(DownloadFileByBlob, FailuresAreAnsweredAsTheBinaryCommandAnswersThem)
    {
        struct Case {
            std::string filename_json;
            std::optional<std::string> web_view_error;
            std::string rejection;
        };
        // The NUL name fails before the web view is used. The web view's own error text becomes
        // the rejection unchanged, and its partial "part" file is removed.
        for (const auto& [filename_json, web_view_error, rejection] : std::vector<Case> {
                 { R"("a\u0000b.txt")", std::nullopt, R"("file name contained an unexpected NUL byte")" },
                 { R"("a.txt")", "Download was cancelled", R"("Download was cancelled")" },
             }) {
            web_view_writes("part", web_view_error);
            EXPECT_EQ(run("download_file_by_blob", blob_call(filename_json)), rejected(rejection)) << filename_json;
        }
        EXPECT_TRUE(saved_files().empty());
        EXPECT_TRUE(staged_files().empty());
        EXPECT_EQ(
            window->scripts(), (std::vector<std::string> { start_toast, failure_toast, start_toast, failure_toast }));
        // The NUL is refused before the web view is asked for anything.
        EXPECT_EQ(window->downloaded_addresses().size(), 1u);
    }

    TEST_F(DownloadFileByBlob, ANameLongerThanTheFolderTakesIsCutToFit)
    {
        web_view_writes("new", std::nullopt);
        // The same cut as for bytes: a 304-byte name is saved as 251 'n' plus ".txt".
        EXPECT_EQ(run("download_file_by_blob", blob_call("\"" + std::string(300, 'n') + ".txt\"")), resolved);
        EXPECT_EQ(saved_files(), (std::map<std::string, std::string> { { std::string(251, 'n') + ".txt", "new" } }));
        EXPECT_TRUE(staged_files().empty());
    }

    TEST_F(DownloadFileByBlob, AMissingDownloadFolderIsAFailure)
    {
        web_view_writes("x");
        fs::remove(downloads());
        // Only the success flag is checked here, not the error text.
        EXPECT_FALSE(run("download_file_by_blob", blob_call(R"("a.txt")")).success);
        EXPECT_EQ(window->scripts(), (std::vector<std::string> { start_toast, failure_toast }));
        EXPECT_TRUE(staged_files().empty());
    }

    TEST_F(DownloadCommand, WithoutTheMainWindowNothingIsShownOrSaved)
    {
        // The window named "vexa" is removed and another window is added, so the command finds no
        // main window.
        app->remove_window("vexa");
        app->add_window("other");
        EXPECT_EQ(
            run("download_file_by_binary", binary_call(R"("a.txt")", "[1]")), rejected(R"("main window not found")"));
        // Port 9 is never contacted: all three commands refuse before any toast or transfer.
        EXPECT_EQ(run("download_file", R"({"params":{"url":"http://127.0.0.1:9/","filename":"a.txt"}})"),
            rejected(R"("main window not found")"));
        EXPECT_EQ(run("download_file_by_blob", R"({"params":{"url":"blob:http://127.0.0.1:9/a","filename":"a.txt"}})"),
            rejected(R"("main window not found")"));
        EXPECT_TRUE(saved_files().empty());
        // The fixture's window pointer still refers to the removed window, which received no
        // scripts.
        EXPECT_TRUE(window->scripts().empty());
    }

    // The routes of the test server.
    void serve_routes(const std::string& path, const testing::LoopbackServer::Connection& connection)
    {
        // Each path tests one behaviour. /cut promises 1000 bytes but sends a short body. /loop
        // redirects to itself. /slow never answers. /one-huge-header sends a single 1 MiB header
        // line, and /many-headers sends 1000 headers of about 1000 bytes each. Any unknown path
        // gets a 404.
        if (path == "/report.pdf")
            connection.send(testing::http_response(200, "OK", "%PDF-1.7 body"));
        else if (path == "/missing")
            connection.send(testing::http_response(404, "Not Found", "<html>no such page</html>"));
        else if (path == "/error")
            connection.send(testing::http_response(500, "Internal Server Error", "oops"));
        else if (path == "/empty")
            connection.send(testing::http_response(200, "OK", ""));
        else if (path == "/moved")
            connection.send(testing::http_response(302, "Found", "see elsewhere", "Location: /report.pdf\r\n"));
        else if (path == "/loop")
            connection.send(testing::http_response(302, "Found", "", "Location: /loop\r\n"));
        else if (path == "/cut")
            connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly a part");
        else if (path == "/slow")
            connection.stall();
        else if (path == "/one-huge-header")
            connection.send("HTTP/1.1 200 OK\r\nX-Padding: " + std::string(1 << 20, 'a') + "\r\n\r\n");
        else if (path == "/many-headers") {
            std::string head = "HTTP/1.1 200 OK\r\n";
            for (int i = 0; i < 1000; ++i)
                head += "X-Padding-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
            connection.send(head + "Content-Length: 2\r\n\r\nok");
        } else
            connection.send(testing::http_response(404, "Not Found", ""));
    }

    class DownloadFile : public DownloadCommand {
    protected:
        std::string download_call(std::string_view url, std::string_view filename)
        {
            return R"({"params":{"url":")" + std::string(url) + R"(","filename":")" + std::string(filename) + R"("}})";
        }

        // Built after the base fixture, so the home folders exist before the server runs.
        testing::LoopbackServer server { serve_routes };
    };

    TEST_F(DownloadFile, SavesTheWholeBodyUnderAFreeName)
    {
        testing::write_text_file(downloads() / "report.pdf", "old");
        EXPECT_EQ(run("download_file", download_call(server.url("/report.pdf"), "report.pdf")), resolved);
        EXPECT_EQ(saved_files(),
            (std::map<std::string, std::string> { { "report.pdf", "old" }, { "report-1.pdf", "%PDF-1.7 body" } }));
        EXPECT_EQ(window->scripts(), (std::vector<std::string> { start_toast, success_toast }));
    }

    TEST_F(DownloadFile, FollowsRedirectsAndSavesEmptyBodies)
    {
        // The 302 from /moved is followed to /report.pdf's body, and "sub/empty.txt" is saved as
        // empty.txt with no bytes.
        EXPECT_EQ(run("download_file", download_call(server.url("/moved"), "moved.pdf")), resolved);
        EXPECT_EQ(run("download_file", download_call(server.url("/empty"), "sub/empty.txt")), resolved);
        EXPECT_EQ(saved_files(),
            (std::map<std::string, std::string> { { "moved.pdf", "%PDF-1.7 body" }, { "empty.txt", "" } }));
    }

    TEST_F(DownloadFile, FailuresAreRejectedAfterAFailureNoticeAndSaveNothing)
    {
        // Bound and closed at once: nothing listens on that port any more.
        testing::LoopbackServer closed { serve_routes };
        // The address is taken before stop(), so it names a port where nothing listens any more.
        auto refused_url = closed.url("/report.pdf");
        closed.stop();

        struct Case {
            std::string url;
            std::string rejection_prefix;
        };
        for (const auto& [url, rejection_prefix] : std::vector<Case> {
                 { server.url("/missing"), R"("Network Error: HTTP status 404 Not Found")" },
                 { server.url("/error"), R"("Network Error: HTTP status 500 Internal Server Error")" },
                 { server.url("/cut"), R"("Network Error: Connection terminated unexpectedly")" },
                 { server.url("/loop"), R"("Network Error: Too many redirects")" },
                 { refused_url, R"("Network Error: Could not connect to 127.0.0.1: Connection refused")" },
                 { "file:///etc/hostname", R"("Network Error: Unsupported URI scheme \"file\"")" },
                 { "http://[oops/", R"("Network Error: )" },
             }) {
            // A fresh main window for each case, so each case's two toasts are checked alone.
            window = app->add_window("vexa");
            auto answer = run("download_file", download_call(url, "x.bin"));
            EXPECT_FALSE(answer.success) << url;
            EXPECT_TRUE(answer.json.starts_with(rejection_prefix)) << url << " gave " << answer.json;
            EXPECT_EQ(window->scripts(), (std::vector<std::string> { start_toast, failure_toast })) << url;
        }
        EXPECT_TRUE(saved_files().empty());
        EXPECT_TRUE(staged_files().empty());
    }

    TEST_F(DownloadFile, OversizedResponseHeadersSayWhatHappened)
    {
        struct Case {
            std::string path;
            std::string rejection_prefix;
        };
        // Both a single oversized header and many normal-sized ones end with the same "Header too
        // big" error.
        for (const auto& [path, rejection_prefix] : std::vector<Case> {
                 { "/one-huge-header", R"("Network Error: Header too big")" },
                 { "/many-headers", R"("Network Error: Header too big")" },
             }) {
            auto answer = run("download_file", download_call(server.url(path), "x.bin"));
            EXPECT_FALSE(answer.success) << path;
            EXPECT_TRUE(answer.json.starts_with(rejection_prefix)) << path << " gave " << answer.json;
        }
        EXPECT_TRUE(saved_files().empty());
        EXPECT_TRUE(staged_files().empty());
    }

    TEST_F(DownloadFile, AnAddressHoldingANulByteIsRefusedUnfetched)
    {
        auto url = server.url("/report.pdf") + "\\u0000.evil";
        EXPECT_EQ(run("download_file", download_call(url, "report.pdf")),
            rejected(R"("Network Error: address contained an unexpected NUL byte")"));
        // No request reached the server, yet both toasts were shown.
        EXPECT_EQ(server.requests(), 0);
        EXPECT_EQ(window->scripts(), (std::vector<std::string> { start_toast, failure_toast }));
        EXPECT_TRUE(saved_files().empty());
        EXPECT_TRUE(staged_files().empty());
    }

    TEST_F(DownloadFile, EachCallHasAConnectionOfItsOwn)
    {
        // This server keeps connections open for reuse.
        testing::LoopbackServer reusable(
            [](const std::string&, const testing::LoopbackServer::Connection& connection) {
                connection.send(testing::keep_alive_response(200, "OK", "body"));
            },
            testing::LoopbackServer::KeepAlive::Yes);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(run("download_file", download_call(reusable.url("/same.txt"), "same.txt")), resolved);
        // Four requests over four connections: no call reuses another call's connection. The four
        // saves find free names, so four files remain.
        EXPECT_EQ(reusable.requests(), 4);
        EXPECT_EQ(reusable.connections(), 4);
        EXPECT_EQ(saved_files().size(), 4u);
    }

    TEST_F(DownloadFile, TheBodyIsWrittenPrivatelyAsItArrivesAndHandedOverWhenComplete)
    {
        // 2 << 20 = 2097152 bytes per half; Content-Length announces 4194304.
        const std::string first_half(2 << 20, 'a');
        const std::string second_half(2 << 20, 'b');
        std::promise<void> go_on;
        auto resumed = go_on.get_future().share();
        std::atomic<bool> half_sent { false };
        testing::LoopbackServer halting([&](const std::string&, const testing::LoopbackServer::Connection& connection) {
            auto length = std::to_string(first_half.size() + second_half.size());
            connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + first_half);
            half_sent = true;
            // The server's thread waits here until the test releases it, holding back the second
            // half.
            resumed.wait();
            connection.send(second_half);
        });
        testing::AnswerRecorder recorder;
        dispatch_command(shell::CommandCall {
            "download_file", download_call(halting.url("/big.bin"), "big.bin"), window, recorder.responder() });

        // The first half reaches the private file while the server holds the rest back.
        bool streamed = false;
        // Polls up to 2000 times at 10 ms (about 20 s) until one staged file holds exactly the
        // first half.
        for (int i = 0; i < 2000 && !streamed; ++i) {
            auto files = staged_files();
            streamed = half_sent && files.size() == 1 && files.begin()->second == first_half.size();
            if (!streamed)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(streamed);
        // While the body is incomplete, nothing is in the download folder and no answer has been
        // given.
        EXPECT_TRUE(saved_files().empty());
        EXPECT_TRUE(recorder.answers().empty());

        // Releases the server. The answer, the handed-over file and the empty staging folder are
        // all checked after this.
        go_on.set_value();
        EXPECT_EQ(recorder.single(), resolved);
        EXPECT_EQ(saved_files(), (std::map<std::string, std::string> { { "big.bin", first_half + second_half } }));
        EXPECT_TRUE(staged_files().empty());
    }

    TEST_F(DownloadFile, ABrokenTransferLeavesNoFileAnywhere)
    {
        testing::LoopbackServer breaking([](const std::string&, const testing::LoopbackServer::Connection& connection) {
            // Announces 10,000,000 bytes but sends only 1 MiB, so the client sees the transfer end
            // early.
            connection.send("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n" + std::string(1 << 20, 'x'));
        });
        auto answer = run("download_file", download_call(breaking.url("/cut.bin"), "cut.bin"));
        EXPECT_EQ(answer, rejected(R"("Network Error: Connection terminated unexpectedly")"));
        EXPECT_EQ(window->scripts(), (std::vector<std::string> { start_toast, failure_toast }));
        EXPECT_TRUE(saved_files().empty());
        EXPECT_TRUE(staged_files().empty());
    }

    TEST_F(DownloadFile, AFailedWriteKeepsWhatWasWrittenInTheDownloadFolder)
    {
        const std::string body(1 << 20, 'w');
        testing::LoopbackServer large([&](const std::string&, const testing::LoopbackServer::Connection& connection) {
            connection.send(testing::http_response(200, "OK", body));
        });
        // 256 << 10 = 262144 bytes; the file left in the download folder holds exactly that prefix
        // of the 1 MiB body.
        constexpr rlim_t limit = 256 << 10;
        Answer answer;
        {
            testing::FileSizeLimit full_disk(limit);
            answer = run("download_file", download_call(large.url("/large.bin"), "large.bin"));
        }
        EXPECT_EQ(answer, rejected(R"j("File too large (os error 27)")j"));
        EXPECT_EQ(window->scripts(), (std::vector<std::string> { start_toast, failure_toast }));
        EXPECT_EQ(saved_files(), (std::map<std::string, std::string> { { "large.bin", body.substr(0, limit) } }));
        EXPECT_TRUE(staged_files().empty());
    }

    // When the event loop no longer takes the toast, the command stops at that point: nothing after
    // it runs and the page's call is never answered.
    TEST_F(DownloadFile, ARefusedToastAbandonsTheCommand)
    {
        // toasts_taken is how many evaluations the window allows before it refuses. requests and
        // files_saved are what must have happened before the command stopped.
        struct Case {
            std::string what;
            std::size_t toasts_taken;
            std::string command;
            std::string arguments;
            int requests;
            std::size_t files_saved;
        };
        // Start refused: nothing is fetched or saved. Success refused: the file is fetched and
        // saved, then no answer is given. Failure refused: /missing is fetched but saves nothing.
        // The bytes case stops before writing.
        for (const auto& c : std::vector<Case> {
                 { "start refused", 0, "download_file", download_call(server.url("/report.pdf"), "a.pdf"), 0, 0 },
                 { "success refused", 1, "download_file", download_call(server.url("/report.pdf"), "b.pdf"), 1, 1 },
                 { "failure refused", 1, "download_file", download_call(server.url("/missing"), "c.pdf"), 1, 0 },
                 { "bytes, start refused", 0, "download_file_by_binary", binary_call(R"("d.bin")", "[1]"), 0, 0 },
             }) {
            // A new server for each case, so its request count starts at zero; the port of
            // `server` in the prebuilt arguments is replaced by this server's port. The bytes case
            // holds no port, so find() gives npos and nothing is replaced.
            testing::LoopbackServer counting { serve_routes };
            auto arguments = c.arguments;
            auto port = std::to_string(server.port());
            if (auto at = arguments.find(port); at != std::string::npos)
                arguments.replace(at, port.size(), std::to_string(counting.port()));
            window = app->add_window("vexa");
            window->refuse_eval_after(c.toasts_taken);
            // Saved files build up across cases, so only this case's increase is checked.
            auto files_before = saved_files().size();

            testing::AnswerRecorder recorder;
            dispatch_command(shell::CommandCall { c.command, arguments, window, recorder.responder() });
            // Waits until the refused toast has also been tried (toasts_taken + 1 calls); then no
            // answer may arrive within 500 ms.
            ASSERT_TRUE(window->wait_for_eval_calls(c.toasts_taken + 1, std::chrono::seconds(20))) << c.what;
            EXPECT_FALSE(recorder.wait_for(1, std::chrono::milliseconds(500))) << c.what;
            EXPECT_EQ(counting.requests(), c.requests) << c.what;
            EXPECT_EQ(saved_files().size() - files_before, c.files_saved) << c.what;
            EXPECT_TRUE(staged_files().empty()) << c.what;
        }
    }

    TEST_F(DownloadFile, TwoDownloadsOfOneNameGiveTwoFiles)
    {
        testing::AnswerRecorder recorder;
        // Both calls start before either is answered; the free-name choice still gives report.pdf
        // and report-1.pdf without a clash.
        for (int i = 0; i < 2; ++i)
            dispatch_command(shell::CommandCall { "download_file",
                download_call(server.url("/report.pdf"), "report.pdf"), window, recorder.responder() });
        ASSERT_TRUE(recorder.wait_for(2));
        EXPECT_EQ(recorder.answers(), (std::vector<Answer> { resolved, resolved }));
        EXPECT_EQ(saved_files(),
            (std::map<std::string, std::string> {
                { "report.pdf", "%PDF-1.7 body" }, { "report-1.pdf", "%PDF-1.7 body" } }));
    }

    TEST_F(DownloadFile, StalledDownloadsHoldNoWorker)
    {
        // Each of the 32 calls asks for /slow, which the server never answers.
        constexpr int stalled = 32;
        testing::AnswerRecorder slow;
        for (int i = 0; i < stalled; ++i)
            dispatch_command(shell::CommandCall {
                "download_file", download_call(server.url("/slow"), "slow.bin"), window, slow.responder() });
        // Wait until the server holds every request, so each of them is really waiting.
        for (int i = 0; i < 500 && server.requests() < stalled; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(server.requests(), stalled);

        // The bytes command is answered while all 32 downloads are still waiting.
        EXPECT_EQ(run("download_file_by_binary", binary_call(R"("quick.bin")", "[1,2,3]")), resolved);
        EXPECT_TRUE(slow.answers().empty());

        // Once the server goes away every stalled download fails on its own.
        server.stop();
        // Stopping the server ends every stalled transfer, each with a "Network Error: "
        // rejection, and only quick.bin is saved.
        ASSERT_TRUE(slow.wait_for(stalled));
        for (const auto& answer : slow.answers())
            EXPECT_TRUE(!answer.success && answer.json.starts_with(R"("Network Error: )")) << answer.json;
        EXPECT_EQ(saved_files(), (std::map<std::string, std::string> { { "quick.bin", "\x01\x02\x03" } }));
    }

}
}
