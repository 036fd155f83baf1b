/*
 * Builds the account of one picture file as a FileResult, which carries the text lines and the
 * --json record side by side, and prints it later in one of the two forms. The functions that
 * return a FileResult fill both forms from the same text, so the two agree on the outcome. Most
 * others only word a message for their caller, while Details also writes sizes into the record it
 * is given. PrintResult alone touches the streams, and it changes nothing in the result, so a
 * result can wait for its turn.
 */
#include "cli/file_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/messages.h"
#include "cli/outcome_key.h"
#include "cli/shown_text.h"
#include "format/screen_palette.h"
#include "output/screen_file.h"

namespace orvan {

void AddLine(FileResult& result, bool error, const std::string& file, const std::string& text) {
  result.lines.push_back({error, file + ": " + text});
}

// Setting a key again replaces its value but keeps its place in the ordered record, so a later
// outcome overrides an earlier one.
void SetOutcome(FileResult& result, const std::string& key, const std::string& message) {
  result.record["outcome"] = key;
  result.record["message"] = message;
}

// `kept` decides the stream of the line, `converted` and "ok" together: a kept image is a success
// on standard output, anything else a refusal on standard error.
FileResult Answered(const std::string& file, const EarlyAnswer& answer) {
  FileResult result;
  result.record["input"] = file;
  AddLine(result, !answer.kept, file, answer.text);
  SetOutcome(result, answer.key, answer.text);
  // Without a name the key is left out altogether, not set to null.
  if (answer.output) result.record["output"] = *answer.output;
  result.converted = answer.kept;
  result.record["ok"] = answer.kept;
  return result;
}

std::string TrailingWhiteSpaceRefusal() {
  return Tr("refused: the name ends in white space (a name given here is never trimmed)");
}

std::string DescribeFit(const ConversionReport& report) {
  const auto size = [](int32_t w, int32_t h) {
    return std::to_string(w) + "×" + std::to_string(h);
  };
  if (!report.fitted) {
    return TrFormat("decoded at its own size %s", {size(report.source_w, report.source_h)});
  }
  // Equal sizes mean that nothing was scaled and only the placing is told. A 100×80 source fitted
  // as 100×80 on a 256×212 screen is "placed"; a 512×424 source fitted as 256×212 goes on to
  // "fitted".
  if (report.fitted_w == report.source_w && report.fitted_h == report.source_h) {
    return TrFormat("placed %s in the middle of the %s screen",
                    {size(report.source_w, report.source_h), size(report.w, report.h)});
  }
  return TrFormat("fitted %s → %s on the %s screen",
                  {size(report.source_w, report.source_h), size(report.fitted_w, report.fitted_h),
                   size(report.w, report.h)});
}

std::string TranslatedResult(const Status& status) {
  if (status.system_failure()) return status.reason;
  std::string text = Tr(MessageOf(status.outcome));
  // The separator is added only with a reason, so that a message without one does not end in a
  // dangling separator.
  if (!status.reason.empty()) text.append(kReasonSeparator).append(status.reason);
  return text;
}

std::string TranslatedResult(const PreviewResult& result) {
  return result.error == PreviewError::kFileRefused ? TranslatedResult(result.file)
                                                    : MessageOf(result);
}

std::string FolderRefusal(const std::string& folder, const Status& made) {
  // The failing folder is named again only when it is not the one asked for: if "a/b/c" was asked
  // for and "a" failed, the reason starts with "a".
  const std::string reason =
      made.path == folder ? made.reason : made.path + kReasonSeparator + made.reason;
  return TrFormat("cannot create the folder %s", {folder}) + kReasonSeparator + reason;
}

std::string TooLarge(int64_t length) {
  // The messages spell out 256 MiB beside this number, so a change of the constant means changing
  // both texts and their translations.
  const std::string limit = std::to_string(kMaxPictureFileLength);
  if (length < 0) {
    return TrFormat("too large: more than the %s bytes (256 MiB) a picture's file may have",
                    {limit});
  }
  return TrFormat("too large: %s bytes, more than the %s bytes (256 MiB) a picture's file may have",
                  {std::to_string(length), limit});
}

std::string FormatPsnr(double psnr) {
  // Two identical pictures have an infinite PSNR. It is spelt out here because printf may write
  // either "inf" or "infinity".
  if (std::isinf(psnr)) return "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", psnr);
  return text;
}

