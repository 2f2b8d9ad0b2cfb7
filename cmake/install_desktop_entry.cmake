# Runs at install time: installs the desktop entry with its Exec line naming the installed program by
# its full path. A bare program name would be looked up in the PATH of whatever starts the entry,
# and a desktop session's PATH rarely holds a per-user prefix such as ~/.local/bin.
# Set before this script: MOXVALE_DESKTOP_ENTRY (the source entry), MOXVALE_DESKTOP_ENTRY_BUILT (where
# the entry is written first) and MOXVALE_PROGRAM_NAME.
set(program "${CMAKE_INSTALL_PREFIX}/bin/${MOXVALE_PROGRAM_NAME}")
# A path of plain characters stands as it is. Any other is quoted by the entry's rules: inside
# double quotes, `"`, `` ` ``, `$` and `\` take a backslash, and the string escapes double every
# backslash once more; a `%` is written `%%`.
set(exec "${program}")
if(NOT program MATCHES "^[A-Za-z0-9/._+-]+$")
    string(REPLACE "\\" "\\\\\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\\\"" exec "${exec}")
    string(REPLACE "`" "\\\\`" exec "${exec}")
    string(REPLACE "$" "\\\\$" exec "${exec}")
    string(REPLACE "%" "%%" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
file(READ "${MOXVALE_DESKTOP_ENTRY}" entry)
# A plain replacement, since a regular expression's replacement would take the backslashes.
string(REGEX MATCH "\nExec=[^\n]*" exec_line "${entry}")
string(REPLACE "${exec_line}" "\nExec=${exec}" entry "${entry}")
file(WRITE "${MOXVALE_DESKTOP_ENTRY_BUILT}" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${MOXVALE_DESKTOP_ENTRY_BUILT}")
