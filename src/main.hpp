#pragma once

namespace moxvale {

// The process entry: runs app_main; returns 101 after a start-up stop, otherwise never returns.
int program_entry(int argc, char** argv);
void app_main();

}
