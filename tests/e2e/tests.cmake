# End-to-end tests: real programs under Xvfb with openbox, watched from outside by harness.py.
# Each test serves its site on a fixed loopback port; the port's lock keeps two tests off it.

# The shell alone, with one window built from its command line.
add_executable(shell_probe ${CMAKE_CURRENT_LIST_DIR}/shell_probe.cpp)
target_link_libraries(shell_probe PRIVATE moxvale_shell_gtk PkgConfig::GTK3 PkgConfig::WEBKIT)
# Beside the programs, where the shell finds its web process guard.
set_target_properties(shell_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")

add_test(NAME e2e_shell_window
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/shell_window.py $<TARGET_FILE:shell_probe>)
set_tests_properties(e2e_shell_window PROPERTIES TIMEOUT 600 RESOURCE_LOCK loopback_port_47811)

# The sign-in redirect listener, on the same probe: a granted site on 47815 and a foreign one on 47816.
add_test(NAME e2e_sign_in_listener
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/sign_in_listener.py $<TARGET_FILE:shell_probe>)
set_tests_properties(e2e_sign_in_listener PROPERTIES TIMEOUT 300
    RESOURCE_LOCK "loopback_port_47815;loopback_port_47816")
# The real program's sign-in listener under a flood of silent connections, with the open-file limit
# at 1024: a variant whose start address on 47817 may use the sign-in and page commands.
moxvale_program(moxvale_e2e_sign_in "${CMAKE_CURRENT_LIST_DIR}/configs/sign_in_app.json"
    "${CMAKE_CURRENT_LIST_DIR}/configs/sign_in_shell.json")
add_test(NAME e2e_sign_in_flood
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/sign_in_flood.py $<TARGET_FILE:moxvale_e2e_sign_in>)
set_tests_properties(e2e_sign_in_flood PROPERTIES TIMEOUT 300 RESOURCE_LOCK loopback_port_47817)

# Tray menu and activation shortcut: variants with the tray on or off and with a shortcut, each with
# its own site port.
foreach(variant tray_on tray_off shortcut_toggle shortcut_unreadable)
    moxvale_program(moxvale_${variant} "${CMAKE_CURRENT_LIST_DIR}/configs/${variant}.json"
        "${CMAKE_SOURCE_DIR}/config/shell.json")
endforeach()

# Failing tray and shortcut handlers in the shell probe; the page is a compiled-in asset, no port.
add_test(NAME e2e_callback_stops
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/callback_stops.py $<TARGET_FILE:shell_probe>)
set_tests_properties(e2e_callback_stops PROPERTIES TIMEOUT 300)

# The command bridge: a probe whose own handler answers the page's program commands.
add_executable(bridge_probe ${CMAKE_CURRENT_LIST_DIR}/bridge_probe.cpp)
target_link_libraries(bridge_probe PRIVATE moxvale_shell_gtk)
set_target_properties(bridge_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
add_test(NAME e2e_bridge_calls
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/bridge_calls.py $<TARGET_FILE:bridge_probe>)
set_tests_properties(e2e_bridge_calls PROPERTIES TIMEOUT 300 RESOURCE_LOCK "loopback_port_47831;loopback_port_47832")
# Preloaded into the tray program by one tray test: the indicator library's session bus arrives late.
add_library(late_bus_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/late_bus_shim.c)
target_link_libraries(late_bus_shim PRIVATE PkgConfig::GTK3 ${CMAKE_DL_LIBS})
add_test(NAME e2e_tray_menu COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/tray_menu.py
    $<TARGET_FILE:moxvale_tray_on> $<TARGET_FILE:moxvale_tray_off> $<TARGET_FILE:late_bus_shim>)
set_tests_properties(e2e_tray_menu PROPERTIES TIMEOUT 600 RESOURCE_LOCK loopback_port_47841)
add_test(NAME e2e_shortcut_toggle COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/shortcut_toggle.py
    $<TARGET_FILE:moxvale_shortcut_toggle> $<TARGET_FILE:moxvale_shortcut_unreadable>)
set_tests_properties(e2e_shortcut_toggle PROPERTIES TIMEOUT 300 RESOURCE_LOCK loopback_port_47842)

# The program itself, built with a start address on the test site.
moxvale_program(moxvale_e2e_site "${CMAKE_CURRENT_LIST_DIR}/configs/site_app.json"
    "${CMAKE_CURRENT_LIST_DIR}/configs/site_shell.json")
add_test(NAME e2e_program_window
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/program_window.py $<TARGET_FILE:moxvale_e2e_site>)
set_tests_properties(e2e_program_window PROPERTIES TIMEOUT 300 RESOURCE_LOCK loopback_port_47812)
# The same program's first start from an empty home with no XDG variables, as a new account has it.
add_test(NAME e2e_fresh_home
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/fresh_home.py $<TARGET_FILE:moxvale_e2e_site>)
set_tests_properties(e2e_fresh_home PROPERTIES TIMEOUT 300 RESOURCE_LOCK loopback_port_47812)
# The run script's display-less part, with the same program and one that stops at start-up.
add_test(NAME e2e_run_script COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/run_script.py
    $<TARGET_FILE:moxvale_e2e_site> $<TARGET_FILE:moxvale_startup_empty_windows>)
set_tests_properties(e2e_run_script PROPERTIES TIMEOUT 420 RESOURCE_LOCK loopback_port_47812)

# The product installed into a temporary prefix, its desktop entry launched as a desktop launches it.
add_test(NAME e2e_installed_entry
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/installed_entry.py ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_installed_entry PROPERTIES TIMEOUT 300)

# The page commands and the page scripts in the real program: variants whose start address is a test
# site with command access. Nothing listens on 47852, the download tests' refusing address.
foreach(variant download page)
    moxvale_program(moxvale_e2e_${variant} "${CMAKE_CURRENT_LIST_DIR}/configs/${variant}_app.json"
        "${CMAKE_CURRENT_LIST_DIR}/configs/${variant}_shell.json")
endforeach()
add_test(NAME e2e_download_commands
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/download_commands.py $<TARGET_FILE:moxvale_e2e_download>)
set_tests_properties(e2e_download_commands PROPERTIES TIMEOUT 240
    RESOURCE_LOCK "loopback_port_47851;loopback_port_47852")
add_test(NAME e2e_page_scripts
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/page_scripts.py $<TARGET_FILE:moxvale_e2e_page>)
set_tests_properties(e2e_page_scripts PROPERTIES TIMEOUT 240 RESOURCE_LOCK loopback_port_47855)

# Hostile page input and faults in the real program, built with the start address
# http://127.0.0.1:47871/; 47872 is a foreign site and nothing listens on 47889. The scripts share the
# variant and the ports.
moxvale_program(moxvale_e2e_hostile "${CMAKE_CURRENT_LIST_DIR}/configs/hostile_app.json"
    "${CMAKE_CURRENT_LIST_DIR}/configs/hostile_shell.json")
foreach(script calls origins faults uploads web_downloads)
    add_test(NAME e2e_hostile_${script}
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/hostile_${script}.py $<TARGET_FILE:moxvale_e2e_hostile>)
    set_tests_properties(e2e_hostile_${script} PROPERTIES TIMEOUT 600
        RESOURCE_LOCK "loopback_port_47871;loopback_port_47872;loopback_port_47889")
endforeach()

# Each end-to-end test runs a display server, a window manager, the program and its web processes:
# counting it as two processors keeps a parallel run from loading the machine past what the
# window and tray timings allow.
get_property(moxvale_e2e_tests DIRECTORY PROPERTY TESTS)
foreach(test ${moxvale_e2e_tests})
    if(test MATCHES "^e2e_")
        set_tests_properties(${test} PROPERTIES PROCESSORS 2)
    endif()
endforeach()
