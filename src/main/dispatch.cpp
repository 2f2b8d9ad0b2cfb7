/*
 * Routes a page command by exact name to one of three download tasks on the command worker pool
 * and rejects every other name with the shell's not-found text. Each task runs on a worker: it
 * reads its record from the call's arguments, rejects with the reader's message when that fails,
 * and otherwise passes the record and the app handle to the matching download function. The
 * responder moves into a completion callback, or stays with the binary task, which answers from
 * the returned outcome.
 */
#include "main/dispatch.hpp"

#include "app/blob_download.hpp"
#include "app/invoke.hpp"
#include "base/timing_mark.hpp"
#include "main/params.hpp"
#include "runtime/worker_pool.hpp"
#include "shell/command_texts.hpp"

#include <string_view>

namespace moxvale {

namespace {

    constexpr std::string_view download_file_command = "download_file";
    constexpr std::string_view download_file_by_binary_command = "download_file_by_binary";
    constexpr std::string_view download_file_by_blob_command = "download_file_by_blob";
    constexpr std::string_view params_key = "params";

    // Success resolves the call with the JSON text null; a failure rejects it with the outcome's
    // message.
    void answer(shell::Responder& responder, const DownloadOutcome& outcome)
    {
        if (outcome)
            responder.resolve_json("null");
        else
            responder.reject(outcome.error().message);
    }

    // A call with no window yields a null app handle, which is still passed on to the download
    // function.
    shell::AppHandle app_of(const shell::CommandCall& call) { return call.window ? call.window->app() : nullptr; }

    void download_file_command_task(shell::CommandCall call)
    {
        auto app = app_of(call);
        auto params = read_download_file_params(call.name, params_key, call);
        if (!params) {
            call.responder.reject(params.error().message);
            return;
        }
        download_file(std::move(app), std::move(*params),
            [responder = std::move(call.responder)](DownloadOutcome outcome) mutable { answer(responder, outcome); });
    }

    // The page script's road for the files it made: the address of the blob, for the web view to save.
    void download_file_by_blob_command_task(shell::CommandCall call)
    {
        timing_mark("task_started");
        auto app = app_of(call);
        auto params = read_download_file_params(call.name, params_key, call);
        if (!params) {
            call.responder.reject(params.error().message);
            return;
        }
        download_file_by_blob(std::move(app), std::move(*params),
            [responder = std::move(call.responder)](DownloadOutcome outcome) mutable { answer(responder, outcome); });
    }

    void download_file_by_binary_command_task(shell::CommandCall call)
    {
        auto app = app_of(call);
        auto params = read_binary_download_params(call.name, params_key, call.arguments_json, std::move(call.binary));
        if (!params) {
            call.responder.reject(params.error().message);
            return;
        }
        // The bytes are in the record now; the arguments text, several times the size of the file, can go.
        std::string().swap(call.arguments_json);
        // The call is answered here only when download_file_by_binary returns an outcome.
        if (auto ended = download_file_by_binary(std::move(app), std::move(*params)))
            answer(call.responder, *ended);
    }

    // The call is moved into the posted closure, so the worker owns its responder and arguments
    // and dispatch_command returns without waiting.
    template <auto Task> void start_detached(shell::CommandCall call)
    {
        runtime::command_workers().post([call = std::move(call)]() mutable { Task(std::move(call)); });
    }

}

void dispatch_command(shell::CommandCall call)
{
    // Compared whole and byte for byte: no case folding, trimming or prefix match.
    if (call.name == download_file_by_binary_command)
        start_detached<download_file_by_binary_command_task>(std::move(call));
    else if (call.name == download_file_command)
        start_detached<download_file_command_task>(std::move(call));
    else if (call.name == download_file_by_blob_command)
        start_detached<download_file_by_blob_command_task>(std::move(call));
    else
        call.responder.reject(shell::command_not_found_text(call.name));
}

}
