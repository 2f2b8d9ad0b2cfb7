#pragma once

#include <string_view>

// What becomes of a failure that nothing handled, and how the process ends.
//
// Expected failures are values (Result) and are handled where they arise; what reaches a
// `catch (...)` is unexpected: memory ran out, or the code is at fault. Where the one who waits can
// still be told as a value, it is: the HTTP client ends a transfer that failed inside with
// "Network Error: Cannot allocate memory", as any failed transfer ends. Every other such block
// calls exactly one of the three helpers below, chosen by what the failure leaves behind:
//
// - Stop, stop_in_callback: the callbacks that keep the shell's own state (the window and its
//   events, the command bridge, the tray, the global shortcut, the sign-in listener, tasks on the
//   event loop, the compiled-in assets, the record of the committed document). Once one of them has
//   failed halfway, the program can no longer tell what the user sees or what the page may do, so
//   it ends with exit code 101 and one line on standard error, as every stop does.
// - Log and go on, report_failure: one piece of work that can be given up on its own without
//   touching the rest: one of the web view's own downloads (it is cancelled), one command task on
//   a worker (its call stays unanswered), the document.domain guard in a web process. One line on
//   standard error says what was lost; the window and all other work go on.
// - Drop, drop_failure: the HTTP client, which reports to its caller alone and has nothing to
//   report with when building the answer itself failed (the caller's callback threw, or memory ran
//   out while the failure was built): that request stays unanswered and the other transfers go
//   on; and the wait for the web processes on the way out, a courtesy that may not change the exit
//   code. Nothing is written: there is no one to tell.
//
// How the process ends:
// - std::exit, in stop_program: the stops of start-up, made by the program's own steps on the main
//   thread before the page can start any command, so no thread of ours runs beside it. The normal
//   end is safe there, and it runs the exit handlers (in a checked build, the leak report).
// - _exit, in every other end (stop_running_program, stop_in_callback, end_process): once the page
//   runs, command workers and the HTTP thread may be inside a download, and tearing down static
//   objects under them could crash the process on its way out and change its exit code. Standard
//   output and error are flushed first, so no message is lost.

namespace moxvale {

// Start-up stop: writes the message and a line feed to standard error and ends the process with
// exit code 101 through std::exit. Nothing made on disk before is undone.
[[noreturn]] void stop_program(std::string_view message);

// The same stop once the page runs (from a hook the shell calls): the message and a line feed on
// standard error, exit code 101, through _exit.
[[noreturn]] void stop_running_program(std::string_view message) noexcept;

// For a catch block of a callback that keeps the shell's state: writes "<where>: <what the
// exception says>" ("unknown error" for one that is no std::exception) and ends the process with
// exit code 101 through _exit. Nothing may unwind into C.
[[noreturn]] void stop_in_callback(const char* where) noexcept;

// For a catch block of one piece of work that is given up: writes "<where>: <what the exception
// says>", or "<where>" alone for one that is no std::exception, and returns.
void report_failure(const char* where) noexcept;

// For a catch block whose failure has no one to be told: does nothing, and says so at the call.
inline void drop_failure() noexcept { }

// Ends the process with `code` through _exit, after flushing standard output and error; no
// destructor runs.
[[noreturn]] void end_process(int code) noexcept;

}
