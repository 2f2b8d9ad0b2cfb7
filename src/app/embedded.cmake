# Page scripts of the app layer (the main window's own scripts), compiled in.
embed(toast_script "${CMAKE_SOURCE_DIR}/scripts/toast.js")
embed(page_script "${CMAKE_SOURCE_DIR}/scripts/page.js")
embed(style_script "${CMAKE_SOURCE_DIR}/scripts/style.js")
