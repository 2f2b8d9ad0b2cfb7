#pragma once

namespace moxvale {

// Raises the soft limit of open descriptors to the hard one, as long-running desktop programs do: a
// session starts programs with a low soft limit (often 1024) that a web view, its connections and
// files can reach. Where it cannot be raised, the limit stays as it was. Call it early at start-up,
// before other threads start.
void raise_open_file_limit();

}
