#include <csignal>
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
  // A write past the file-size limit then fails with an error we report,
  // instead of the signal ending the whole batch.
  std::signal(SIGXFSZ, SIG_IGN);
  return orvan::RunCommandLine(argc, argv, std::cout, std::cerr);
}
