// The `orvan` command line, callable in-process for tests.
#pragma once

#include <ostream>

namespace orvan {

// Runs the command with its arguments (argv[0] is the program name) and
// returns the exit status: 0 all converted, 1 any file failed (or the report
// could not be written), 2 usage error, 128 + N when signal N stopped a batch.
int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// From now on SIGINT and SIGTERM stop a batch between files: no file is
// started, those being converted are finished (so no temporary file is left)
// and reported with all the others written, and RunCommandLine returns
// 128 + the signal's number. A second signal ends the process at once.
void StopBatchesOnSignals();

}  // namespace orvan
