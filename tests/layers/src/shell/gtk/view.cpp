#include "shell/window.hpp"
#include "util/notices.hpp"
