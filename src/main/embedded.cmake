# The tray and window image of the compiled-in shell context, compiled in.
embed(tray_icon_rgba "${CMAKE_SOURCE_DIR}/config/png/icon-16.rgba")
