#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "cli/cli.h"
#include "cli/messages.h"
#include "platform/process_start.h"

int main(int argc, char** argv) {
  orvan::PrepareProcess();
  orvan::StopBatchesOnSignals();
  std::error_code error;
  const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
  orvan::UseMessageLanguage(
      orvan::ChooseMessageLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                   std::getenv("LANG"), std::getenv("LANGUAGE")),
      orvan::FindLocaleDirectory(error ? std::string() : program.string()));
  return orvan::RunCommandLine(
      argc, argv,
      orvan::CommandStreams{std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1,
                            orvan::SystemDisk(), STDIN_FILENO});
}
