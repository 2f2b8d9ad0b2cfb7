# Start-up stops, on variants of the program with broken or incomplete compiled-in texts.
foreach(variant bad_text empty_windows bad_url_type)
    moxvale_program(moxvale_startup_${variant} "${CMAKE_CURRENT_LIST_DIR}/configs/startup_${variant}.json"
        "${CMAKE_SOURCE_DIR}/config/shell.json")
endforeach()
add_test(NAME e2e_startup_stops COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/startup_stops.py ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_startup_stops PROPERTIES TIMEOUT 180)
