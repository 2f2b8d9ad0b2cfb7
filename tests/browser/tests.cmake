# Page scripts in a real engine: Node's test runner drives Debian's chromium through playwright-core, which
# tools/setup.sh installs into tests/browser/node_modules. Each test file starts its own loopback servers.
add_test(NAME browser_scripts
    COMMAND node --test "${CMAKE_CURRENT_LIST_DIR}/"
    WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}")
set_tests_properties(browser_scripts PROPERTIES TIMEOUT 300 LABELS browser)
