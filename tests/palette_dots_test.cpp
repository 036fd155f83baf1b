// The palette-dots encoder: its vector subset search and its fit's
// shortcuts against the plain forms, the whole encoder against its plain
// reference (bytes and palette), the same result for every thread count,
// and what the rule promises against the best-quality encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/source_image.h"
#include "conversion/ends.h"
#include "conversion/figures.h"
#include "conversion/job.h"
#include "encoder/best/best_common.h"
#include "encoder/best/best_encoder.h"
#include "encoder/best/palette_dots_encoder.h"
#include "encoder/best/palette_dots_rule.h"
#include "encoder/best/palette_fit.h"
#include "encoder/kernels/fast_kernels.h"
#include "encoder/kernels/palette_dots_kernels.h"
#include "encoder/standard/palette.h"
#include "format/screen_palette.h"
#include "format/yjk_colour.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::Clamp255;
using testing::kSmallSet;
using testing::Rgb;

// Bands of 4 lines, each one kind of content: noise, a saturated ramp, hard
// edges between saturated colours, greys (which SCREEN 10's YJK shows only
// at its 16 levels), a soft gradient with a little noise, edges between
// pale and dark colours, and flat colours near the clamps.
std::vector<uint8_t> Picture(int w, int h, uint32_t seed) {
  // mt19937 gives the same numbers for a seed on every platform, so a seed always stands for the
  // same picture and a failure can be repeated.
  std::mt19937 random(seed);
  // The dots are all drawn here, line by line, before MakeBmp asks for them: the picture then does
  // not depend on the order in which it calls the function below.
  std::vector<std::vector<Rgb>> dots(static_cast<size_t>(h),
                                     std::vector<Rgb>(static_cast<size_t>(w)));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int n = static_cast<int>(random() % 256);
      Rgb c{};
      switch ((y / 4 + static_cast<int>(seed)) % 7) {
        case 0:
          c = Rgb{Clamp255(n), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
          // A braced list is evaluated from left to right, so the order of these two draws is
          // fixed.
          break;
        case 1:
          // Both ends of the ramp reach their clamp: at x = 28 red is 3 and green 252, and from x
          // = 29 on they stay at 0 and 255.
          c = Rgb{Clamp255(255 - 9 * x), Clamp255(9 * x), Clamp255(128 + 16 * (y % 4))};
          break;
        case 2:
          // Runs of three dots against blocks of four, shifted from line to line, put the edge at
          // different places inside the blocks.
          c = ((x / 3 + y) & 1) != 0 ? Rgb{255, 0, 0} : Rgb{0, 40, 255};
          break;
        case 3:
          c = Rgb{Clamp255(7 * x + y), Clamp255(7 * x + y), Clamp255(7 * x + y)};
          break;
        case 4:
          c = Rgb{Clamp255(100 + x + n % 9 - 4), Clamp255(120 + 2 * (y % 4) + n % 7 - 3),
                  Clamp255(60 + x / 2)};
          break;
        case 5:
          // A period of five dots moves the pale part by one dot from each block to the next.
          c = (x % 5) < 2 ? Rgb{250, 240, 200} : Rgb{20, 60, 10};
          break;
        default:
          // Stripes of eight dots are two whole blocks wide, so each block here is of one colour.
          c = (x / 8) % 2 != 0 ? Rgb{250, 3, 252} : Rgb{2, 254, 5};
          break;
      }
      dots[static_cast<size_t>(y)][static_cast<size_t>(x)] = c;
    }
  }
  return testing::MakeBmp(
      w, h, [&](int y, int x) { return dots[static_cast<size_t>(y)][static_cast<size_t>(x)]; });
}

ConversionOptions Screen10() { return MakeConversionOptions(false, false, false); }

// The weights stand in the order red, green, blue, the order of the channels in the dots' targets.
// A dither of 0 means no diffusion.
BestSettings Settings(int32_t r, int32_t g, int32_t b, int32_t dither) {
  BestSettings s;
  s.weight[0] = r;
  s.weight[1] = g;
  s.weight[2] = b;
  s.dither = dither;
  return s;
}

