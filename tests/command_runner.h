// The orvan command run in this process, with what it reads and prints.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace orvan::testing {

struct Printed {
  int status = -1;
  std::string out;
  std::string err;
};

// `input` is its standard input; `terminal` says standard error is a terminal.
inline Printed RunInProcess(const std::vector<std::string>& args, const std::string& input = "",
                            bool terminal = false) {
  std::vector<const char*> argv = {"orvan"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  Printed printed;
  printed.status = RunCommandLine(static_cast<int>(argv.size()), argv.data(),
                                  CommandStreams{in, out, err, terminal});
  printed.out = out.str();
  printed.err = err.str();
  return printed;
}

}  // namespace orvan::testing
