# Turns a file into a C++ header that holds its bytes as one std::string_view, so page scripts
# and configuration texts are compiled in and never read from disk at run time.
#
#   moxvale_embed(OUTPUT <header> NAME <identifier> FILE <path>)
#
# The header is regenerated whenever the file changes.
function(moxvale_embed)
    cmake_parse_arguments(EMBED "" "OUTPUT;NAME;FILE" "" ${ARGN})
    add_custom_command(
        OUTPUT "${EMBED_OUTPUT}"
        COMMAND "${CMAKE_COMMAND}" -DINPUT=${EMBED_FILE} -DOUTPUT=${EMBED_OUTPUT} -DNAME=${EMBED_NAME}
                -P "${MOXVALE_EMBED_SCRIPT}"
        DEPENDS "${EMBED_FILE}" "${MOXVALE_EMBED_SCRIPT}"
        COMMENT "Embedding ${EMBED_FILE}"
        VERBATIM)
endfunction()

set(MOXVALE_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake" CACHE INTERNAL "")
