// libFuzzer target: arbitrary bytes through acceptance and the in-memory
// conversion. The first input byte chooses the options (bit 0 SCREEN 10,
// bit 1 intermediate colours, bit 2 BSAVE header); the rest is the file.
//
// Every accepted input runs the stages that walk the whole picture
// (acceptance, quantisation, activity, flags, palette) and the fast encoder
// over the whole picture on one thread, so that the fuzzer stays
// deterministic. The reference encoder takes seconds for a full-size
// picture, so it runs on a sample only: the four corner blocks and two more
// picked from the pixel bytes, each checked against a search without early
// abandonment. The fast encoder must give the same bytes on the sample;
// elsewhere each block's bytes must be those of one candidate scored in
// full, those totals must add up to the total it returns, and the buffer
// outside the picture must stay clear. Its kernels run in the instruction
// set the machine would pick and in one other, picked from the pixel bytes,
// which must give the same bytes and total. Under the sanitizers that costs
// about 0.2 s for a 64 x 64 input and 2 s for a 256 x 212 one.
//
// Then the best-quality encoder takes the same picture (its stored colours,
// not the quantised ones) over the whole picture on one thread, with channel
// weights and a dither strength picked from the pixel bytes: every block's
// bytes must be those of the pair in them scored in full against the errors
// diffused into it, those totals must add up to its total, the sampled
// blocks must keep the pair that the plain search over all candidates keeps
// from the same diffused errors, and one other instruction set must give the
// same bytes and total.
//
// With bit 3 of the option byte a picture of up to 8192 dots (64 x 128;
// the palette's fit of a noisy one takes seconds under the sanitizers) is
// also taken by the palette-dots encoder, with the same weights and
// strength, on one thread: its palette must leave entry 0 black, every
// block's bytes must be those of the pair in them scored in full with that
// palette against the errors diffused into it, those totals must add up to
// its total, the sampled blocks must keep the pair that the plain search
// over all candidates keeps under its rule, and one other instruction set
// must give the same palette, bytes and total.
//
// With ORVAN_FUZZ_FULL=1 in the environment every accepted input also runs
// the job's in-memory conversion with the reference encoder, whose every
// byte and total must equal the fast ones, the fast kernels in every
// instruction set, the portable ones too, and the best-quality encoder's
// plain search over the whole picture, and the palette-dots encoder's plain
// searches and fit: up to a few minutes per input, the setting for long runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <hwy/detect_targets.h>

#include "analysis/source_image.h"
#include "conversion/job.h"
#include "conversion/stages.h"
#include "conversion_checks.h"
#include "encoder/best/best_encoder.h"
#include "encoder/best/best_reference.h"
#include "encoder/best/palette_dots_encoder.h"
#include "encoder/best/palette_dots_rule.h"
#include "encoder/kernels/fast_kernels.h"
#include "encoder/standard/block_encoder.h"
#include "encoder/standard/scoring.h"
#include "output/screen_file.h"

