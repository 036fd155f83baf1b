// libFuzzer target: the conversion fuzzer's cheap part, at hundreds of
// inputs a second. Same input as conversion_fuzzer (the option byte, then
// the file). Every input meets the acceptance test, which must agree with
// the rule worked out in 64-bit arithmetic (and so do the interlaced frame's
// acceptance and the refusal of a taller one), and a refused one the in-memory
// conversion, which must refuse it too. An accepted picture of the smallest
// size, 64 x 64, is converted in memory through the job with the fast
// encoder on one thread: the screen image must carry its BSAVE header and
// nothing outside the picture's lines and columns, and the total the report
// gives must be one. With bit 3 of the option byte one such input in 32
// (by a hash of its bytes) is converted with palette dots too: the same
// layout, and a palette whose entry 0 is black. The palette's fit takes up
// to seconds under the sanitizers on a noisy picture: with one input in
// eight this harness ran 61 inputs a second against 750 without. Larger
// pictures stop after the acceptance: checking the encoders over a whole
// picture is conversion_fuzzer's part, at a few inputs a second.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "analysis/source_image.h"
#include "conversion/job.h"
#include "conversion/stages.h"
#include "conversion_checks.h"
#include "core/options.h"
#include "format/screen_palette.h"
#include "output/screen_file.h"

namespace orvan {
namespace {

constexpr int32_t kSmallSide = 64;

// The job with palette dots, from the file's bytes as given (the stages
// quantise a source in place).
void CheckPaletteDotsJob(Workspace& ws, const uint8_t* file, size_t length,
                         const ConversionOptions& options, const PictureSize& picture) {
  std::unique_ptr<uint8_t[]> source(new uint8_t[length]);
  std::memcpy(source.get(), file, length);
  std::unique_ptr<uint8_t[]> screen(new uint8_t[SCREEN_BUFFER_SIZE]);
  std::memset(screen.get(), 0xA5, SCREEN_BUFFER_SIZE);
  EncoderSettings encoder{EncoderKind::kFast, 1};
  encoder.quality = EncoderQuality::kBest;
  encoder.palette_dots = PaletteDots::kFileBeside;
  ConversionReport report;
  FUZZ_CHECK(ConvertInMemory(ws, source.get(), static_cast<int32_t>(length), options,
                             ScreenBuffer(screen.get(), SCREEN_BUFFER_SIZE), &report, encoder)
                 .ok());
  FUZZ_CHECK(report.has_palette && report.weighted_error >= 0);
  FUZZ_CHECK(report.palette.entry[0] == PaletteColour{});
  for (const PaletteColour& c : report.palette.entry) FUZZ_CHECK(c.r < 8 && c.g < 8 && c.b < 8);
  CheckScreen(screen.get(), picture);
}

void FuzzOneInput(Workspace& ws, const uint8_t* file, size_t length,
                  const ConversionOptions& options, bool palette_dots) {
  // A block of exactly the file's length, so that any read past its end is seen.
  std::unique_ptr<uint8_t[]> source(new uint8_t[length == 0 ? 1 : length]);
  if (length != 0) std::memcpy(source.get(), file, length);
  const auto source_length = static_cast<int32_t>(length);

  PictureSize expected;
  const bool expect = ExpectAccepted(file, length, &expected);
  PictureSize picture;
  const bool accepted = AcceptSourceImage(source.get(), source_length, &picture);
  FUZZ_CHECK(accepted == expect);
  if (accepted) FUZZ_CHECK(picture.w == expected.w && picture.h == expected.h);
  // The interlaced frame's acceptance (213 to 424 lines) and the refusal of
  // a taller one, by the same rule.
  PictureSize frame;
  PictureSize expected_frame;
  const bool frame_expected = ExpectAcceptedLines(file, length, 213, 424, &expected_frame);
  FUZZ_CHECK(AcceptFrameImage(source.get(), source_length, &frame) == frame_expected);
  if (frame_expected) FUZZ_CHECK(frame.w == expected_frame.w && frame.h == expected_frame.h);
  PictureSize taller;
  FUZZ_CHECK(IsTallerThanFrame(source.get(), source_length) ==
             ExpectAcceptedLines(file, length, 425, INT32_MAX, &taller));
  if (accepted && (picture.w > kSmallSide || picture.h > kSmallSide)) return;

  std::unique_ptr<uint8_t[]> screen(new uint8_t[SCREEN_BUFFER_SIZE]);
  std::memset(screen.get(), 0xA5, SCREEN_BUFFER_SIZE);
  ConversionReport report;
  const Status status = ConvertInMemory(ws, source.get(), source_length, options,
                                        ScreenBuffer(screen.get(), SCREEN_BUFFER_SIZE), &report,
                                        EncoderSettings{EncoderKind::kFast, 1});
  if (!accepted) {
    FUZZ_CHECK(status.outcome == Outcome::kCannotConvert);
    return;
  }
  FUZZ_CHECK(status.ok());
  FUZZ_CHECK(report.w == picture.w && report.h == picture.h);
  FUZZ_CHECK(report.weighted_error >= 0);
  CheckScreen(screen.get(), picture);
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ file[i]) * 16777619u;
  if (palette_dots && hash % 32 == 0) CheckPaletteDotsJob(ws, file, length, options, picture);
}

}  // namespace
}  // namespace orvan

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvan;
  if (size < 1 || size - 1 > 0x7FFFFFFF) return 0;
  static Workspace* const ws = new Workspace();
  const uint8_t flags = data[0];
  FuzzOneInput(*ws, data + 1, size - 1, OptionsOfByte(flags), PaletteDotsOfByte(flags));
  return 0;
}
