// The command line on Windows: the arguments come from the wide command line
// as UTF-8, as the rest of the program expects, and the console shows the
// UTF-8 we print.
#include <windows.h>

#include <shellapi.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "conversion/process_start.h"
#include "conversion/wide_text.h"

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
  const int status = orvan::RunCommandLine(count, argv.data(), std::cout, std::cerr);
  std::cout.flush();
  std::cerr.flush();
  if (old_code_page != 0) ::SetConsoleOutputCP(old_code_page);
  return status;
}
