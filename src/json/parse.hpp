#pragma once

#include "json/cursor.hpp"
#include "json/value.hpp"

#include <cstddef>
#include <string_view>

namespace moxvale::json {

// How deep arrays and objects may nest in a value that is built. Values are destroyed and copied
// recursively, so a text from a page must not be able to build one deep enough to exhaust the
// stack; skipping a value has no such limit.
inline constexpr std::size_t max_value_depth = 128;

// Reads a whole text as one JSON value; only whitespace may follow it. Arrays whose elements are
// all integers from 0 to 255 come out packed (Array::is_packed), built without a value per element.
ReadResult<Value> parse(std::string_view text);

// Reads one value at the cursor, leaving the cursor just after it.
ReadResult<Value> read_value(Cursor& cursor);

}
