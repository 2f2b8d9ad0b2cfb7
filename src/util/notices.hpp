#pragma once

#include "shell/window.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace moxvale {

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

}
