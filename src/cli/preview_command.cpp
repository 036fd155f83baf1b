/*
 * Decodes the screen images given, one after another, into PNGs on disk or on standard output.
 * RunPreview parses the words and turns down impossible combinations, then PreviewFiles picks the
 * screen mode and PNG name for each file, refuses what must not be written and hands the rest to
 * the decoder. A file that fails sets the status to 1 and the loop goes on. A stop signal is
 * looked at between files and once more at the end, and turns the status into 128 + its number.
 */
#include "cli/preview_command.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include "cli/batch_plan.h"
#include "cli/file_report.h"
#include "cli/input_wait.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/shown_text.h"
#include "cli/usage.h"
#include "conversion/ends.h"
#include "platform/file_access.h"
#include "preview/preview_image.h"
#include "preview/screen_decoder.h"

namespace orvan {
namespace {

// The preview of one screen image on standard output, enlarged by `scale`.
PreviewResult WritePreviewToStream(const std::string& file, ScreenMode screen_mode, int scale,
                                   const std::string& palette, std::ostream& out) {
  // The PNG is built whole in memory before the first byte goes out, so an image that cannot be
  // decoded or encoded leaves standard output empty.
  RgbPicture preview;
  PreviewResult result = LoadShownPicture(file, screen_mode, &preview, palette);
  if (result.error != PreviewError::kNone) return result;
  std::vector<uint8_t> png;
  result = EncodePng(scale == 1 ? preview : ScalePicture(preview, scale), "-", &png);
  if (result.error != PreviewError::kNone) return result;
  StreamSink sink(out);
  return FromFileLayer(sink.Write("-", png.data(), static_cast<int32_t>(png.size())), "-");
}

// With -o - the PNG goes to standard output and every line to standard error.
int PreviewFiles(const PreviewArguments& args, std::ostream& image_out, std::ostream& err) {
  const bool to_stream = args.output == "-";
  std::ostream& out = to_stream ? err : image_out;
  int status = 0;
  // Built from all the names before the loop, so a PNG is also checked against files whose turn
  // comes later.
  const GivenFiles given(args.files);
  for (const std::string& file : args.files) {
    if (const int signal_number = StopSignal().load(); signal_number != 0) {
      out.flush();
      return 128 + signal_number;
    }
    // --screen overrides the name for every file: with --screen 10, even FILE.s12 is decoded as
    // SCREEN 10.
    const bool s10 = args.screen != 0 ? args.screen == 10 : HasS10Suffix(file);
    const ScreenMode screen_mode = s10 ? ScreenMode::kScreen10 : ScreenMode::kScreen12;
    const std::string png = args.output.empty() ? PreviewPngName(file) : args.output;
    if (!args.palette.empty() && screen_mode == ScreenMode::kScreen12) {
      err << ShownLine(file, Tr("not shown: --palette is for SCREEN 10, and a SCREEN 12 image has "
                                "no palette dots"))
          << '\n';
      status = 1;
      continue;
    }
    // Standard output replaces no file, hence -1; otherwise the result is an index into
    // args.files, used below to name the file at risk.
    if (const int replaced = to_stream ? -1 : given.Replaced(png); replaced >= 0) {
      err << ShownLine(file, TrFormat("not written: the PNG %s would replace %s, a file given here",
                                      {png, args.files[replaced]}))
          << '\n';
      status = 1;
      continue;
    }
    // Caught per file, so an image too large for memory costs only its own result and the next one
    // is still tried.
    try {
      const PreviewResult written =
          to_stream ? WritePreviewToStream(file, screen_mode, args.scale, args.palette, image_out)
                    : WriteScreenPreview(file, screen_mode, args.scale, png, args.palette);
      if (written.error == PreviewError::kNone) {
        out << ShownLine(file, png) << '\n';
      } else {
        err << ShownLine(written.about, TranslatedResult(written)) << '\n';
        status = 1;
      }
    } catch (const std::bad_alloc&) {
      err << ShownLine(file, Tr(kMsgNoMemory)) << '\n';
      status = 1;
    }
  }
  // With -o - these are two different streams: the lines went to `err`, the PNG to `image_out`.
  out.flush();
  image_out.flush();
  // A signal that came while a PNG or a line was written ends it too.
  if (const int signal_number = StopSignal().load(); signal_number != 0) return 128 + signal_number;
  return status;
}

}  // namespace

int RunPreview(std::vector<const char*>& words, std::ostream& out, std::ostream& err) {
  CLI::App app{PreviewDescription(), "orvan preview"};
  PreviewArguments args;
  AddPreviewOptions(app, args);
  const int parsed = ParseOptions(app, words, out, err);
  // 0 is an end too (help or version printed), so only a negative value goes on.
  if (parsed >= 0) return parsed;
  // Several images would all go to the same PNG; refused before any of them is read.
  if (!args.output.empty() && args.files.size() > 1) {
    err << "orvan: " << Tr("-o names one PNG file; give one screen image with it") << '\n'
        << Usage() << '\n';
    return 2;
  }
  return PreviewFiles(args, out, err);
}

}  // namespace orvan
