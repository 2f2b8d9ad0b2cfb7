# Page scripts of the shell layer, compiled in.
embed(bridge_world_script "${CMAKE_SOURCE_DIR}/src/shell/gtk/bridge-world.js")
embed(bridge_page_script "${CMAKE_SOURCE_DIR}/src/shell/gtk/bridge-page.js")
embed(sign_in_redirect_script "${CMAKE_SOURCE_DIR}/src/shell/gtk/sign-in-redirect.js")
embed(domain_guard_script "${CMAKE_SOURCE_DIR}/src/shell/gtk/domain-guard.js")