std::string Describe(const BestSettings& s) {
  return "weights " + std::to_string(s.weight[0]) + "," + std::to_string(s.weight[1]) + "," +
         std::to_string(s.weight[2]) + " dither " + std::to_string(s.dither);
}

// A workspace with SCREEN 10's best-quality tables for `settings`.
struct Tables {
  // The tables are reached through this workspace, so the two are kept together and the pointer is
  // used only while ws lives.
  std::unique_ptr<Workspace> ws = std::make_unique<Workspace>();
  BestTables* tables = nullptr;
  PaletteTerms terms{};

  // The order matters: the colour tables and the candidate list come first, then the phases that
  // fill the best-quality tables are run, on one thread. The tables depend on the settings, so
  // each set of weights needs a Tables of its own.
  explicit Tables(const BestSettings& settings) {
    BuildColourTables(*ws);
    BuildCandidateList(*ws);
    tables = &BestTablesOf(*ws, 1);
    const ConversionOptions options = Screen10();
    const std::array<Phase, 4> steps = BestTablePhases(*ws, options, settings, *tables, kMaxHeight);
    RunSchedule(1, steps);
    BuildPaletteTerms(settings, terms);
  }
};

// The blocks of a picture without diffusion, as the fit takes them, with
// every subset's error as the plain search finds it.
std::vector<FitBlock> PlainBlocks(const Tables& t, const std::vector<uint8_t>& bmp, int w, int h,
                                  const BestSettings& settings) {
  std::vector<FitBlock> blocks;
  for (int line = 0; line < h; ++line) {
    for (int x0 = 0; x0 < w; x0 += 4) {
      BestBlock block;
      GatherBestBlock(*t.tables, bmp.data(), w, h, line, x0, block);
      FitBlock fit;
      for (int p = 0; p < 4; ++p) std::copy(block.source[p], block.source[p] + 3, fit.target[p]);
      PlainSubsetErrors(*t.tables, fit.target, settings, fit.subsets);
      blocks.push_back(fit);
    }
  }
  return blocks;
}

TEST(PaletteDots, ShownPaletteLevelsAreThoseOfTheScreen) {
  // The steps are uneven since each level is shown at one of 32 steps: level 2 is step 9, and 9 *
  // 255 / 31 cut down is 74; level 3 is step 13, which gives 106.
  const int32_t shown[8] = {0, 32, 74, 106, 148, 180, 222, 255};
  for (int v = 0; v < 8; ++v) EXPECT_EQ(shown[v], ShownPaletteLevel(v)) << "level " << v;
}

TEST(PaletteDots, SubsetSearchKeepsEverySubsetThatCanMatter) {
  const int w = 32;
  const int h = kSmallSet ? 8 : 24;
  // Dither is 0 in all three, as the targets are the picture's own colours with no error added.
  // The uneven weights make the channels count differently in the caps and in the choice of
  // candidate.
  for (const BestSettings& settings :
       {Settings(1, 1, 1, 0), Settings(3, 4, 2, 0), Settings(16, 1, 7, 0)}) {
    const Tables t(settings);
    const std::vector<uint8_t> bmp = Picture(w, h, 3);
    const std::vector<FitBlock> plain = PlainBlocks(t, bmp, w, h, settings);
    for (const int64_t set : FastInstructionSets()) {
      for (size_t b = 0; b < plain.size(); ++b) {
        const FitBlock& want = plain[b];
        SubsetSearchBlock search;
        for (int p = 0; p < 4; ++p) std::copy(want.target[p], want.target[p] + 3, search.target[p]);
        std::copy(settings.weight, settings.weight + 3, search.weight);
        int32_t least[4];
        // The caps are worked out from the plain search's error for all four dots and the least
        // error of each dot. The fast search thus gets caps that do not rest on its own results.
        for (int p = 0; p < 4; ++p) least[p] = LeastColourError(t.terms, want.target[p]);
        SubsetCaps(want.subsets.error[kAllDots], least, search.cap);
        SubsetErrors got;
        SearchSubsets(*t.tables, search, set, got);
        // Subset 0 and the full set are left out: the error of the full set is what the caps were
        // made from.
        for (int s = 1; s < kAllDots; ++s) {
          const std::string what = Describe(settings) + " " + InstructionSetName(set) + " block " +
                                   std::to_string(b) + " subset " + std::to_string(s);
          // An error equal to the cap still counts as one that can matter, so the search has to
          // keep it and its candidate.
          if (want.subsets.error[s] <= search.cap[s]) {
            ASSERT_EQ(want.subsets.error[s], got.error[s]) << what;
            ASSERT_EQ(want.subsets.candidate[s], got.candidate[s]) << what;
          } else {
            // Above the cap the search must answer kNoSubset and not the real error or a rough
            // one, so that every instruction set leaves out the same subsets.
            ASSERT_EQ(kNoSubset, got.error[s]) << what;
          }
        }
      }
    }
  }
}

