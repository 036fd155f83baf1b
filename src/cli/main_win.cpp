// The command line on Windows: the arguments come from the wide command line
// as UTF-8, as the rest of the program expects, and the console shows the
// UTF-8 we print.
#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/process_start.h"
#include "platform/wide_text.h"

namespace {

bool WritesImageToStandardOutput(const std::vector<std::string>& words) {
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;
    // -o and --output of orvan preview, whose PNG goes there too.
    if (word == "-o-" || word == "--output-dir=-" || word == "--output=-") return true;
    if ((word == "-o" || word == "--output-dir" || word == "--output") && i + 1 < words.size() &&
        words[i + 1] == "-") {
      return true;
    }
  }
  return false;
}

}  // namespace

int main() {
  orvan::PrepareProcess();
  orvan::StopBatchesOnSignals();
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return 2;
  std::vector<std::string> words;
  words.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) words.push_back(orvan::NarrowText(wide[i]));
  ::LocalFree(wide);
  std::vector<const char*> argv;
  argv.reserve(words.size());
  for (const std::string& word : words) argv.push_back(word.c_str());

  const UINT old_code_page = ::GetConsoleOutputCP();
  ::SetConsoleOutputCP(CP_UTF8);
  // A picture from standard input and an image on standard output are bytes,
  // not text whose line ends the C library would translate. The image alone
  // goes to standard output then; the lines keep their CR LF otherwise.
  ::_setmode(::_fileno(stdin), _O_BINARY);
  if (WritesImageToStandardOutput(words)) ::_setmode(::_fileno(stdout), _O_BINARY);
  // No progress line: the console would need its escape sequences switched on.
  const int status = orvan::RunCommandLine(
      count, argv.data(), orvan::CommandStreams{std::cin, std::cout, std::cerr, false});
  std::cout.flush();
  std::cerr.flush();
  if (old_code_page != 0) ::SetConsoleOutputCP(old_code_page);
  return status;
}
