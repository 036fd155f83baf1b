// The `orvan` command line, callable in-process for tests.
#pragma once

#include <ostream>

namespace orvan {

// Runs the command with its arguments (argv[0] is the program name) and
// returns the exit status: 0 all converted, 1 any file failed, 2 usage error.
int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace orvan