// Draws `count` different colours and sorts them. It relies on a new DotPalette having a count of
// 0, and `count` may not exceed kPaletteColours, or the loop would never end. The generator is
// taken by reference, so the next call gives another palette.
DotPalette RandomPalette(std::mt19937& random, int count) {
  DotPalette palette;
  while (palette.count < count) {
    const int q = static_cast<int>(random() % kPaletteColours);
    // A colour drawn twice is thrown away and drawn again, so the palette has exactly `count`
    // different entries.
    if (std::find(palette.colour, palette.colour + palette.count, q) !=
        palette.colour + palette.count)
      continue;
    palette.colour[palette.count++] = q;
  }
  std::sort(palette.colour, palette.colour + palette.count);
  return palette;
}

// Blocks with errors diffused into them and palettes of every size: the
// vector search keeps the candidate the plain search over every candidate
// keeps, in every instruction set.
TEST(PaletteDots, VectorSearchKeepsThePlainSearchsCandidate) {
  const int w = 32;
  const int h = 8;
  std::mt19937 random(7);
  const int blocks = kSmallSet ? 6 : 24;
  for (const BestSettings& settings : {Settings(1, 1, 1, 128), Settings(3, 4, 2, 77),
                                       Settings(1, 1, 1, 256), Settings(16, 1, 7, 200)}) {
    const Tables t(settings);
    const std::vector<uint8_t> bmp = Picture(w, h, static_cast<uint32_t>(settings.dither));
    // The empty palette leaves only YJK dots to choose from, 3 leaves entries unused, and
    // kDotEntries fills them all.
    for (const int count : {0, 3, kDotEntries}) {
      const DotPalette palette = RandomPalette(random, count);
      for (int n = 0; n < blocks; ++n) {
        BestBlock block;
        GatherBestBlock(*t.tables, bmp.data(), w, h, n % h, 4 * (n % (w / 4)), block);
        for (auto& dot : block.incoming) {
          // The remainder is made signed before 300000 is taken off, since an unsigned result
          // would wrap round. The errors run from -300000 to 300000.
          for (int32_t& e : dot) e = static_cast<int32_t>(random() % 600001) - 300000;
        }
        PaletteDotsScore best;
        PaletteDotsScore score;
        int want = 0;
        for (int c = 0; c < kCandidateCount; ++c) {
          ScorePaletteDotsCandidate(*t.tables, t.terms, palette, block, c, settings, score);
          // Candidate 0 fills `best` before anything is compared with it. The rule is given the
          // candidate numbers along with the scores, and the fast search must come to the same
          // number, not just to an equal score.
          if (c == 0 || PrecedesInRule(score, c, best, want)) {
            best = score;
            want = c;
          }
        }
        PaletteSearchBlock search;
        // The neighbours' candidates are random or -1 for none: n = 0 has neither, n = 1 both, n =
        // 2 only the left one and n = 3 only the upper one. The plain search above knows nothing
        // of them, so they must not change the result.
        const int left = n % 3 == 0 ? -1 : static_cast<int>(random() % kCandidateCount);
        const int up = n % 2 == 0 ? -1 : static_cast<int>(random() % kCandidateCount);
        search.block = SearchBlockOf(*t.tables, block, settings, left, up);
        search.entries = palette.count;
        for (int i = 0; i < palette.count; ++i) {
          // A colour number holds three bits a channel, red highest: 466 is 7 * 64 + 2 * 8 + 2, so
          // red 7, green 2, blue 2, shown as 255, 74, 74.
          const int q = palette.colour[i];
          search.shown[i][0] = ShownPaletteLevel(q >> 6);
          search.shown[i][1] = ShownPaletteLevel((q >> 3) & 7);
          search.shown[i][2] = ShownPaletteLevel(q & 7);
        }
        for (const int64_t set : FastInstructionSets()) {
          const PaletteSearchResult got = SearchPaletteDots(*t.tables, search, set);
          const std::string what = Describe(settings) + " " + InstructionSetName(set) +
                                   " palette of " + std::to_string(count) + " block " +
                                   std::to_string(n);
          ASSERT_EQ(want, got.c) << what;
          ASSERT_EQ(best.total, got.total) << what;
          ASSERT_EQ(best.palette_dots, got.palette_dots) << what;
        }
      }
    }
  }
}

