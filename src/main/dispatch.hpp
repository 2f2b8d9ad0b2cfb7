#pragma once

#include "shell/bridge.hpp"

namespace moxvale {

// The command handler: starts a detached task for the two download commands, answers any other
// name with "command {name} not found". Never waits and reads no argument on the calling thread.
void dispatch_command(shell::CommandCall call);

}
