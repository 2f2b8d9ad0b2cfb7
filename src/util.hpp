#pragma once

#include "app/config.hpp"
#include "shell/config.hpp"
#include "shell/window.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace moxvale {

// Start-up stop: writes the message and a line feed to standard error and ends the process with
// exit code 101. Nothing made on disk before is undone.
[[noreturn]] void stop_program(std::string_view message);

// Reads the compiled-in app configuration, then the compiled-in shell configuration; a failure of
// either stops the program with its message and the reading error's debug form.
std::pair<VexaConfig, shell::ShellConfig> load_embedded_configs();
// The same steps on given texts, for tests: the stop message on failure.
Result<std::pair<VexaConfig, shell::ShellConfig>> load_configs(std::string_view app_text, std::string_view shell_text);

// Makes sure the per-user data directory (the user's data folder joined with the product name)
// exists, creating it and the missing folders above it with mode 0700; stops the program on failure.
std::filesystem::path ensure_data_directory(const shell::ShellConfig& shell_config);
// The same step, for tests: the stop message on failure.
Result<std::filesystem::path> prepare_data_directory(const shell::ShellConfig& shell_config);

enum class DownloadNoticeKind : std::uint8_t { Start = 0, Success = 1, Failure = 2 };

// The notice text for one moment of a download, in Chinese when LANG starts with exactly "zh",
// else in English. LANG is read anew on every call.
std::string download_notice_text(DownloadNoticeKind kind);

// Thrown by show_page_toast when the window no longer takes requests (its event loop has ended).
// The command task that asked stops at that point: the worker pool ends a task that throws without
// answering its call.
struct PageToastRefused { };

// Shows `message` as a toast in the window's page by evaluating vexaToast(<message as a JSON
// string>); in it. Fire and forget: it does not wait for the page; any thread. Throws
// PageToastRefused when the request cannot be handed to the window.
void show_page_toast(shell::Window& window, std::string_view message);

// A path in the same folder as `target` that names no existing entry at the time of the look-up:
// the target itself when free, else the name with "-N" before its extension.
std::string next_free_file_path(const std::string& target);

}