// Every move's total, for palettes of every size: the shortcuts of the fast
// fit (only the blocks where a palette can matter, only the colours that
// can help a dot, the swaps from the additions) against every palette
// scored in full.
TEST(PaletteDots, SparseTrialsAreThePlainTotalsOfEveryMove) {
  const int w = 32;
  const int h = kSmallSet ? 8 : 16;
  const BestSettings settings = Settings(1, 1, 1, 0);
  const Tables t(settings);
  const std::vector<FitBlock> blocks = PlainBlocks(t, Picture(w, h, 6), w, h, settings);
  SparseFit fit;
  for (const FitBlock& block : blocks) AddSparseBlock(t.terms, block, fit);
  // Some blocks must have been dropped, or the shortcut that skips them would go untested; the
  // next check makes sure that some were kept.
  ASSERT_LT(fit.blocks.size(), blocks.size()) << "a picture where every block can take palette "
                                                 "dots";
  ASSERT_GT(fit.blocks.size(), 0U);
  std::mt19937 random(11);
  // One total for every entry and colour makes these large, so they live on the heap. They and the
  // shares are used again for each palette, so each call has to replace what the last one left.
  auto want = std::make_unique<FitTrials>();
  auto got = std::make_unique<FitTrials>();
  std::vector<SparseShare> shares(3);
  // With 0 there is no entry to swap, with kDotEntries none is free for an addition; the counts
  // between have both kinds of move.
  for (const int count : {0, 1, 2, 6, kDotEntries - 1, kDotEntries}) {
    const DotPalette palette = RandomPalette(random, count);
    PlainTrials(t.terms, blocks, palette, true, *want);
    const size_t n = fit.blocks.size();
    // The ranges join without gap or overlap: 10 blocks are split into 0-3, 3-6 and 6-10, each end
    // left out. With fewer blocks than shares some ranges are empty, which must add nothing.
    for (size_t i = 0; i < shares.size(); ++i) {
      SparseTrialsOfBlocks(t.terms, fit, palette, true, n * i / shares.size(),
                           n * (i + 1) / shares.size(), shares[i]);
    }
    CombineShares(fit, palette, true, shares, *got);
    const std::string what = "palette of " + std::to_string(count);
    ASSERT_EQ(want->current, got->current) << what;
    for (int q = 0; q < kPaletteColours; ++q) {
      const bool open =
          std::find(palette.colour, palette.colour + count, q) == palette.colour + count;
      // A colour already in the palette is no move, so its totals are not compared.
      if (!open) continue;
      // A full palette has no room for another colour; only its swaps are checked.
      if (count < kDotEntries) {
        ASSERT_EQ(want->add[q], got->add[q]) << what << " adding " << q;
      }
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(want->swap[i][q], got->swap[i][q]) << what << " entry " << i << " to " << q;
      }
    }
  }
}

struct Encoding {
  std::vector<uint8_t> screen;
  ScreenPalette palette;
  int64_t total = 0;
};

