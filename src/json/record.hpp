#pragma once

#include "json/cursor.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moxvale::json {

// What the reader of a record needs to know about it.
struct RecordShape {
    // The expectation text of a wrong-kind error: "struct WindowConfig".
    std::string_view description;
    // The expectation text of an array form with too few elements: "struct WindowConfig with 10 elements".
    std::string_view length_description;
    // The keys in declared order; a field's index is its place here.
    std::span<const std::string_view> keys;
    // Bit i set: field i may be left out (it keeps the value it had). Every other field is required.
    std::uint64_t optional_fields { 0 };
    // Whether the record may also be given as an array of its fields in declared order.
    bool array_form { true };
};

// Reads one record at the cursor, as an object (keys in any order, unknown keys skipped, a key
// given twice refused, missing required keys reported in declared order) or as an array of its
// fields. `match_key(std::string_view)` gives the field index of a decoded key, or nothing;
// `read_field(Cursor&, std::size_t index)` reads that field's value into the record being built.
template <typename MatchKey, typename ReadField>
ReadResult<> read_record(Cursor& cursor, const RecordShape& shape, MatchKey&& match_key, ReadField&& read_field);

// The field index of a decoded key among a record's `keys`, matched byte for byte; nothing for a
// key of no field.
std::optional<std::size_t> match_key(std::span<const std::string_view> keys, std::string_view key);

// Field readers. Each starts before the value (whitespace is skipped) and stores what it read.
ReadResult<> read_text(Cursor& cursor, std::string& out);
// A text or null (null gives nothing).
ReadResult<> read_optional_text(Cursor& cursor, std::optional<std::string>& out);
ReadResult<> read_flag(Cursor& cursor, bool& out);
// Any number, converted to the nearest double.
ReadResult<> read_f64(Cursor& cursor, double& out);
// An array whose elements `read_element(Cursor&)` reads one by one.
template <typename ReadElement> ReadResult<> read_list(Cursor& cursor, ReadElement&& read_element);
ReadResult<> read_text_list(Cursor& cursor, std::vector<std::string>& out);

// The parts of read_record that do not depend on the record.
enum class RecordForm : std::uint8_t { Array, Object };
ReadResult<RecordForm> open_record(Cursor& cursor, const RecordShape& shape);
ReadingError record_too_short(Cursor& cursor, const RecordShape& shape, std::size_t count);
ReadingError repeated_key(Cursor& cursor, std::string_view key);
ReadResult<> close_record_object(Cursor& cursor, const RecordShape& shape, std::uint64_t fields_read);
ReadResult<> open_list(Cursor& cursor);

template <typename MatchKey, typename ReadField>
ReadResult<> read_record(Cursor& cursor, const RecordShape& shape, MatchKey&& match_key, ReadField&& read_field)
{
    auto form = open_record(cursor, shape);
    if (!form)
        return tl::unexpected(std::move(form.error()));

    if (*form == RecordForm::Array) {
        for (std::size_t index = 0; index < shape.keys.size(); ++index) {
            auto has_next = cursor.array_has_next(index == 0);
            if (!has_next)
                return tl::unexpected(std::move(has_next.error()));
            if (!*has_next)
                return tl::unexpected(record_too_short(cursor, shape, index));
            if (auto field = read_field(cursor, index); !field)
                return field;
        }
        return cursor.close_record_array();
    }

    std::uint64_t fields_read = 0;
    for (bool first = true;; first = false) {
        auto key = cursor.object_next_key(first);
        if (!key)
            return tl::unexpected(std::move(key.error()));
        if (!*key)
            break;
        std::optional<std::size_t> index = match_key(**key);
        // A repeated key is refused as soon as it is read, whatever its value.
        if (index && ((fields_read >> *index) & 1) != 0)
            return tl::unexpected(repeated_key(cursor, **key));
        if (auto colon = cursor.object_colon(); !colon)
            return colon;
        if (index) {
            fields_read |= std::uint64_t { 1 } << *index;
            if (auto field = read_field(cursor, *index); !field)
                return field;
        } else if (auto skipped = cursor.skip_value(); !skipped) {
            return skipped;
        }
    }
    return close_record_object(cursor, shape, fields_read);
}

template <typename ReadElement> ReadResult<> read_list(Cursor& cursor, ReadElement&& read_element)
{
    if (auto opened = open_list(cursor); !opened)
        return opened;
    for (bool first = true;; first = false) {
        auto has_next = cursor.array_has_next(first);
        if (!has_next)
            return tl::unexpected(std::move(has_next.error()));
        if (!*has_next)
            break;
        if (auto element = read_element(cursor); !element)
            return element;
    }
    cursor.take();
    return {};
}

}
