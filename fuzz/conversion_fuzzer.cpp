// libFuzzer target: arbitrary bytes through acceptance and the in-memory
// conversion. The first input byte chooses the options (bit 0 SCREEN 10,
// bit 1 intermediate colours, bit 2 BSAVE header); the rest is the file.
//
// The encoder tries 4096 candidates per block, so a whole 256 x 212 picture
// takes seconds even without instrumentation. To keep every input fast, the
// stages that walk the whole picture (acceptance, quantisation, activity,
// flags, palette) always run in full, but the encoder runs on a sample: the
// four corner blocks and two more picked from the pixel bytes. Each sampled
// block is checked against a search without early abandonment. With
// ORVAN_FUZZ_FULL=1 in the environment every accepted input also runs the
// job's whole in-memory conversion, which then must agree with the sample;
// that is the setting for long runs.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/activity.h"
#include "analysis/source_image.h"
#include "conversion/job.h"
#include "encoder/block_encoder.h"
#include "encoder/palette.h"
#include "encoder/scoring.h"
#include "output/screen_file.h"

namespace orvan {
namespace {

// A finding: stop here so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) __builtin_trap(); \
  } while (0)

int64_t ReadLittle32(const uint8_t* p) {
  const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                     (uint32_t{p[3]} << 24);
  return static_cast<int32_t>(v);
}

// The acceptance rule worked out in 64-bit arithmetic, to compare with the
// 32-bit one of the converter.
bool ExpectAccepted(const uint8_t* bytes, size_t length, PictureSize* size) {
  if (length < 26) return false;
  const int64_t w = ReadLittle32(bytes + 18);
  const int64_t h = ReadLittle32(bytes + 22);
  if (w % 4 != 0 || w < 64 || w > 256 || h < 64 || h > 212) return false;
  if (static_cast<int64_t>(length) != 54 + 3 * w * h) return false;
  size->w = static_cast<int32_t>(w);
  size->h = static_cast<int32_t>(h);
  return true;
}

struct BlockAt {
  int32_t y;
  int32_t x0;
};

std::vector<BlockAt> SampleBlocks(const uint8_t* bytes, size_t length, int32_t w, int32_t h) {
  std::vector<BlockAt> blocks = {{0, 0}, {0, w - 4}, {h - 1, 0}, {h - 1, w - 4}};
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  for (int n = 0; n < 2; ++n) {
    hash = hash * 1103515245u + 12345u;
    const int32_t y = static_cast<int32_t>((hash >> 8) % static_cast<uint32_t>(h));
    hash = hash * 1103515245u + 12345u;
    const int32_t x0 = 4 * static_cast<int32_t>((hash >> 8) % static_cast<uint32_t>(w / 4));
    blocks.push_back({y, x0});
  }
  return blocks;
}

// The smallest total over all candidates scored to the end, earliest first:
// what the abandoning search must also find.
int32_t ExhaustiveBest(const Workspace& ws, const Block& gathered, int is_s10, int* best_c) {
  int32_t best = kNoBest;
  for (int c = 0; c < kCandidateCount; ++c) {
    Block block = gathered;
    const int32_t total = ScoreCandidate(ws, block, c, kNoBest, is_s10);
    FUZZ_CHECK(total >= 0);
    if (total < best) {
      best = total;
      *best_c = c;
    }
  }
  return best;
}

void CheckBlock(const Workspace& ws, const uint8_t* source, int32_t w, const BlockAt& at,
                const ConversionOptions& options, uint8_t out[4]) {
  const uint8_t* cursor = source + kPixelOffset + 3 * (static_cast<size_t>(w) * at.y + at.x0);
  const uint8_t* start = cursor;
  const int32_t kept = EncodeBlock(ws, at.y, at.x0, cursor, options.halftone, options.is_s10, out);
  FUZZ_CHECK(cursor == start + 12);
  FUZZ_CHECK(kept >= 0 && kept < kNoBest);

  Block block;
  cursor = start;
  GatherBlock(ws, at.y, at.x0, cursor, options.halftone, block);
  int best_c = -1;
  FUZZ_CHECK(ExhaustiveBest(ws, block, options.is_s10, &best_c) == kept);
  Block winner = block;
  ScoreCandidate(ws, winner, best_c, kNoBest, options.is_s10);
  uint8_t expected[4];
  PackBlock(winner.candidate_levels, ws.JKList[best_c].j, ws.JKList[best_c].k, expected);
  FUZZ_CHECK(std::memcmp(expected, out, 4) == 0);
  for (int p = 0; p < 4; ++p) {
    // SCREEN 10 uses the even levels only: the attribute bit stays 0.
    if (options.is_s10 != 0) FUZZ_CHECK((out[p] & 0x08) == 0);
  }
}

void CheckScreen(const uint8_t* screen, const PictureSize& size) {
  const int32_t end_address = 256 * size.h - 1;
  FUZZ_CHECK(screen[0] == 0xFE && screen[1] == 0 && screen[2] == 0 && screen[5] == 0 &&
             screen[6] == 0);
  FUZZ_CHECK(screen[3] == (end_address & 0xFF) && screen[4] == (end_address >> 8));
  for (int32_t line = 0; line < kMaxHeight; ++line) {
    const uint8_t* bytes = screen + kHeaderSize + kLineBytes * line;
    for (int32_t x = line < size.h ? size.w : 0; x < kLineBytes; ++x) FUZZ_CHECK(bytes[x] == 0);
  }
}

bool FullConversion() {
  static const bool full = [] {
    const char* value = std::getenv("ORVAN_FUZZ_FULL");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return full;
}

}  // namespace
}  // namespace orvan

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvan;
  if (size < 1) return 0;
  static Workspace* const ws = new Workspace();
  const uint8_t flags = data[0];
  const ConversionOptions options =
      MakeConversionOptions((flags & 1) == 0, (flags & 2) != 0, (flags & 4) != 0);
  const size_t length = size - 1;
  if (length > 0x7FFFFFFF) return 0;

  // A block of exactly the file's length, so that any read past its end is seen.
  std::unique_ptr<uint8_t[]> source(new uint8_t[length == 0 ? 1 : length]);
  if (length != 0) std::memcpy(source.get(), data + 1, length);
  const auto source_length = static_cast<int32_t>(length);

  PictureSize expected;
  const bool expect = ExpectAccepted(data + 1, length, &expected);
  PictureSize picture;
  const bool accepted = AcceptSourceImage(source.get(), source_length, &picture);
  FUZZ_CHECK(accepted == expect);
  if (!accepted) {
    std::unique_ptr<uint8_t[]> screen(new uint8_t[SCREEN_BUFFER_SIZE]);
    FUZZ_CHECK(ConvertInMemory(*ws, source.get(), source_length, options, screen.get()) ==
               kMsgCannotConvert);
    return 0;
  }
  FUZZ_CHECK(picture.w == expected.w && picture.h == expected.h);
  const int32_t w = picture.w;
  const int32_t h = picture.h;
  const std::vector<BlockAt> blocks = SampleBlocks(data + 1, length, w, h);

  // The job's stages in the job's order, the encoder on the sample only.
  BuildColourTables(*ws);
  QuantiseSourcePixels(*ws, source.get(), w, h);
  for (size_t i = kPixelOffset; i < length; ++i) {
    FUZZ_CHECK(source[i] == ws->QuantTable[data[1 + i]]);
  }
  ComputeActivity(*ws, w, h);
  BuildSmoothnessFlags(*ws, w, h, options.is_s10);
  BuildCandidatePalette(*ws, options.y_mask);

  std::unique_ptr<uint8_t[]> screen(new uint8_t[SCREEN_BUFFER_SIZE]());
  for (const BlockAt& at : blocks) {
    uint8_t* line = screen.get() + kHeaderSize + kLineBytes * (h - 1 - at.y);
    CheckBlock(*ws, source.get(), w, at, options, line + at.x0);
  }
  FillBsaveHeader(screen.get(), h);
  CheckScreen(screen.get(), picture);
  // The byte range written must lie inside the buffer.
  const int32_t first = options.bsave_header != 0 ? 0 : kHeaderSize;
  FUZZ_CHECK(first + ScreenImageLength(h, options.bsave_header) <= SCREEN_BUFFER_SIZE);

  if (FullConversion()) {
    std::unique_ptr<uint8_t[]> fresh(new uint8_t[length]);
    std::memcpy(fresh.get(), data + 1, length);
    std::unique_ptr<uint8_t[]> full(new uint8_t[SCREEN_BUFFER_SIZE]);
    FUZZ_CHECK(ConvertInMemory(*ws, fresh.get(), source_length, options, full.get()).empty());
    CheckScreen(full.get(), picture);
    for (const BlockAt& at : blocks) {
      const size_t offset = kHeaderSize + kLineBytes * static_cast<size_t>(h - 1 - at.y) + at.x0;
      FUZZ_CHECK(std::memcmp(full.get() + offset, screen.get() + offset, 4) == 0);
    }
  }
  return 0;
}
