// `orvan preview`: screen images decoded into PNG pictures as the MSX2+ shows them.
#pragma once

#include <ostream>
#include <vector>

namespace orvan {

// Runs the preview command on `words` (the program's name first, the word
// "preview" taken out); returns the exit status.
int RunPreview(std::vector<const char*>& words, std::ostream& out, std::ostream& err);

}  // namespace orvan
