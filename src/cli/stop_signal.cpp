#include "cli/stop_signal.h"

#ifndef _WIN32
#include <signal.h>
#endif
#include <csignal>

#include "cli/input_wait.h"

namespace orvan {
namespace {

void RequestStop(int signal_number) {
  StopSignal().store(signal_number);
#ifdef _WIN32
  // A second signal of the same kind ends the process at once.
  std::signal(signal_number, SIG_DFL);
#endif
}

}  // namespace

void StopBatchesOnSignals() {
  for (const int signal_number : {SIGINT, SIGTERM}) {
#ifdef _WIN32
    // A signal ignored by whoever started us (a job started in the
    // background by a shell ignores the terminal's Ctrl-C) stays ignored.
    if (std::signal(signal_number, RequestStop) == SIG_IGN) std::signal(signal_number, SIG_IGN);
#else
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    // Once: a second signal of the same kind ends the process at once. And
    // without SA_RESTART, so that a call the signal cuts short (a write to a
    // full pipe, a wait) returns and the stop is seen.
    struct sigaction action {};
    action.sa_handler = RequestStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
#endif
  }
}

}  // namespace orvan
