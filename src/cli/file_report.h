// What the command says of each file: the lines of the text report and the
// --json object, built as the file is settled and printed in its turn.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "conversion/job.h"
#include "format/status.h"
#include "platform/file_access.h"
#include "platform/memory_budget.h"
#include "preview/preview_error.h"

namespace orvan {

// The keys keep the order they are set in: input and output first.
using Json = nlohmann::ordered_json;

// The lines of one file, waiting to be printed in its turn.
struct OutputLine {
  bool error;  // standard error, else standard output
  std::string text;
};

// The JSON value's moves are noexcept; the check takes the invariant assertion
// inside them for a throw.
struct FileResult {  // NOLINT(bugprone-exception-escape)
  bool converted = false;
  bool wrote_image = false;       // the screen image holds this file's picture now
  bool stopped = false;           // a stop signal ended the wait for its picture
  std::vector<OutputLine> lines;  // as printed without -v or --json
  std::string details;            // the -v line
  Json record;                    // the --json object
};

// How the report is printed: -q, -v, --json.
struct ReportForm {
  bool quiet = false;
  bool verbose = false;
  bool json = false;
};

// One "FILE: text" line of the file's result.
void AddLine(FileResult& result, bool error, const std::string& file, const std::string& text);

void SetOutcome(FileResult& result, const std::string& key, const std::string& message);

// A file settled before anything of it is converted: refused, or kept as it is.
struct EarlyAnswer {
  bool kept = false;  // --no-clobber found its image: a success
  std::string key;    // the outcome's key
  std::string text;
  std::optional<std::string> output;  // the image it was to write, when it has a name
};

FileResult Answered(const std::string& file, const EarlyAnswer& answer);

// Said when a name from the command line ends in white space: the shell has
// already delimited it, so trimming it would convert another file.
std::string TrailingWhiteSpaceRefusal();

// What was done to a picture that was not taken as it is.
std::string DescribeFit(const ConversionReport& report);

// A status in the user's language: its message translated, a reason after
// it ("...: Read-only file system") as it was given; a failure of the system
// part-way is the system's own text.
std::string TranslatedResult(const Status& status);

// A preview's failure in the user's language: the file layer's status as
// above, our own texts as they are.
std::string TranslatedResult(const PreviewResult& result);

// Said for every file when the folder of -o could not be made: the folder
// as given, and the folder above it that failed, when it was one of those.
std::string FolderRefusal(const std::string& folder, const Status& made);

// Why a file longer than any picture's is refused; `length` is negative when
// unknown (standard input).
std::string TooLarge(int64_t length);

std::string FormatPsnr(double psnr);

// The -v line of a written image; `size_in` is negative when unknown.
std::string Details(const std::string& file, const ConversionReport& report, int64_t size_in,
                    int bsave_header, const EncoderSettings& encoder, double seconds, Json& record);

// A failure of the system, in its own words, about the file it names (the
// image after a failed write: the source alone would mislead). A failed
// preview or measure after a written image keeps "written".
FileResult SystemFailure(const std::string& file, const std::string& about, const std::string& text,
                         FileResult result);

FileResult NoMemory(const std::string& file);

// A file that cannot fit in the memory the batch may use, even alone.
FileResult OverTheBudget(const std::string& file, FileCost cost, int64_t room, int64_t budget);

// Prints one file's result in the form asked for.
void PrintResult(const ReportForm& form, const FileResult& result, std::ostream& out,
                 std::ostream& err);

}  // namespace orvan
