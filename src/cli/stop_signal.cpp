#include "cli/stop_signal.h"

#include <csignal>

#include "cli/input_wait.h"

namespace orvan {
namespace {

void RequestStop(int signal_number) {
  StopSignal().store(signal_number);
  // A second signal of the same kind ends the process at once.
  std::signal(signal_number, SIG_DFL);
}

}  // namespace

void StopBatchesOnSignals() {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    // A signal ignored by whoever started us (a job started in the
    // background by a shell ignores the terminal's Ctrl-C) stays ignored.
    if (std::signal(signal_number, RequestStop) == SIG_IGN) std::signal(signal_number, SIG_IGN);
  }
}

}  // namespace orvan
