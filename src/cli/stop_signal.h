// How SIGINT and SIGTERM stop the command (the number of the signal is kept
// in StopSignal(), input_wait.h).
#pragma once

namespace orvan {

// From now on SIGINT and SIGTERM stop the command: while it waits for a
// --files-from list or a picture on standard input, at once; in a batch,
// between files: no file is started, those being converted are finished (so
// no temporary file is left) and reported with all the others written, as
// far as the report's reader takes them (see report_stream.h). Then
// RunCommandLine returns 128 + the signal's number. A second signal ends the
// process at once.
void StopBatchesOnSignals();

}  // namespace orvan
