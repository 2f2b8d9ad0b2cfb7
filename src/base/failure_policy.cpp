#include "base/failure_policy.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <unistd.h>

namespace moxvale {

namespace {

    // Writes "<where>: <what the exception being handled says>", or "<where><otherwise>" for one that
    // is no std::exception. The text is written inside the handler, while the exception still lives.
    void write_failure(const char* where, const char* otherwise) noexcept
    {
        try {
            if (auto current = std::current_exception())
                std::rethrow_exception(current);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", where, error.what());
            return;
        } catch (...) {
        }
        std::fprintf(stderr, "%s%s\n", where, otherwise);
    }

    // One call, so the line is not split by another thread's output.
    void write_line(std::string_view message) noexcept
    {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    }

}

void stop_program(std::string_view message)
{
    write_line(message);
    std::fflush(stderr);
    std::exit(101);
}

void stop_running_program(std::string_view message) noexcept
{
    write_line(message);
    end_process(101);
}

void stop_in_callback(const char* where) noexcept
{
    write_failure(where, ": unknown error");
    end_process(101);
}

void report_failure(const char* where) noexcept { write_failure(where, ""); }

void end_process(int code) noexcept
{
    std::fflush(nullptr);
    ::_exit(code);
}

}
