/*
 * Starts the command on a system with /proc: it prepares the process and its stop signals, chooses
 * the message language and passes the streams to RunCommandLine, whose result is the exit status.
 * The language is set before that call, so that its messages can be translated.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <ostream>

#include "cli/cli.h"
#include "cli/messages.h"
#include "cli/report_stream.h"
#include "platform/process_start.h"

int main(int argc, char** argv) {
  orvan::PrepareProcess();
  orvan::StopBatchesOnSignals();
  std::error_code error;
  // With an error code this does not throw; a failed lookup passes an empty program path on.
  const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
  orvan::UseMessageLanguage(
      orvan::ChooseMessageLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                   std::getenv("LANG"), std::getenv("LANGUAGE")),
      orvan::FindLocaleDirectory(error ? std::string() : program.string()));
  // The report goes out through streams whose writes a stop signal ends,
  // also where their reader reads nothing.
  orvan::ReportBuffer out_buffer(STDOUT_FILENO);
  orvan::ReportBuffer err_buffer(STDERR_FILENO);
  std::ostream out(&out_buffer);
  std::ostream err(&err_buffer);
  // Flushes after each output, as std::cerr does.
  err.setf(std::ios::unitbuf);
  return orvan::RunCommandLine(argc, argv,
                               orvan::CommandStreams{std::cin, out, err, isatty(STDERR_FILENO) == 1,
                                                     orvan::SystemDisk(), STDIN_FILENO});
}