// Each call builds its own workspace, so nothing carries over from one encoding to the next, and a
// difference can come only from the arguments.
Encoding Encode(const std::vector<uint8_t>& bmp, int w, int h, const BestSettings& settings,
                int threads, EncoderKind kind, int64_t set = 0) {
  auto ws = std::make_unique<Workspace>();
  BuildColourTables(*ws);
  EncoderSettings encoder;
  encoder.kind = kind;
  encoder.threads = threads;
  encoder.instruction_set = set;
  encoder.quality = EncoderQuality::kBest;
  encoder.best = settings;
  Encoding e;
  // The buffer starts from a known pattern, so that bytes an encoder does not write are equal in
  // both encodings, and a byte written by only one of them is likely to show.
  e.screen.assign(SCREEN_BUFFER_SIZE, 0xAA);
  e.total = EncodePicturePaletteDots(*ws, bmp.data(), PictureSize{w, h}, Screen10(), encoder,
                                     ScreenBuffer(e.screen), &e.palette);
  return e;
}

// Compares the total first, then the palette, then every byte of the buffer, so the first failure
// names the earliest stage that differs. A failed ASSERT ends this function only: the calling test
// goes on to its next case.
void ExpectSame(const Encoding& want, const Encoding& got, const std::string& what) {
  ASSERT_EQ(want.total, got.total) << what;
  for (size_t n = 0; n < want.palette.entry.size(); ++n) {
    const PaletteColour& a = want.palette.entry[n];
    const PaletteColour& b = got.palette.entry[n];
    ASSERT_TRUE(a == b) << what << " entry " << n << ": " << int{a.r} << int{a.g} << int{a.b}
                        << " against " << int{b.r} << int{b.g} << int{b.b};
  }
  for (size_t i = 0; i < want.screen.size(); ++i)
    ASSERT_EQ(want.screen[i], got.screen[i]) << what << " byte " << i;
}

// Bit 3 of a dot's byte marks a palette dot in SCREEN 10. The size must be that of the encoded
// picture: the AAh that Encode fills the buffer with has this bit set too.
int PaletteDotCount(const Encoding& e, int w, int h) {
  int count = 0;
  for (int line = 0; line < h; ++line) {
    for (int x = 0; x < w; ++x)
      count += (e.screen[static_cast<size_t>(kHeaderSize) +
                         static_cast<size_t>(kLineBytes) * static_cast<size_t>(line) +
                         static_cast<size_t>(x)] &
                8) != 0;
  }
  return count;
}

TEST(PaletteDots, FastEncoderGivesTheReferencesPaletteAndBytes) {
  const int w = kSmallSet ? 16 : 24;
  const int h = kSmallSet ? 12 : 20;
  std::vector<BestSettings> cases = {Settings(1, 1, 1, 0), Settings(1, 1, 1, 128),
                                     Settings(3, 4, 2, 256)};
  if (!kSmallSet) {
    cases.push_back(Settings(3, 4, 2, 0));
    cases.push_back(Settings(16, 1, 7, 77));
  }
  // Each setting gets the next seed and so other bands: of the 20 lines, seed 1 shows kinds 1 to
  // 5, and seed 3 kinds 3 to 6 and then 0, the noise.
  uint32_t seed = 1;
  for (const BestSettings& settings : cases) {
    const std::vector<uint8_t> bmp = Picture(w, h, seed++);
    const Encoding plain = Encode(bmp, w, h, settings, 1, EncoderKind::kReference);
    // Without a palette dot in the reference, equal bytes would say nothing about how the palette
    // is used.
    ASSERT_GT(PaletteDotCount(plain, w, h), 0) << Describe(settings) << ": no palette dot to check";
    ExpectSame(plain, Encode(bmp, w, h, settings, 3, EncoderKind::kFast), Describe(settings));
  }
}

TEST(PaletteDots, SamePaletteAndBytesForEveryThreadCount) {
  const int w = kSmallSet ? 64 : 256;
  const int h = kSmallSet ? 32 : 212;
  const std::vector<uint8_t> bmp = Picture(w, h, 5);
  // Without diffusion no block's error reaches another; with it a block depends on those before
  // it, so the threads must also keep to that order.
  for (const int32_t dither : {0, 128}) {
    const BestSettings settings = Settings(1, 1, 1, dither);
    const Encoding one = Encode(bmp, w, h, settings, 1, EncoderKind::kFast);
    for (const int threads : {2, 7, 0}) {
      ExpectSame(one, Encode(bmp, w, h, settings, threads, EncoderKind::kFast),
                 Describe(settings) + " threads " + std::to_string(threads));
    }
  }
}

