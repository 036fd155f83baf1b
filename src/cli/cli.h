// The `orvan` command line, callable in-process for tests.
#pragma once

#include <istream>
#include <ostream>

#include "cli/stop_signal.h"
#include "platform/file_access.h"

namespace orvan {

// Where the command reads and writes: standard input (a picture given as
// "-", a --files-from list "-"), standard output (result lines, or the image
// with "-o -"), standard error, and whether that is a terminal, which shows a
// progress line on long batches; and the disk that makes the folder of -o.
struct CommandStreams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;
  const Disk& disk = SystemDisk();
  // The descriptor behind `in`, or -1: where there is one, a list or a
  // picture is read from it in a wait that a stop signal ends.
  int in_fd = -1;
};

// Runs the command with its arguments (argv[0] is the program name) and
// returns the exit status: 0 all converted, 1 any file failed (or the report
// could not be written), 2 usage error, 128 + N when signal N stopped a batch.
int RunCommandLine(int argc, const char* const* argv, const CommandStreams& streams);

// The same with nothing to read and no terminal.
int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace orvan