namespace orvan {
namespace {

struct BlockAt {
  int32_t y;
  int32_t x0;
};

uint32_t HashOf(const uint8_t* bytes, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

std::vector<BlockAt> SampleBlocks(uint32_t hash, int32_t w, int32_t h) {
  std::vector<BlockAt> blocks = {{0, 0}, {0, w - 4}, {h - 1, 0}, {h - 1, w - 4}};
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
int32_t ExhaustiveBest(const Workspace& ws, const Block& gathered, ScreenMode screen, int* best_c) {
  int32_t best = kNoBest;
  for (int c = 0; c < kCandidateCount; ++c) {
    Block block = gathered;
    const int32_t total = ScoreCandidate(ws, block, c, kNoBest, screen);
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
  const int32_t kept = EncodeBlock(ws, at.y, at.x0, cursor, options.halftone, options.screen, out);
  FUZZ_CHECK(cursor == start + 12);
  FUZZ_CHECK(kept >= 0 && kept < kNoBest);

  Block block;
  cursor = start;
  GatherBlock(ws, at.y, at.x0, cursor, options.halftone, block);
  int best_c = -1;
  FUZZ_CHECK(ExhaustiveBest(ws, block, options.screen, &best_c) == kept);
  Block winner = block;
  ScoreCandidate(ws, winner, best_c, kNoBest, options.screen);
  uint8_t expected[4];
  PackBlock(winner.candidate_levels, ws.JKList[best_c].j, ws.JKList[best_c].k, expected);
  FUZZ_CHECK(std::memcmp(expected, out, 4) == 0);
  for (int p = 0; p < 4; ++p) {
    // SCREEN 10 uses the even levels only: the attribute bit stays 0.
    if (options.screen == ScreenMode::kScreen10) FUZZ_CHECK((out[p] & 0x08) == 0);
  }
}

// The signed 6-bit chroma value held in the low 3 bits of two bytes.
int32_t ChromaOf(uint8_t low, uint8_t high) {
  const int32_t bits = (low & 7) | ((high & 7) << 3);
  return bits >= 32 ? bits - 64 : bits;
}

// Walks every block of a fast encoding: the J and K in its bytes name a
// candidate, which scored in full must give back the same four bytes, and
// the totals of those candidates must add up to what the encoder returned.
// That catches a kernel whose total disagrees with the scoring or whose
// bytes do not belong to one candidate; whether each block kept the best
// candidate is settled on the sampled blocks.
void CheckFastPicture(const Workspace& ws, const uint8_t* source, int32_t w, int32_t h,
                      const ConversionOptions& options, const uint8_t* screen, int64_t total) {
  int32_t position[64][64];
  for (auto& row : position) {
    for (int32_t& c : row) c = -1;
  }
  for (int c = 0; c < kCandidateCount; ++c) {
    position[ws.JKList[c].j + 32][ws.JKList[c].k + 32] = c;
  }
  int64_t sum = 0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* cursor = source + kPixelOffset + 3 * static_cast<size_t>(w) * y;
    const uint8_t* line = screen + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * (h - 1 - y);
    for (int32_t x0 = 0; x0 < w; x0 += 4) {
      const uint8_t* out = line + x0;
      const int32_t j = ChromaOf(out[2], out[3]);
      const int32_t k = ChromaOf(out[0], out[1]);
      const int c = position[j + 32][k + 32];
      FUZZ_CHECK(c >= 0);
      FUZZ_CHECK(ws.JKList[c].j == j && ws.JKList[c].k == k);
      Block block;
      GatherBlock(ws, y, x0, cursor, options.halftone, block);
      const int32_t score = ScoreCandidate(ws, block, c, kNoBest, options.screen);
      FUZZ_CHECK(score >= 0 && score < kNoBest);
      uint8_t expected[4];
      PackBlock(block.candidate_levels, j, k, expected);
      FUZZ_CHECK(std::memcmp(expected, out, 4) == 0);
      sum += score;
    }
  }
  FUZZ_CHECK(sum == total);
}

bool FullConversion() {
  static const bool full = [] {
    const char* value = std::getenv("ORVAN_FUZZ_FULL");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return full;
}

// One input, accepted or not, as the fuzzer gave it.
struct FuzzInput {
  const uint8_t* file;  // the file's bytes, after the option byte
  size_t length;
  ConversionOptions options;
  uint32_t hash;  // of the file's bytes: picks the sample and the other instruction set
  bool palette_dots;
};

// The sample blocks through the reference encoder, each against an
// exhaustive search, into a cleared screen; returns that screen.
std::unique_ptr<uint8_t[]> EncodeSample(const Workspace& ws, const uint8_t* source,
                                        PictureSize picture, const ConversionOptions& options,
                                        const std::vector<BlockAt>& blocks) {
  std::unique_ptr<uint8_t[]> screen(new uint8_t[SCREEN_BUFFER_SIZE]());
  for (const BlockAt& at : blocks) {
    uint8_t* line =
        screen.get() + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * (picture.h - 1 - at.y);
    CheckBlock(ws, source, picture.w, at, options, line + at.x0);
  }
  FillBsaveHeader(screen.get(), picture.h);
  CheckScreen(screen.get(), picture);
  // The byte range written must lie inside the buffer.
  const int32_t first = options.bsave_header != 0 ? 0 : kHeaderSize;
  FUZZ_CHECK(first + ScreenImageLength(picture.h, options.bsave_header) <= SCREEN_BUFFER_SIZE);
  return screen;
}

// The instruction sets other than the best one that an input also runs.
// Each input runs one of them, picked from the pixel bytes, so that an input
// costs two encodings and a run still covers them all. The portable kernels
// take some 30 times as long as the vector ones under the sanitizers (half a
// minute for a full-size picture), so only the long runs with
// ORVAN_FUZZ_FULL=1 try them, and every instruction set on every input.
std::vector<int64_t> OtherInstructionSets(uint32_t hash) {
  static const std::vector<int64_t> others = [] {
    std::vector<int64_t> found;
    for (const int64_t set : FastInstructionSets()) {
      if (set != BestInstructionSet()) found.push_back(set);
    }
    return found;
  }();
  std::vector<int64_t> sets;
  for (const int64_t set : others) {
    if (FullConversion() || set != HWY_EMU128) sets.push_back(set);
  }
  if (!FullConversion() && sets.size() > 1) sets = {sets[(hash >> 8) % sets.size()]};
  return sets;
}

// The settings a best-quality or palette-dots encoding is repeated with,
// which must give the same bytes and total: `encoder` in the other
// instruction sets, and the plain reference on the long runs.
std::vector<EncoderSettings> OtherBestEncoders(const EncoderSettings& encoder, uint32_t hash) {
  std::vector<EncoderSettings> others;
  for (const int64_t set : OtherInstructionSets(hash)) {
    others.push_back(encoder);
    others.back().instruction_set = set;
  }
  if (FullConversion()) {
    others.push_back(encoder);
    others.back().kind = EncoderKind::kReference;
  }
  return others;
}

// The fast encoder over the whole picture, on one thread so that the fuzzer
// stays deterministic: the sample's bytes, one candidate's bytes on every
// other block, the same bytes and total in the other instruction sets.
// Returns its total.
int64_t CheckFastEncoder(Workspace& ws, const uint8_t* source, PictureSize picture,
                         const FuzzInput& input, const std::vector<BlockAt>& blocks,
                         const uint8_t* sample, uint8_t* fast) {
  const ConversionOptions& options = input.options;
  std::memset(fast, 0xA5, SCREEN_BUFFER_SIZE);
  const int64_t fast_total =
      EncodePictureFast(ws, source, picture, options, {EncoderKind::kFast, 1},
                        ScreenBuffer(fast, SCREEN_BUFFER_SIZE));
  FillBsaveHeader(fast, picture.h);
  CheckScreen(fast, picture);
  for (const BlockAt& at : blocks) {
    const size_t offset =
        kHeaderSize + kLineBytes * static_cast<size_t>(picture.h - 1 - at.y) + at.x0;
    FUZZ_CHECK(std::memcmp(fast + offset, sample + offset, 4) == 0);
  }
  CheckFastPicture(ws, source, picture.w, picture.h, options, fast, fast_total);
  std::unique_ptr<uint8_t[]> other(new uint8_t[SCREEN_BUFFER_SIZE]);
  for (const int64_t set : OtherInstructionSets(input.hash)) {
    std::memset(other.get(), 0x5A, SCREEN_BUFFER_SIZE);
    FUZZ_CHECK(EncodePictureFast(ws, source, picture, options, {EncoderKind::kFast, 1, set},
                                 ScreenBuffer(other.get(), SCREEN_BUFFER_SIZE)) == fast_total);
    FillBsaveHeader(other.get(), picture.h);
    FUZZ_CHECK(std::memcmp(other.get(), fast, SCREEN_BUFFER_SIZE) == 0);
  }
  return fast_total;
}

// The reference encoder over the whole picture, through the job's own
// in-memory conversion: every byte and the total as the fast one's.
void CheckReferenceConversion(Workspace& ws, const FuzzInput& input, const uint8_t* fast,
                              int64_t fast_total) {
  std::unique_ptr<uint8_t[]> fresh(new uint8_t[input.length]);
  std::memcpy(fresh.get(), input.file, input.length);
  std::unique_ptr<uint8_t[]> full(new uint8_t[SCREEN_BUFFER_SIZE]);
  ConversionReport report;
  FUZZ_CHECK(ConvertInMemory(ws, fresh.get(), static_cast<int32_t>(input.length), input.options,
                             ScreenBuffer(full.get(), SCREEN_BUFFER_SIZE), &report,
                             EncoderSettings{EncoderKind::kReference, 1})
                 .ok());
  FUZZ_CHECK(report.weighted_error == fast_total);
  FUZZ_CHECK(std::memcmp(full.get(), fast, SCREEN_BUFFER_SIZE) == 0);
}

// The weights and strength of the best-quality encoder for this input: the
// defaults, the standard encoder's weights or any, and no, half, full or
// any diffusion.
BestSettings BestSettingsOf(uint32_t hash) {
  BestSettings settings;
  const uint32_t kind = (hash >> 12) % 3;
  for (int ch = 0; ch < 3; ++ch) {
    constexpr int32_t kStandard[3] = {3, 4, 2};
    settings.weight[ch] =
        kind == 0
            ? 1
            : (kind == 1 ? kStandard[ch] : 1 + static_cast<int32_t>((hash >> (16 + 4 * ch)) % 16));
  }
  constexpr int32_t kDithers[3] = {0, kDitherOne / 2, kDitherOne};
  const uint32_t dither = (hash >> 4) % 4;
  settings.dither =
      dither < 3 ? kDithers[dither] : static_cast<int32_t>((hash >> 20) % (kDitherOne + 1));
  return settings;
}

// A block of a best-quality encoding as the encoder saw it: its stored
// colours and the errors diffused into it, which the tables keep after the
// run (no dot takes any error after its own block).
BestBlock BestBlockAt(const BestTables& tables, const uint8_t* file, PictureSize picture,
                      int32_t line, int32_t x0) {
  BestBlock block;
  const uint8_t* dot =
      file + kPixelOffset + 3 * (static_cast<size_t>(picture.w) * (picture.h - 1 - line) + x0);
  for (int p = 0; p < 4; ++p, dot += 3) {
    for (int ch = 0; ch < 3; ++ch) {
      block.source[p][ch] = dot[2 - ch];
      block.incoming[p][ch] = tables.incoming[line][x0 + p + 1][ch];
    }
  }
  return block;
}

// The best-quality encoder over the whole picture, on one thread: each
// block's bytes from the pair in them, the totals, the sample against the
// plain search, one other instruction set.
void CheckBestEncoder(Workspace& ws, const FuzzInput& input, PictureSize picture,
                      const std::vector<BlockAt>& blocks) {
  EncoderSettings encoder{EncoderKind::kFast, 1};
  encoder.quality = EncoderQuality::kBest;
  encoder.best = BestSettingsOf(input.hash);
  std::unique_ptr<uint8_t[]> best(new uint8_t[SCREEN_BUFFER_SIZE]);
  std::memset(best.get(), 0xA5, SCREEN_BUFFER_SIZE);
  BuildColourTables(ws);
  const int64_t total = EncodePictureBest(ws, input.file, picture, input.options, encoder,
                                          ScreenBuffer(best.get(), SCREEN_BUFFER_SIZE));
  FillBsaveHeader(best.get(), picture.h);
  CheckScreen(best.get(), picture);
  const BestTables& tables = *ws.BestScratch;
  int64_t sum = 0;
  for (int32_t line = 0; line < picture.h; ++line) {
    const uint8_t* out = best.get() + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * line;
    for (int32_t x0 = 0; x0 < picture.w; x0 += 4) {
      const int32_t j = ChromaOf(out[x0 + 2], out[x0 + 3]);
      const int32_t k = ChromaOf(out[x0], out[x0 + 1]);
      const int c = tables.candidate[j + 32][k + 32];
      const BestBlock block = BestBlockAt(tables, input.file, picture, line, x0);
      BestScore score;
      ScoreBestCandidate(tables, block, c, encoder.best, score);
      FUZZ_CHECK(score.total >= 0);
      uint8_t expected[4];
      PackBlock(score.level, j, k, expected);
      FUZZ_CHECK(std::memcmp(expected, out + x0, 4) == 0);
      if (input.options.screen == ScreenMode::kScreen10) {
        for (int p = 0; p < 4; ++p) FUZZ_CHECK((out[x0 + p] & 0x08) == 0);
      }
      sum += score.total;
    }
  }
  FUZZ_CHECK(sum == total);
  for (const BlockAt& at : blocks) {
    // BlockAt counts file rows from the bottom; screen lines run from the top.
    const int32_t line = picture.h - 1 - at.y;
    const BestBlock block = BestBlockAt(tables, input.file, picture, line, at.x0);
    const int c = SearchBlockBestPlain(tables, block, encoder.best);
    const uint8_t* out =
        best.get() + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * line + at.x0;
    FUZZ_CHECK(tables.j_of[c] == ChromaOf(out[2], out[3]) &&
               tables.k_of[c] == ChromaOf(out[0], out[1]));
  }
  std::unique_ptr<uint8_t[]> other(new uint8_t[SCREEN_BUFFER_SIZE]);
  for (const EncoderSettings& again : OtherBestEncoders(encoder, input.hash)) {
    std::memset(other.get(), 0x5A, SCREEN_BUFFER_SIZE);
    FUZZ_CHECK(EncodePictureBest(ws, input.file, picture, input.options, again,
                                 ScreenBuffer(other.get(), SCREEN_BUFFER_SIZE)) == total);
    FillBsaveHeader(other.get(), picture.h);
    FUZZ_CHECK(std::memcmp(other.get(), best.get(), SCREEN_BUFFER_SIZE) == 0);
  }
}

constexpr int32_t kPaletteDotsMostDots = 64 * 128;

// The palette the dots chose from, back from the file's form: entries
// 1..count in rising colour order, the unused ones black after them. A
// black entry among them is the first, and where it is unused the dots'
// choices are the same without it.
DotPalette DotPaletteOf(const ScreenPalette& screen_palette, const uint8_t* screen, int32_t h) {
  int count = 0;
  for (int n = 1; n < kPaletteSize; ++n) {
    if (!(screen_palette.entry[n] == PaletteColour{})) count = n;
  }
  for (int32_t i = 0; i < kLineBytes * h; ++i) {
    const uint8_t byte = screen[kHeaderSize + i];
    if ((byte & 8) != 0) count = std::max(count, byte >> 4);
  }
  DotPalette palette;
  palette.count = count;
  for (int n = 1; n <= count; ++n) {
    const PaletteColour& c = screen_palette.entry[n];
    palette.colour[n - 1] = (c.r << 6) | (c.g << 3) | c.b;
  }
  return palette;
}

// Encodes with palette dots into a screen cleared to `fill`; its palette in
// *palette.
int64_t EncodeWithPaletteDots(Workspace& ws, const FuzzInput& input, PictureSize picture,
                              const EncoderSettings& encoder, uint8_t fill, uint8_t* screen,
                              ScreenPalette* palette) {
  std::memset(screen, fill, SCREEN_BUFFER_SIZE);
  const int64_t total = EncodePicturePaletteDots(ws, input.file, picture, input.options, encoder,
                                                 ScreenBuffer(screen, SCREEN_BUFFER_SIZE), palette);
  FillBsaveHeader(screen, picture.h);
  CheckScreen(screen, picture);
  return total;
}

// The palette-dots encoder over the whole picture, on one thread: the
// palette's entry 0, each block's bytes from the pair in them, the totals,
// the sample against the plain search, one other instruction set.
void CheckPaletteDotsEncoder(Workspace& ws, const FuzzInput& input, PictureSize picture,
                             const std::vector<BlockAt>& blocks) {
  EncoderSettings encoder{EncoderKind::kFast, 1};
  encoder.quality = EncoderQuality::kBest;
  encoder.best = BestSettingsOf(input.hash);
  std::unique_ptr<uint8_t[]> dots(new uint8_t[SCREEN_BUFFER_SIZE]);
  ScreenPalette palette;
  const int64_t total =
      EncodeWithPaletteDots(ws, input, picture, encoder, 0xA5, dots.get(), &palette);
  FUZZ_CHECK(palette.entry[0] == PaletteColour{});
  const DotPalette chosen = DotPaletteOf(palette, dots.get(), picture.h);
  const auto terms = std::make_unique<PaletteTerms>();
  BuildPaletteTerms(encoder.best, *terms);
  const BestTables& tables = *ws.BestScratch;
  int64_t sum = 0;
  for (int32_t line = 0; line < picture.h; ++line) {
    const uint8_t* out = dots.get() + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * line;
    for (int32_t x0 = 0; x0 < picture.w; x0 += 4) {
      const int c = tables.candidate[ChromaOf(out[x0 + 2], out[x0 + 3]) + 32]
                                    [ChromaOf(out[x0], out[x0 + 1]) + 32];
      const BestBlock block = BestBlockAt(tables, input.file, picture, line, x0);
      PaletteDotsScore score;
      ScorePaletteDotsCandidate(tables, *terms, chosen, block, c, encoder.best, score);
      FUZZ_CHECK(score.total >= 0);
      uint8_t expected[4];
      PackPaletteDotsBlock(score, tables.j_of[c], tables.k_of[c], expected);
      FUZZ_CHECK(std::memcmp(expected, out + x0, 4) == 0);
      sum += score.total;
    }
  }
  FUZZ_CHECK(sum == total);
  for (const BlockAt& at : blocks) {
    const int32_t line = picture.h - 1 - at.y;
    const BestBlock block = BestBlockAt(tables, input.file, picture, line, at.x0);
    int kept = 0;
    PaletteDotsScore best;
    PaletteDotsScore score;
    for (int c = 0; c < kCandidateCount; ++c) {
      ScorePaletteDotsCandidate(tables, *terms, chosen, block, c, encoder.best, score);
      if (c == 0 || PrecedesInRule(score, c, best, kept)) {
        best = score;
        kept = c;
      }
    }
    const uint8_t* out =
        dots.get() + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * line + at.x0;
    FUZZ_CHECK(tables.j_of[kept] == ChromaOf(out[2], out[3]) &&
               tables.k_of[kept] == ChromaOf(out[0], out[1]));
  }
  std::unique_ptr<uint8_t[]> other(new uint8_t[SCREEN_BUFFER_SIZE]);
  for (const EncoderSettings& again : OtherBestEncoders(encoder, input.hash)) {
    ScreenPalette other_palette;
    FUZZ_CHECK(EncodeWithPaletteDots(ws, input, picture, again, 0x5A, other.get(),
                                     &other_palette) == total);
    FUZZ_CHECK(other_palette == palette);
    FUZZ_CHECK(std::memcmp(other.get(), dots.get(), SCREEN_BUFFER_SIZE) == 0);
  }
}

void FuzzOneInput(Workspace& ws, const FuzzInput& input) {
  // A block of exactly the file's length, so that any read past its end is seen.
  std::unique_ptr<uint8_t[]> source(new uint8_t[input.length == 0 ? 1 : input.length]);
  if (input.length != 0) std::memcpy(source.get(), input.file, input.length);
  const auto source_length = static_cast<int32_t>(input.length);

  PictureSize expected;
  const bool expect = ExpectAccepted(input.file, input.length, &expected);
  PictureSize picture;
  const bool accepted = AcceptSourceImage(source.get(), source_length, &picture);
  FUZZ_CHECK(accepted == expect);
  if (!accepted) {
    std::unique_ptr<uint8_t[]> screen(new uint8_t[SCREEN_BUFFER_SIZE]);
    FUZZ_CHECK(ConvertInMemory(ws, source.get(), source_length, input.options,
                               ScreenBuffer(screen.get(), SCREEN_BUFFER_SIZE))
                   .outcome == Outcome::kCannotConvert);
    return;
  }
  FUZZ_CHECK(picture.w == expected.w && picture.h == expected.h);
  const std::vector<BlockAt> blocks = SampleBlocks(input.hash, picture.w, picture.h);

  // The job's stages in the job's order, the encoder on the sample only.
  AnalysePicture(ws, source.get(), picture, input.options);
  for (size_t i = kPixelOffset; i < input.length; ++i) {
    FUZZ_CHECK(source[i] == ws.QuantTable[input.file[i]]);
  }
  const std::unique_ptr<uint8_t[]> sample =
      EncodeSample(ws, source.get(), picture, input.options, blocks);

  std::unique_ptr<uint8_t[]> fast(new uint8_t[SCREEN_BUFFER_SIZE]);
  const int64_t fast_total =
      CheckFastEncoder(ws, source.get(), picture, input, blocks, sample.get(), fast.get());
  if (FullConversion()) CheckReferenceConversion(ws, input, fast.get(), fast_total);
  CheckBestEncoder(ws, input, picture, blocks);
  if (input.palette_dots && picture.w * picture.h <= kPaletteDotsMostDots) {
    CheckPaletteDotsEncoder(ws, input, picture, blocks);
  }
}

}  // namespace
}  // namespace orvan

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvan;
  if (size < 1 || size - 1 > 0x7FFFFFFF) return 0;
  static Workspace* const ws = new Workspace();
  const uint8_t flags = data[0];
  const FuzzInput input{data + 1, size - 1, OptionsOfByte(flags), HashOf(data + 1, size - 1),
                        PaletteDotsOfByte(flags)};
  FuzzOneInput(*ws, input);
  return 0;
}
