#include <iostream>

#include "cli/cli.h"
#include "conversion/process_start.h"

int main(int argc, char** argv) {
  orvan::PrepareProcess();
  orvan::StopBatchesOnSignals();
  return orvan::RunCommandLine(argc, argv, std::cout, std::cerr);
}
