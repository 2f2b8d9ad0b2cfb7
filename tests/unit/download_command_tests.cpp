#include "main.hpp"

#include "fakes/answer_recorder.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/loopback_server.hpp"
#include "fakes/scratch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace moxvale {
namespace {

    namespace fs = std::filesystem;
    using testing::Answer;

    const std::string start_toast = R"(vexaToast("Start downloading~");)";
    const std::string success_toast = R"(vexaToast("Download successful, saved to download directory~");)";
    const std::string failure_toast = R"(vexaToast("Download failed, please check your network connection~");)";

    const Answer resolved { true, "null" };
    Answer rejected(std::string_view json_text) { return Answer { false, std::string(json_text) }; }

    // A home folder whose user-dirs.dirs names a download folder of its own, and the main window.
    class DownloadCommand : public ::testing::Test {
    protected:
        DownloadCommand()
        {
            fs::create_directory(home.path() / "config");
            fs::create_directory(downloads());
            testing::write_text_file(home.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n");
        }

        fs::path downloads() const { return home.path() / "dl"; }

        std::map<std::string, std::string> saved_files() const
        {
            std::map<std::string, std::string> files;
            for (const auto& entry : fs::directory_iterator(downloads()))
                files[entry.path().filename().string()] = testing::read_text_file(entry.path());
            return files;
        }

        // Dispatches one call and waits for its answer.
        Answer run(std::string name, std::string arguments_json)
        {
            testing::AnswerRecorder recorder;
            dispatch_command(
                shell::CommandCall { std::move(name), std::move(arguments_json), window, recorder.responder() });
            auto answer = recorder.single();
            return answer ? *answer : Answer { false, "no answer in time" };
        }

        static std::string binary_call(std::string_view filename_json, std::string_view bytes_json)
        {
            return R"({"params":{"filename":)" + std::string(filename_json) + R"(,"binary":)" + std::string(bytes_json)
                + "}}";
        }

        testing::ScratchFolder home;
        testing::ScopedEnv home_env { "HOME", home.path().string() };
        testing::ScopedEnv config_env { "XDG_CONFIG_HOME", (home.path() / "config").string() };
        testing::ScopedEnv lang_env { "LANG", std::nullopt };
        std::shared_ptr<testing::FakeApp> app { testing::FakeApp::make() };
        std::shared_ptr<testing::FakeWindow> window { app->add_window("vexa") };
    };

    using DownloadFileByBinary = DownloadCommand;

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

    TEST_F(DownloadFileByBinary, FileErrorsAreReportedAfterAFailureNotice)
    {
        struct Case {
            std::string filename_json;
            std::string rejection;
        };
        for (const auto& [filename_json, rejection] : std::vector<Case> {
                 { R"("a\u0000b.txt")", R"("file name contained an unexpected NUL byte")" },
                 { "\"" + std::string(300, 'n') + "\"", R"j("File name too long (os error 36)")j" },
             }) {
            EXPECT_EQ(run("download_file_by_binary", binary_call(filename_json, "[1]")), rejected(rejection));
        }
        EXPECT_TRUE(saved_files().empty());
        EXPECT_EQ(
            window->scripts(), (std::vector<std::string> { start_toast, failure_toast, start_toast, failure_toast }));
    }

    TEST_F(DownloadFileByBinary, AMissingDownloadFolderIsAFileError)
    {
        fs::remove(downloads());
        EXPECT_EQ(run("download_file_by_binary", binary_call(R"("a.txt")", "[1]")),
            rejected(R"j("No such file or directory (os error 2)")j"));
        EXPECT_EQ(window->scripts(), (std::vector<std::string> { start_toast, failure_toast }));
    }

    TEST_F(DownloadFileByBinary, NoticesAreChineseUnderAChineseLang)
    {
        testing::ScopedEnv lang("LANG", "zh_CN.UTF-8");
        EXPECT_EQ(run("download_file_by_binary", binary_call(R"("a.txt")", "[1]")), resolved);
        EXPECT_EQ(run("download_file_by_binary", binary_call(R"("a\u0000.txt")", "[1]")),
            rejected(R"("file name contained an unexpected NUL byte")"));
        EXPECT_EQ(window->scripts(),
            (std::vector<std::string> { R"(vexaToast("开始下载中~");)", R"(vexaToast("下载成功，已保存到下载目录~");)",
                R"(vexaToast("开始下载中~");)", R"(vexaToast("下载失败，请检查你的网络连接~");)" }));
    }