// Without diffusion every block keeps at most the error of its dots in YJK,
// and where YJK shows a block exactly it keeps the best-quality encoder's
// bytes: a palette colour as exact as its YJK colour does not take a dot.
TEST(PaletteDots, NeverWorseThanTheBestQualityEncoderWithoutDiffusion) {
  const int w = 64;
  const int h = 32;
  // Greys SCREEN 10's YJK shows exactly in the left half: Y 0, 6, 8, 14 with
  // J = K = 0, 1, 1, 2 show 0, 57, 74, 131. In the right half grey 74
  // (palette level 2 as well) beside red, which one pair cannot show both,
  // and the picture's own content.
  const int32_t exact[4][2] = {{0, 0}, {6, 1}, {8, 1}, {14, 2}};
  uint8_t greys[4];
  for (int i = 0; i < 4; ++i) {
    // The decoder gives 5-bit levels, turned here into the 8-bit ones of the picture: Y 8 with J =
    // K = 1 shows 9, and 9 * 255 / 31 cut down is 74.
    const Rgb5 shown = DecodeYjk(exact[i][0], exact[i][1], exact[i][1]);
    ASSERT_TRUE(shown.r == shown.g && shown.g == shown.b) << "Y " << exact[i][0];
    greys[i] = static_cast<uint8_t>(shown.r * 255 / 31);
  }
  // This makes the tie: grey 74 is exact in YJK and exact as a palette colour as well.
  ASSERT_EQ(ShownPaletteLevel(2), greys[2]);
  const std::vector<uint8_t> content = Picture(w, h, 2);
  const std::vector<uint8_t> bmp = testing::MakeBmp(w, h, [&](int y, int x) {
    if (x < w / 2) {
      // Each grey fills a whole block of four dots, so one J and K pair serves all of its dots.
      const uint8_t grey = greys[x / 4 % 4];
      return Rgb{grey, grey, grey};
    }
    if ((x / 4) % 2 == 0) return x % 2 == 0 ? Rgb{greys[2], greys[2], greys[2]} : Rgb{255, 0, 0};
    // The BMP has 54 bytes of header and its lines from the bottom up, each dot as blue, green,
    // red. A line of 64 dots takes 192 bytes, a multiple of four, so there is no padding to step
    // over.
    const uint8_t* dot = content.data() + 54 + 3 * (static_cast<ptrdiff_t>(h - 1 - y) * w + x);
    return Rgb{dot[2], dot[1], dot[0]};
  });
  const BestSettings settings = Settings(1, 1, 1, 0);
  const Encoding dots = Encode(bmp, w, h, settings, 2, EncoderKind::kFast);
  auto ws = std::make_unique<Workspace>();
  BuildColourTables(*ws);
  EncoderSettings encoder;
  encoder.quality = EncoderQuality::kBest;
  encoder.best = settings;
  std::vector<uint8_t> best(SCREEN_BUFFER_SIZE);
  const int64_t best_total = EncodePictureBest(*ws, bmp.data(), PictureSize{w, h}, Screen10(),
                                               encoder, ScreenBuffer(best));
  // Strictly less, not just no more: the blocks of grey and red in the right half must gain from
  // the palette.
  EXPECT_LT(dots.total, best_total);
  const PaletteColour grey{2, 2, 2};
  // Level 2 in all channels is the grey 74 of the left half. If the fit had not chosen it, the
  // comparison below would never meet the tie.
  ASSERT_NE(std::find(dots.palette.entry.begin(), dots.palette.entry.end(), grey),
            dots.palette.entry.end())
      << "no palette grey to tie with";
  for (int line = 0; line < h; ++line) {
    for (int x = 0; x < w / 2; ++x) {
      const size_t at = static_cast<size_t>(kHeaderSize) +
                        static_cast<size_t>(kLineBytes) * static_cast<size_t>(line) +
                        static_cast<size_t>(x);
      // Only the left half is compared, where YJK is exact; in the right half the bytes are free
      // to differ.
      ASSERT_EQ(best[at], dots.screen[at]) << "line " << line << " dot " << x;
    }
  }
}


