/*
 * Death tests pin how each way of ending the process behaves. stop_program, stop_running_program
 * and stop_in_callback exit with 101 and print one line, end_process exits with its own code and
 * prints nothing, and report_failure prints a line and returns. Each end runs inside EXPECT_EXIT's
 * block after registering a handler that prints a marker line, so the anchored stderr pattern
 * shows whether exit handlers ran. The last test shows that end_process still flushes stdio
 * buffers.
 */
#include "base/failure_policy.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace moxvale {
namespace {

    // An exit handler that says it ran: std::exit runs it, _exit does not.
    void say_exit_handlers_ran() { std::fputs("exit handlers ran\n", stderr); }

    struct EndCase {
        std::string what;
        std::function<void()> end;
        int code;
        std::string stderr_pattern;
    };

    // Every end of the process: its exit code, its one line on standard error, and whether the
    // exit handlers (static destructors among them) run.
    TEST(FailurePolicy, EachEndHasItsCodeItsLineAndItsWayOut)
    {
        // Only stop_program's pattern contains the marker line, so it alone passes through the
        // exit handlers. The anchored patterns also reject any extra output.
        std::vector<EndCase> cases {
            { "start-up stop", [] { stop_program("Failed to get data dirname"); }, 101,
                "^Failed to get data dirname\nexit handlers ran\n$" },
            { "stop once the page runs", [] { stop_running_program("Failed to close the window: gone"); }, 101,
                "^Failed to close the window: gone\n$" },
            { "stop in a callback, std::exception",
                [] {
                    // The stop is called inside the catch so that the exception in flight is the
                    // one whose what() text it appends after a colon.
                    try {
                        throw std::runtime_error("no tray");
                    } catch (...) {
                        stop_in_callback("registering the tray item failed");
                    }
                },
                101, "^registering the tray item failed: no tray\n$" },
            { "stop in a callback, anything else",
                [] {
                    try {
                        // A non-standard exception carries no message, so the suffix falls back to
                        // the generic text seen in this case's pattern.
                        throw 7;
                    } catch (...) {
                        stop_in_callback("a task on the event loop failed");
                    }
                },
                101, "^a task on the event loop failed: unknown error\n$" },
            { "ordinary end", [] { end_process(0); }, 0, "^$" },
            { "ordinary end, other code", [] { end_process(3); }, 3, "^$" },
        };
        for (const auto& c : cases) {
            // The handler is registered inside the death-test block just before the end, so a run
            // whose stderr lacks the marker shows the handlers were skipped.
            EXPECT_EXIT(
                {
                    std::atexit(say_exit_handlers_ran);
                    c.end();
                },
                testing::ExitedWithCode(c.code), c.stderr_pattern)
                << c.what;
        }
    }

    TEST(FailurePolicy, ReportingWritesOneLineAndGoesOn)
    {
        struct Case {
            std::function<void()> raise;
            std::string line;
        };
        for (const auto& c :
            std::vector<Case> {
                { [] { throw std::runtime_error("disk full"); }, "saving the web view's download failed: disk full\n" },
                { [] { throw 7; }, "saving the web view's download failed\n" },
            }) {
            testing::internal::CaptureStderr();
            try {
                c.raise();
            } catch (...) {
                // Unlike stop_in_callback, a non-standard exception adds no suffix here, as the
                // second expectation shows, and control comes back to the loop.
                report_failure("saving the web view's download failed");
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        }
    }

    // Output still buffered when the process ends is written, though no destructor runs.
    TEST(FailurePolicy, EndingFlushesBufferedOutput)
    {
        EXPECT_EXIT(
            {
                std::setvbuf(stderr, nullptr, _IOFBF, 4096);
                std::fputs("still buffered\n", stderr);
                end_process(0);
            },
            testing::ExitedWithCode(0), "^still buffered\n$");
    }

}
}
