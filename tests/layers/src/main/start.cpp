#include "app/window.hpp"
#include "main/dispatch.hpp"
#include "shell/app.hpp"
#include "shell/gtk/app_impl.hpp"