std::string Details(const std::string& file, const ConversionReport& report, int64_t size_in,
                    int bsave_header, const EncoderSettings& encoder, double seconds,
                    Json& record) {
  // A whole image is video memory up to the palette table; an interlaced
  // frame's size is its two pages' together.
  const int32_t page_0_lines = report.second_page_path.empty() ? report.h : PageLines(report.h, 0);
  // A palette without a file of its own lies inside the image, which then has the fixed whole
  // length; otherwise the size follows from the lines and the header.
  int32_t size_out = report.has_palette && report.palette_path.empty()
                         ? kWholeImageLength
                         : ScreenImageLength(page_0_lines, bsave_header);
  // The second page is sized by the same rule but with its own line count, so the two pages need
  // not be equally long.
  if (!report.second_page_path.empty()) {
    size_out += report.has_palette && report.palette_path.empty()
                    ? kWholeImageLength
                    : ScreenImageLength(PageLines(report.h, 1), bsave_header);
  }
  // An unknown size is left out of the record, while the text line shows "?" in its place.
  if (size_in >= 0) record["size_in"] = size_in;
  record["size_out"] = size_out;
  record["width"] = report.w;
  record["height"] = report.h;
  char time[32];
  std::snprintf(time, sizeof time, "%.3f", seconds);
  const std::string in = size_in >= 0 ? std::to_string(size_in) : std::string("?");
  const std::string picture = std::to_string(report.w) + " x " + std::to_string(report.h);
  return file + ": " +
         (encoder.kind == EncoderKind::kReference
              ? TrFormat("%s bytes in, %s bytes out, %s dots, reference encoder, %s s",
                         {in, std::to_string(size_out), picture, time})
              : TrFormat("%s bytes in, %s bytes out, %s dots, fast encoder on %s threads, %s s",
                         {in, std::to_string(size_out), picture, std::to_string(encoder.threads),
                          time}));
}

// `result` comes by value and goes back extended, so lines and keys from earlier steps stay.
FileResult SystemFailure(const std::string& file, const std::string& about, const std::string& text,
                         FileResult result) {
  std::string line = file + ": ";
  if (about != file) line += about + ": ";
  result.lines.push_back({true, line + text});
  // This must be tested before `converted` is cleared below: a file already converted keeps its
  // outcome and message, and only "ok", "error" and "error_path" tell of the later failure.
  if (!result.converted) SetOutcome(result, kOutcomeSystemError, text);
  result.record["error_path"] = about;
  result.record["error"] = text;
  result.converted = false;
  result.record["ok"] = false;
  return result;
}

FileResult NoMemory(const std::string& file) {
  FileResult result;
  const std::string message = Tr(kMsgNoMemory);
  AddLine(result, true, file, message);
  result.record["input"] = file;
  SetOutcome(result, OutcomeKey(Outcome::kNoMemory), message);
  result.record["ok"] = false;
  return result;
}

// When cost.memory is within the budget, the address space is named as the cause. Above the budget
// it is still named if the room is below both the budget and cost.address. With memory 300 MB,
// address 400 MB and budget 200 MB, a room of 100 MB blames the address space and a room of 500 MB
// blames the budget.
FileResult OverTheBudget(const std::string& file, FileCost cost, int64_t room, int64_t budget) {
  FileResult result;
  result.record["input"] = file;
  const std::string text = Tr(kMsgNoMemory);
  AddLine(result, true, file, text);
  SetOutcome(result, OutcomeKey(Outcome::kNoMemory), text);
  // Rounds down to whole MB, so 5000000 bytes read as 4, and a negative room is shown as 0.
  const auto megabytes = [](int64_t bytes) {
    return std::to_string(std::max<int64_t>(bytes, 0) >> 20);
  };
  // The address space's limit where that is what the file does not fit in
  // (the room is read after the file was refused, and may have changed).
  const std::string why = cost.memory <= budget || (room < budget && cost.address > room)
                              ? TrFormat(
                                    "not converted: decoding it takes about %s MB, and the address "
                                    "space has room "
                                    "for %s MB",
                                    {megabytes(cost.address), megabytes(room)})
                              : TrFormat(
                                    "not converted: decoding it takes about %s MB, more than the "
                                    "%s MB the batch "
                                    "may use (--memory-budget)",
                                    {megabytes(cost.memory), megabytes(budget)});
  AddLine(result, true, file, why);
  result.record["why"] = why;
  result.record["ok"] = false;
  return result;
}

void PrintResult(const ReportForm& form, const FileResult& result, std::ostream& out,
                 std::ostream& err) {
  // In this form failures go to `out` too, one compact object a line, so a reader needs only one
  // stream.
  if (form.json) {
    if (form.quiet && result.converted) return;
    // A name that is not UTF-8 is shown with U+FFFD in place of its odd bytes.
    out << result.record.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    out.flush();
    return;
  }
  for (size_t i = 0; i < result.lines.size(); ++i) {
    const OutputLine& line = result.lines[i];
    // In text, -q goes by the line and not by `converted`, so error lines of a converted file
    // still show. Skipping the first line also skips the details tied to it.
    if (form.quiet && !line.error) continue;
    std::ostream& stream = line.error ? err : out;
    stream << Shown(line.text) << '\n';
    // Flushing after each line keeps the order right when both streams end at the same terminal.
    stream.flush();
    if (i == 0 && form.verbose && !result.details.empty()) {
      out << Shown(result.details) << '\n';
      out.flush();
    }
  }
}

}  // namespace orvan
