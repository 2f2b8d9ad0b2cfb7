#pragma once

#include "json/value.hpp"

#include <string>
#include <string_view>

namespace moxvale::json {

// Compact JSON: no blank or line break outside strings.
//
// Strings: \" and \\, the short escapes \b \t \n \f \r, every other control character as \u00xx
// (lower-case hex); everything else, the solidus and non-ASCII UTF-8 included, is written as it is.
// The result is also a valid JavaScript expression (U+2028 and U+2029 are allowed in JavaScript
// strings), so it may stand in a script that is run as it is, but not inside a <script> element.
//
// Floats: the shortest decimal that reads back to the same double; plain notation from 1e-5 up to
// below 1e16, with ".0" on whole values (1200.0), otherwise exponent notation (1e16, 1.5e-7).
// A value that is not finite is written null.
std::string write_compact(const Value& value);
void write_compact(std::string& out, const Value& value);

void write_string(std::string& out, std::string_view text);
void write_double(std::string& out, double value);
// The float form above as a text of its own ("NaN", "inf" or "-inf" for values that are not finite).
std::string format_double(double value);

}