// The job with palette dots: the image and NAME.pal beside it (whatever
// --bsave says, BLOAD needs its header), or one whole image with the
// palette in its place; a stream has no place beside the image.
TEST(PaletteDotsJob, PaletteGoesBesideTheImageOrIntoIt) {
  testing::TempDir dir;
  const int w = 64;
  const int h = 64;  // the least an accepted BMP has
  const std::string picture = dir.File("p.bmp");
  testing::WriteFile(picture, Picture(w, h, 4));
  auto ws = std::make_unique<Workspace>();
  ConversionRequest request;
  request.options = MakeConversionOptions(false, false, false);
  request.encoder.quality = EncoderQuality::kBest;
  request.encoder.palette_dots = PaletteDots::kFileBeside;
  // MeasureConversion below is given nothing but the report, so the pixels have to be kept for it.
  request.picture.keep_pixels = true;
  {
    FileSource source(picture);
    FileSink sink;
    ConversionReport report;
    const Status status = Convert(*ws, request, source, sink, &report);
    ASSERT_TRUE(status.ok()) << MessageOf(status);
    ASSERT_TRUE(report.has_palette);
    EXPECT_EQ(dir.File("p.pal"), report.palette_path);
    // The size is that of the lines alone: the image has no header here, while the palette file
    // beside it still reads back as a complete one.
    EXPECT_EQ(static_cast<size_t>(kLineBytes) * h, testing::ReadFile(dir.File("p.s10")).size());
    const std::vector<uint8_t> file = testing::ReadFile(report.palette_path);
    ScreenPalette read;
    ASSERT_EQ(PaletteFileError::kNone,
              ReadPaletteFile(file.data(), static_cast<int64_t>(file.size()), &read));
    EXPECT_TRUE(read == report.palette);
    // The two palettes could also agree by both being the default one, so a fitted palette is
    // asked for as well.
    EXPECT_FALSE(read == ScreenPalette{}) << "no palette fitted";
    // The figures see the palette dots in their own palette.
    ConversionReport default_palette = report;
    // The same bytes are measured again without their palette. The fitted one must be better by
    // more than 1 dB, which fails if the figures ignore it.
    default_palette.has_palette = false;
    EXPECT_GT(MeasureConversion(report, ScreenMode::kScreen10).psnr,
              MeasureConversion(default_palette, ScreenMode::kScreen10).psnr + 1.0);
  }
  request.encoder.palette_dots = PaletteDots::kInImage;
  // The same picture under another name: p.pal is still in the folder from the first part, so only
  // a new name can show that no palette file is written.
  const std::string other = dir.File("q.bmp");
  testing::WriteFile(other, Picture(w, h, 4));
  {
    FileSource source(other);
    FileSink sink;
    ConversionReport report;
    ASSERT_TRUE(Convert(*ws, request, source, sink, &report).ok());
    EXPECT_EQ("", report.palette_path);
    EXPECT_FALSE(testing::FileExists(dir.File("q.pal")));
    const std::vector<uint8_t> whole = testing::ReadFile(dir.File("q.s10"));
    ScreenPalette read;
    ASSERT_EQ(PaletteFileError::kNone,
              ReadWholeImagePalette(whole.data(), static_cast<int64_t>(whole.size()), &read));
    EXPECT_TRUE(read == report.palette);
  }
  // The request is shared by all three parts, so the mode has to be set back before the stream is
  // tried.
  request.encoder.palette_dots = PaletteDots::kFileBeside;
  {
    FileSource source(picture);
    std::ostringstream out;
    StreamSink sink(out);
    const Status status = Convert(*ws, request, source, sink);
    EXPECT_EQ(Outcome::kCannotCreate, status.outcome);
    EXPECT_NE(std::string::npos, status.reason.find("beside")) << status.reason;
    // The refusal must come before the first byte is written, as a stream cannot be taken back the
    // way a file can be removed.
    EXPECT_EQ("", out.str()) << "an image without its palette went out";
  }
}

}  // namespace
}  // namespace orvan