    TEST_F(DownloadCommand, WithoutTheMainWindowNothingIsShownOrSaved)
    {
        app->remove_window("vexa");
        app->add_window("other");
        EXPECT_EQ(
            run("download_file_by_binary", binary_call(R"("a.txt")", "[1]")), rejected(R"("main window not found")"));
        EXPECT_EQ(run("download_file", R"({"params":{"url":"http://127.0.0.1:9/","filename":"a.txt"}})"),
            rejected(R"("main window not found")"));
        EXPECT_TRUE(saved_files().empty());
        EXPECT_TRUE(window->scripts().empty());
    }

    // The routes of the test server.
    void serve_routes(const std::string& path, const testing::LoopbackServer::Connection& connection)
    {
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
        else
            connection.send(testing::http_response(404, "Not Found", ""));
    }

    class DownloadFile : public DownloadCommand {
    protected:
        std::string download_call(std::string_view url, std::string_view filename)
        {
            return R"({"params":{"url":")" + std::string(url) + R"(","filename":")" + std::string(filename) + R"("}})";
        }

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
        EXPECT_EQ(run("download_file", download_call(server.url("/moved"), "moved.pdf")), resolved);
        EXPECT_EQ(run("download_file", download_call(server.url("/empty"), "sub/empty.txt")), resolved);
        EXPECT_EQ(saved_files(),
            (std::map<std::string, std::string> { { "moved.pdf", "%PDF-1.7 body" }, { "empty.txt", "" } }));
    }

    TEST_F(DownloadFile, FailuresAreRejectedAfterAFailureNoticeAndSaveNothing)
    {
        // Bound and closed at once: nothing listens on that port any more.
        testing::LoopbackServer closed { serve_routes };
        auto refused_url = closed.url("/report.pdf");
        closed.stop();

        struct Case {
            std::string url;
            std::string rejection_prefix;
        };
        for (const auto& [url, rejection_prefix] : std::vector<Case> {
                 { server.url("/missing"), R"("Network Error: HTTP status 404 Not Found")" },
                 { server.url("/error"), R"("Network Error: HTTP status 500 Internal Server Error")" },
                 { server.url("/cut"), R"("Network Error: transfer closed with 989 bytes remaining to read")" },
                 { server.url("/loop"), R"("Network Error: Maximum (10) redirects followed")" },
                 { refused_url, R"("Network Error: Failed to connect to 127.0.0.1 port )" },
                 { "file:///etc/hostname", R"("Network Error: Protocol \"file\" not supported)" },
                 { "http://[oops/", R"("Network Error: )" },
             }) {
            window = app->add_window("vexa");
            auto answer = run("download_file", download_call(url, "x.bin"));
            EXPECT_FALSE(answer.success) << url;
            EXPECT_TRUE(answer.json.starts_with(rejection_prefix)) << url << " gave " << answer.json;
            EXPECT_EQ(window->scripts(), (std::vector<std::string> { start_toast, failure_toast })) << url;
        }
        EXPECT_TRUE(saved_files().empty());
    }

    TEST_F(DownloadFile, TwoDownloadsOfOneNameGiveTwoFiles)
    {
        testing::AnswerRecorder recorder;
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
        constexpr int stalled = 32;
        testing::AnswerRecorder slow;
        for (int i = 0; i < stalled; ++i)
            dispatch_command(shell::CommandCall {
                "download_file", download_call(server.url("/slow"), "slow.bin"), window, slow.responder() });
        // Wait until the server holds every request, so each of them is really waiting.
        for (int i = 0; i < 500 && server.requests() < stalled; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(server.requests(), stalled);

        EXPECT_EQ(run("download_file_by_binary", binary_call(R"("quick.bin")", "[1,2,3]")), resolved);
        EXPECT_TRUE(slow.answers().empty());

        // Once the server goes away every stalled download fails on its own.
        server.stop();
        ASSERT_TRUE(slow.wait_for(stalled));
        for (const auto& answer : slow.answers())
            EXPECT_TRUE(!answer.success && answer.json.starts_with(R"("Network Error: )")) << answer.json;
        EXPECT_EQ(saved_files(), (std::map<std::string, std::string> { { "quick.bin", "\x01\x02\x03" } }));
    }

}
}
