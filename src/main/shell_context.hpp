#pragma once

#include "shell/context.hpp"

namespace moxvale {

// The compiled-in shell context: the shell configuration plus bundle identifier, the package
// information with its version read as a semantic version, and the 16x16 window and tray image.
// Stops the program when the compiled-in version is no semantic version.
shell::Context make_shell_context();

}
