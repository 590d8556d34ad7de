#pragma once
// Runs the program: headless frames with scripted input, snapshots and traces, or the
// desktop window; and the built-in player's many-run mode.

#include "app/options.h"

namespace hop {

// Returns the process exit code.
int runProgram(const Options& options);

} // namespace hop
