#include "app/window.hpp"
#include "main/dispatch.hpp"
#include "shell/app.hpp"
#include "shell/gtk/app_impl.hpp"
#include <embedded/app/page_script.hpp>
#  include "embedded/main/tray_icon_rgba.hpp"
