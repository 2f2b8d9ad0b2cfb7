#include "shell/window.hpp"
#include "util/notices.hpp"
#include <embedded/shell/gtk/bridge_page_script.hpp>
#include <embedded/app/page_script.hpp>
#include <embedded/app_config.hpp>
