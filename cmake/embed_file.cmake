# Script mode: writes OUTPUT, a header defining moxvale::embedded::NAME as the bytes of INPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# Hex escapes keep every byte intact (NUL, quotes, non-ASCII); split in chunks so no line is huge.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f]){64})" "\\1\"\n    \"" escaped "${escaped}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n#pragma once\n#include <string_view>\n\n"
"namespace moxvale::embedded {\n"
"inline constexpr std::string_view ${NAME} { \"${escaped}\", ${byte_count} };\n"
"}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
