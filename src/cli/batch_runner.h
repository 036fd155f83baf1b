// The batch run: files converted side by side, each worker with its own
// workspace, and the results printed in command-line order.
#pragma once

#include "cli/cli.h"
#include "cli/options.h"

namespace orvan {

// Converts every file of `args` and prints their results; returns the exit
// status. After a stop signal no file is started; those being converted are
// finished and reported with the rest.
int ConvertFiles(const ConvertArguments& args, const CommandStreams& io);

}  // namespace orvan
