#pragma once

#include "app/invoke.hpp"
#include "base/result.hpp"
#include "shell/bridge.hpp"
#include "json/value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moxvale {

// The expectation texts of the two records in reader messages.
std::string describe_download_file_params();
std::string describe_binary_download_params();

// Read the record under `key` from the call's arguments. A failure is the whole rejection text:
// "invalid args `{key}` for command `{command}`: " and the reader message. Worker threads only:
// this parses the arguments text, which for a byte list runs to megabytes.
Result<DownloadFileParams> read_download_file_params(
    std::string_view command, std::string_view key, const shell::CommandCall& call);
Result<BinaryDownloadParams> read_binary_download_params(
    std::string_view command, std::string_view key, const shell::CommandCall& call);

// The same for arguments given as text, with the bytes that came beside it (CommandCall::binary),
// which are moved into the record rather than copied.
Result<BinaryDownloadParams> read_binary_download_params(std::string_view command, std::string_view key,
    std::string_view arguments_json, std::optional<std::vector<std::uint8_t>> binary);

// The same on arguments already read; the record's texts and bytes are moved out of `arguments`.
Result<DownloadFileParams> read_download_file_params(
    std::string_view command, std::string_view key, json::Value& arguments);
Result<BinaryDownloadParams> read_binary_download_params(
    std::string_view command, std::string_view key, json::Value& arguments);

}
