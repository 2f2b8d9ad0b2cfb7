#include "main/params.hpp"

#include "shell/command_texts.hpp"
#include "json/messages.hpp"
#include "json/parse.hpp"
#include "json/type_names.hpp"

#include <optional>

// Page arguments are read from a parsed value, not with the record reader that reads the app
// configuration, because their refusals are those of a reader of a value already read. The whole
// argument text is judged as JSON first, so a syntax fault anywhere in it is reported ahead of any
// field fault, with its place in the text; the record is then looked up under its key among members
// that are otherwise never read, and a field fault carries no place ("invalid type: integer `5`,
// expected a string"). The record reader reads the fields while it walks the text: it would report
// the first fault in text order, a field's before a later syntax fault, each with its line and column.

namespace moxvale {

namespace {

    std::string invalid_type(const json::Value& found, std::string_view expected)
    {
        return json::invalid_type_message(json::describe_found(found), expected);
    }

    Result<std::string> read_text(json::Value& value)
    {
        if (!value.is_string())
            return fail(invalid_type(value, json::expecting_string));
        return std::move(value.as_string());
    }

    // An integer outside 0..255 is the right kind with a wrong value; anything else is the wrong kind.
    std::string invalid_byte(const json::Value& value)
    {
        switch (value.kind()) {
        case json::Value::Kind::Unsigned:
            return json::invalid_value_message(json::found_unsigned(value.as_unsigned()), json::u8_type_name);
        case json::Value::Kind::Signed:
            return json::invalid_value_message(json::found_signed(value.as_signed()), json::u8_type_name);
        default:
            return invalid_type(value, json::u8_type_name);
        }
    }

    // The reader keeps an array of small integers packed, so a file sent as one number per byte costs
    // one byte per element; only an array that is not all bytes is walked element by element, to find
    // the first one that fails.
    Result<std::vector<std::uint8_t>> read_bytes(json::Value& value)
    {
        if (!value.is_array())
            return fail(invalid_type(value, json::expecting_sequence));
        auto& array = value.as_array();
        if (array.is_packed())
            return array.take_bytes();
        std::vector<std::uint8_t> bytes;
        bytes.reserve(array.size());
        for (const auto& element : array.items()) {
            if (element.kind() != json::Value::Kind::Unsigned || element.as_unsigned() > 255)
                return fail(invalid_byte(element));
            bytes.push_back(static_cast<std::uint8_t>(element.as_unsigned()));
        }
        return bytes;
    }

    // Takes one field from an object member: a second member of the same name is an error even though
    // the first one was fine.
    template <typename T, typename Read>
    Result<void> take_field(std::optional<T>& field, std::string_view name, json::Value& value, Read read)
    {
        if (field)
            return fail(json::duplicate_field_message(name));
        auto read_value = read(value);
        if (!read_value)
            return tl::unexpected(read_value.error());
        field = std::move(*read_value);
        return {};
    }

    constexpr std::string_view download_file_params_name = "struct DownloadFileParams";
    constexpr std::string_view binary_download_params_name = "struct BinaryDownloadParams";

    Result<DownloadFileParams> download_file_params_from_object(json::Object& object)
    {
        std::optional<std::string> url;
        std::optional<std::string> filename;
        for (auto& [name, value] : object) {
            Result<void> taken;
            if (name == "url")
                taken = take_field(url, "url", value, [](json::Value& v) { return read_text(v); });
            else if (name == "filename")
                taken = take_field(filename, "filename", value, [](json::Value& v) { return read_text(v); });
            if (!taken)
                return tl::unexpected(taken.error());
        }
        if (!url)
            return fail(json::missing_field_message("url"));
        if (!filename)
            return fail(json::missing_field_message("filename"));
        return DownloadFileParams { std::move(*url), std::move(*filename) };
    }

    // `given` is the byte list that came beside the arguments text: it is the field `binary`, and a
    // member of that name in the text is then a second one.
    Result<BinaryDownloadParams> binary_download_params_from_object(
        json::Object& object, std::optional<std::vector<std::uint8_t>> given)
    {
        std::optional<std::string> filename;
        std::optional<std::vector<std::uint8_t>> binary = std::move(given);
        for (auto& [name, value] : object) {
            Result<void> taken;
            if (name == "filename")
                taken = take_field(filename, "filename", value, [](json::Value& v) { return read_text(v); });
            else if (name == "binary")
                taken = take_field(binary, "binary", value, [](json::Value& v) { return read_bytes(v); });
            if (!taken)
                return tl::unexpected(taken.error());
        }
        if (!filename)
            return fail(json::missing_field_message("filename"));
        if (!binary)
            return fail(json::missing_field_message("binary"));
        return BinaryDownloadParams { std::move(*filename), std::move(*binary) };
    }

