// Any text given as the arguments of the two page commands gives a record or a rejection that
// names the argument and the command. A byte list that reads holds exactly the elements of the
// `binary` array, whether the reader kept that array packed or not. Every JSON text that reads is
// written back and read again to the same text.
#include "main/params.hpp"

#include "json/parse.hpp"
#include "json/writer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

template <typename Record> void check_rejection(const moxvale::Result<Record>& record, std::string_view command)
{
    if (record)
        return;
    auto prefix = "invalid args `params` for command `" + std::string(command) + "`: ";
    const auto& message = record.error().message;
    if (!message.starts_with(prefix) || message.size() == prefix.size())
        fault("rejection without its prefix or reason: " + message);
}

// The `binary` value that the reader took: the first member of that name of an object `params`,
// or the second element of an array `params`.
moxvale::json::Value* binary_value(moxvale::json::Value& arguments)
{
    auto* params = arguments.find("params");
    if (!params)
        return nullptr;
    if (params->is_object())
        return params->find("binary");
    if (params->is_array() && params->as_array().size() >= 2)
        return &params->as_array().items()[1];
    return nullptr;
}

void check_bytes(std::string_view text, const moxvale::BinaryDownloadParams& record)
{
    auto arguments = moxvale::json::parse(text);
    if (!arguments)
        fault("arguments read for the command but not as JSON: " + arguments.error().plain());
    auto* binary = binary_value(*arguments);
    if (!binary || !binary->is_array())
        fault("a byte list read from no array");
    // items() unpacks a packed array into values, which is not the path the command reader took.
    auto& items = binary->as_array().items();
    if (items.size() != record.binary.size())
        fault("byte count differs from the array's length");
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind() != moxvale::json::Value::Kind::Unsigned || items[i].as_unsigned() != record.binary[i])
            fault("byte " + std::to_string(i) + " differs from its element");
    }
}

void check_round_trip(std::string_view text)
{
    auto value = moxvale::json::parse(text);
    if (!value)
        return;
    auto written = moxvale::json::write_compact(*value);
    auto again = moxvale::json::parse(written);
    if (!again)
        fault("written JSON does not read back: " + again.error().plain() + " in " + written);
    if (moxvale::json::write_compact(*again) != written)
        fault("written JSON reads back as another value: " + written);
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    moxvale::shell::CommandCall call;
    call.arguments_json.assign(reinterpret_cast<const char*>(data), size);

    call.name = "download_file";
    check_rejection(moxvale::read_download_file_params(call.name, "params", call), call.name);

    call.name = "download_file_by_binary";
    auto binary = moxvale::read_binary_download_params(call.name, "params", call);
    check_rejection(binary, call.name);
    if (binary)
        check_bytes(call.arguments_json, *binary);

    check_round_trip(call.arguments_json);
    return 0;
}
