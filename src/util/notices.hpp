#pragma once

#include "base/result.hpp"
#include "shell/window.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace moxvale {

enum class DownloadNoticeKind : std::uint8_t { Start = 0, Success = 1, Failure = 2 };

// The notice text for one moment of a download, in Chinese when LANG starts with exactly "zh",
// else in English. LANG is read anew on every call.
std::string download_notice_text(DownloadNoticeKind kind);

// Shows `message` as a toast in the window's page by evaluating vexaToast(<message as a JSON
// string>); in it. Fire and forget: it does not wait for the page; any thread. Fails when the
// request cannot be handed to the window (its event loop has ended); a command that meets this
// stops at that point and leaves its call unanswered.
[[nodiscard]] Result<> show_page_toast(shell::Window& window, std::string_view message);

}