    // The array form lists the fields in declared order. Each element is read before the count is
    // judged, so a wrong first element is reported ahead of a missing second one.
    template <typename Record, typename ReadFirst, typename ReadSecond>
    Result<Record> record_from_array(
        json::Array& array, std::string_view record_name, ReadFirst read_first, ReadSecond read_second)
    {
        std::string expected = std::string(record_name) + " with 2 elements";
        if (array.empty())
            return fail(json::invalid_length_message(0, expected));
        // The array is ours to take apart: the readers move texts and bytes out of its elements.
        auto& items = array.items();
        auto first = read_first(items[0]);
        if (!first)
            return tl::unexpected(first.error());
        if (items.size() == 1)
            return fail(json::invalid_length_message(1, expected));
        auto second = read_second(items[1]);
        if (!second)
            return tl::unexpected(second.error());
        if (items.size() > 2)
            return fail(json::invalid_length_message(items.size(), "fewer elements in array"));
        return Record { std::move(*first), std::move(*second) };
    }

    Result<DownloadFileParams> download_file_params_from_array(json::Array& array)
    {
        auto text = [](json::Value& v) { return read_text(v); };
        return record_from_array<DownloadFileParams>(array, download_file_params_name, text, text);
    }

    Result<BinaryDownloadParams> binary_download_params_from_array(json::Array& array)
    {
        return record_from_array<BinaryDownloadParams>(
            array, binary_download_params_name, [](json::Value& v) { return read_text(v); },
            [](json::Value& v) { return read_bytes(v); });
    }

    template <typename Record, typename FromObject, typename FromArray>
    Result<Record> deserialize_arg(std::string_view command, std::string_view key, json::Value& arguments,
        std::string_view record_name, FromObject from_object, FromArray from_array)
    {
        if (key.empty())
            return fail("command " + std::string(command) + " has an argument with no name with a non-optional value");
        json::Value* value = arguments.find(key);
        if (!value)
            return fail(shell::missing_key_text(command, key));
        if (value->is_object())
            return from_object(value->as_object());
        if (value->is_array())
            return from_array(value->as_array());
        return fail(invalid_type(*value, record_name));
    }

    Result<DownloadFileParams> deserialize_download_file_params_arg(
        std::string_view command, std::string_view key, json::Value& arguments)
    {
        return deserialize_arg<DownloadFileParams>(command, key, arguments, download_file_params_name,
            download_file_params_from_object, download_file_params_from_array);
    }

    // `given` is the byte list that came beside the arguments text, if any, and is moved from when
    // read. It completes the object form only: the page sends it so, and an array form has no member
    // to leave out.
    Result<BinaryDownloadParams> deserialize_binary_download_params_arg(std::string_view command, std::string_view key,
        json::Value& arguments, std::optional<std::vector<std::uint8_t>>& given)
    {
        return deserialize_arg<BinaryDownloadParams>(
            command, key, arguments, binary_download_params_name,
            [&given](json::Object& object) { return binary_download_params_from_object(object, std::move(given)); },
            binary_download_params_from_array);
    }

    template <typename Record, typename Deserialize>
    Result<Record> read_arg(
        std::string_view command, std::string_view key, json::Value& arguments, Deserialize deserialize)
    {
        auto record = deserialize(command, key, arguments);
        if (!record)
            return fail(shell::invalid_args_text(command, key, record.error().message));
        return record;
    }

    // The bridge always hands over the JSON text of an object; a text that does not read is reported
    // like any other argument that cannot be read.
    template <typename Record, typename Deserialize>
    Result<Record> parse_and_read_arg(
        std::string_view command, std::string_view key, std::string_view arguments_json, Deserialize deserialize)
    {
        auto arguments = json::parse(arguments_json);
        if (!arguments)
            return fail(shell::invalid_args_text(command, key, arguments.error().plain()));
        return read_arg<Record>(command, key, *arguments, deserialize);
    }

}

std::string describe_download_file_params() { return std::string(download_file_params_name); }
std::string describe_binary_download_params() { return std::string(binary_download_params_name); }

Result<DownloadFileParams> read_download_file_params(
    std::string_view command, std::string_view key, json::Value& arguments)
{
    return read_arg<DownloadFileParams>(command, key, arguments, deserialize_download_file_params_arg);
}

Result<BinaryDownloadParams> read_binary_download_params(
    std::string_view command, std::string_view key, json::Value& arguments)
{
    std::optional<std::vector<std::uint8_t>> none;
    return read_arg<BinaryDownloadParams>(
        command, key, arguments, [&none](std::string_view command, std::string_view key, json::Value& arguments) {
            return deserialize_binary_download_params_arg(command, key, arguments, none);
        });
}

Result<DownloadFileParams> read_download_file_params(
    std::string_view command, std::string_view key, const shell::CommandCall& call)
{
    return parse_and_read_arg<DownloadFileParams>(
        command, key, call.arguments_json, deserialize_download_file_params_arg);
}

Result<BinaryDownloadParams> read_binary_download_params(
    std::string_view command, std::string_view key, const shell::CommandCall& call)
{
    return read_binary_download_params(command, key, call.arguments_json, call.binary);
}

Result<BinaryDownloadParams> read_binary_download_params(std::string_view command, std::string_view key,
    std::string_view arguments_json, std::optional<std::vector<std::uint8_t>> binary)
{
    return parse_and_read_arg<BinaryDownloadParams>(command, key, arguments_json,
        [&binary](std::string_view command, std::string_view key, json::Value& arguments) {
            return deserialize_binary_download_params_arg(command, key, arguments, binary);
        });
}

}
