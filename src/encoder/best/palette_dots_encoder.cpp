/*
 * Encodes a picture in two stages that share one Run. The first builds the colour tables and, for
 * each block's stored colours, the errors of its subsets of dots shown in YJK; the palette is then
 * fitted to those errors. The second takes the lines with that palette fixed, choosing a pair for
 * each block, packing it and diffusing its errors, while a wavefront holds a line back until the
 * one above is far enough ahead. Plain and fast searches differ in how they choose, but go through
 * the same scoring and packing.
 */
#include "encoder/best/palette_dots_encoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "encoder/best/best_common.h"
#include "encoder/best/palette_dots_rule.h"
#include "encoder/best/palette_fit.h"
#include "encoder/kernels/fast_kernels.h"
#include "encoder/kernels/palette_dots_kernels.h"
#include "encoder/standard/fast_encoder.h"
#include "encoder/standard/palette.h"
#include "platform/large_memory.h"
#include "platform/phase_runner.h"

namespace orvan {
namespace {

// Shares of the fit's blocks: enough that threads which join late still find
// some, and the same number whatever the threads, which only sum them.
constexpr int kFitShares = 32;

// The stride of the block rows, whatever the picture's width; a narrower picture fills just the
// first size.w / 4 of each.
constexpr int32_t kBlocksPerLine = kMaxWidth / 4;

// What a run keeps besides the best-quality tables: about 7 MB, the blocks
// of a frame's 424 lines.
struct PaletteDotsScratch {
  PaletteTerms terms;
  FitBlock blocks[kMaxFrameLines][kBlocksPerLine];
  FitTrials trials;
  SparseShare shares[kFitShares];
};

// The scratch is built by placement new in memory from AllocateLarge, so it must be destroyed by
// hand and given back to ReleaseLarge; an ordinary delete would not match.
struct ScratchDeleter {
  void operator()(PaletteDotsScratch* scratch) const noexcept {
    scratch->~PaletteDotsScratch();
    ReleaseLarge(scratch);
  }
};

std::unique_ptr<PaletteDotsScratch, ScratchDeleter> MakeScratch() {
  void* block = AllocateLarge(sizeof(PaletteDotsScratch), LargePages::kSmall);
  return std::unique_ptr<PaletteDotsScratch, ScratchDeleter>(new (block) PaletteDotsScratch);
}

// The fit runs before any dot is encoded, so there are no errors to diffuse yet: it keeps the
// weights and judges the stored colours with strength 0.
BestSettings Undiffused(const BestSettings& settings) {
  BestSettings undiffused = settings;
  undiffused.dither = 0;
  return undiffused;
}

// The block's dots as stored, nothing diffused into them.
BestBlock StoredBlock(const BestTables& tables, const uint8_t* source, PictureSize size,
                      int32_t line, int32_t x0) {
  BestBlock block;
  // Gathering also takes the errors held in the tables' lines, which mean nothing at this stage,
  // so they are cleared next.
  GatherBestBlock(tables, source, size.w, size.h, line, x0, block);
  for (auto& dot : block.incoming) std::fill(std::begin(dot), std::end(dot), 0);
  return block;
}

// All dots in YJK by the best-quality search, then the subsets that can
// matter beside it. Returns the pair kept for all dots.
int FastSubsets(const BestTables& tables, const PaletteTerms& terms, const BestBlock& block,
                const BestSettings& undiffused, int64_t instruction_set, int left_c,
                SubsetErrors& subsets) {
  const BestResult all = SearchBlockBest(
      tables, SearchBlockOf(tables, block, undiffused, left_c, -1), instruction_set);
  int32_t least[4];
  for (int p = 0; p < 4; ++p) least[p] = LeastColourError(terms, block.source[p]);
  SubsetSearchBlock search;
  for (int p = 0; p < 4; ++p) std::copy(block.source[p], block.source[p] + 3, search.target[p]);
  std::copy(undiffused.weight, undiffused.weight + 3, search.weight);
  // The caps rest on the all-dots total and on each dot's least colour error, so the full search
  // above has to come first.
  SubsetCaps(all.total, least, search.cap);
  search.all_c = all.c;
  SearchSubsets(tables, search, instruction_set, subsets);
  // The empty subset costs nothing and any pair serves it, so position 0 stands in. Both end
  // entries are written after SearchSubsets because they are known without its search.
  subsets.error[0] = 0;
  subsets.candidate[0] = 0;
  subsets.error[kAllDots] = all.total;
  subsets.candidate[kAllDots] = all.c;
  return all.c;
}

// What both stages need, mostly by reference: it must not outlive the locals of
// EncodePicturePaletteDots. Threads share it, and write through it to rows of their own line or
// share.
struct Run {
  Workspace& ws;
  const uint8_t* source;
  PictureSize size;
  const ConversionOptions& options;
  const BestSettings& settings;
  BestTables& tables;
  PaletteDotsScratch& scratch;
  int threads;
  int64_t instruction_set;
  bool plain;
};

void SubsetsOfLine(const Run& run, int32_t line) {
  const BestSettings undiffused = Undiffused(run.settings);
  // The pair kept by the previous block is handed on to the next search, -1 for none. It starts
  // afresh on each line, so lines depend on nothing from one another and can run in any order.
  int c = -1;
  for (int32_t b = 0; b < run.size.w / 4; ++b) {
    FitBlock& fit = run.scratch.blocks[line][b];
    const BestBlock block = StoredBlock(run.tables, run.source, run.size, line, 4 * b);
    for (int p = 0; p < 4; ++p) std::copy(block.source[p], block.source[p] + 3, fit.target[p]);
    if (run.plain) {
      PlainSubsetErrors(run.tables, block.source, undiffused, fit.subsets);
    } else {
      c = FastSubsets(run.tables, run.scratch.terms, block, undiffused, run.instruction_set, c,
                      fit.subsets);
    }
  }
}

DotPalette FitPlain(const Run& run) {
  std::vector<FitBlock> blocks;
  for (int32_t line = 0; line < run.size.h; ++line) {
    // Copies just the filled part of each row, so the trials do not meet unused blocks at the ends
    // of lines.
    blocks.insert(blocks.end(), run.scratch.blocks[line],
                  run.scratch.blocks[line] + run.size.w / 4);
  }
  return SearchPalette(
      [&](const DotPalette& palette, bool swaps, FitTrials& trials) {
        PlainTrials(run.scratch.terms, blocks, palette, swaps, trials);
      },
      run.scratch.trials);
}

// The fast fit: the blocks are condensed once into `fit`, then each palette that SearchPalette
// tries is scored over them in shares.
DotPalette FitSparse(const Run& run) {
  SparseFit fit;
  for (int32_t line = 0; line < run.size.h; ++line) {
    for (int32_t b = 0; b < run.size.w / 4; ++b)
      AddSparseBlock(run.scratch.terms, run.scratch.blocks[line][b], fit);
  }
  const size_t count = fit.blocks.size();
  return SearchPalette(
      [&](const DotPalette& palette, bool swaps, FitTrials& trials) {
        const Phase pass[] = {{kFitShares, [&](int32_t i) {
                                 const size_t share = static_cast<size_t>(i);
                                 SparseTrialsOfBlocks(run.scratch.terms, fit, palette, swaps,
                                                      count * share / kFitShares,
                                                      count * (share + 1) / kFitShares,
                                                      run.scratch.shares[share]);
                               }}};
        RunSchedule(run.threads, pass);
        // Reads every share, so it has to follow the schedule; the sums do not depend on which
        // thread filled which share.
        CombineShares(fit, palette, swaps, run.scratch.shares, trials);
      },
      run.scratch.trials);
}

int SearchPlain(const Run& run, const DotPalette& palette, const BestBlock& block) {
  int kept = 0;
  PaletteDotsScore best;
  PaletteDotsScore score;
  for (int c = 0; c < kCandidateCount; ++c) {
    ScorePaletteDotsCandidate(run.tables, run.scratch.terms, palette, block, c, run.settings,
                              score);
    // The first candidate is taken unconditionally because `best` holds no score yet; after that
    // PrecedesInRule decides, ties included.
    if (c == 0 || PrecedesInRule(score, c, best, kept)) {
      best = score;
      kept = c;
    }
  }
  return kept;
}

// Without diffusion the fit's subsets give each block's pair at once.
int CandidateOfFit(const Run& run, const DotPalette& palette, int32_t line, int32_t b) {
  // Holds only at strength 0: then a dot's target is its stored colour, so the subset errors found
  // for the fit still apply. What is new is the palette, hence each dot's nearest entry is looked
  // up here.
  const FitBlock& fit = run.scratch.blocks[line][b];
  int32_t entry_error[4];
  for (int p = 0; p < 4; ++p)
    entry_error[p] = NearestEntry(run.scratch.terms, palette, fit.target[p]).error;
  return BlockCandidate(fit.subsets, entry_error);
}

struct EncodeJob {
  const Run* run;
  const DotPalette* palette;
  uint8_t* screen;
  Wavefront* wavefront;
};

int SearchFast(const EncodeJob& job, const BestBlock& block, int left_c, int up_c) {
  const Run& run = *job.run;
  PaletteSearchBlock search;
  search.block = SearchBlockOf(run.tables, block, run.settings, left_c, up_c);
  search.entries = job.palette->count;
  for (int i = 0; i < job.palette->count; ++i) {
    // A palette colour has three bits a channel, red on top: 345 splits into 345 >> 6 = 5, (345 >>
    // 3) & 7 = 3 and 345 & 7 = 1.
    const int q = job.palette->colour[i];
    search.shown[i][0] = ShownPaletteLevel(q >> 6);
    search.shown[i][1] = ShownPaletteLevel((q >> 3) & 7);
    search.shown[i][2] = ShownPaletteLevel(q & 7);
  }
  return SearchPaletteDots(run.tables, search, run.instruction_set).c;
}

int64_t EncodeLine(const EncodeJob& job, int32_t line) {
  const Run& run = *job.run;
  BestTables& tables = run.tables;
  const int32_t blocks = run.size.w / 4;
  const int32_t dither = run.settings.dither;
  uint8_t* out = job.screen + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * line;
  int64_t line_error = 0;
  BestBlock block;
  PaletteDotsScore score;
  int c = -1;
  for (int32_t b = 0; b < blocks; ++b) {
    // Errors from the line above reach this block from the block over it and its neighbours, so b
    // + 2 blocks there must be finished. The last block has no right neighbour, so the count stops
    // at `blocks`; waiting for more would never end. Without diffusion nothing is read from that
    // line.
    if (line > 0 && dither != 0) job.wavefront->WaitFor(line - 1, std::min(blocks, b + 2));
    const int32_t x0 = 4 * b;
    GatherBestBlock(tables, run.source, run.size.w, run.size.h, line, x0, block);
    if (run.plain) {
      c = SearchPlain(run, *job.palette, block);
    } else if (dither == 0) {
      c = CandidateOfFit(run, *job.palette, line, b);
    } else {
      // The pair above can be read here because this branch runs only with diffusion, where the
      // wait has already covered block b of that line.
      c = SearchFast(job, block, c, line > 0 ? tables.kept[line - 1][b] : -1);
    }
    tables.kept[line][b] = c;
    // The searches return just a pair, so it is scored once more in full for the dots' values to
    // pack and the errors to diffuse.
    ScorePaletteDotsCandidate(tables, run.scratch.terms, *job.palette, block, c, run.settings,
                              score);
    PackPaletteDotsBlock(score, tables.j_of[c], tables.k_of[c], out + x0);
    DiffuseBlock(tables, line, x0, score.error, dither);
    line_error += score.total;
    // Must come last: it lets the next line read this block's kept pair and the errors diffused
    // downwards, so both have to be in place.
    job.wavefront->Finished(line, b + 1);
  }
  return line_error;
}

}  // namespace

int64_t EncodePicturePaletteDots(Workspace& ws, const uint8_t* source, PictureSize size,
                                 const ConversionOptions& options, const EncoderSettings& encoder,
                                 ScreenBuffer screen, ScreenPalette* palette) {
  // `screen` must hold at least this many bytes.
  const ScreenBuffer image = screen.first(ScreenBufferSize(size.h));
  std::fill(image.begin(), image.end(), uint8_t{0});
  const bool plain = encoder.kind == EncoderKind::kReference;
  // More threads than lines would find no work, so the height is the upper limit; it must be at
  // least 1 for the clamp to be valid. The plain searches run on one thread.
  const int threads =
      plain ? 1 : std::clamp(ResolveThreadCount(encoder.threads), 1, static_cast<int>(size.h));
  BestTables& tables = BestTablesOf(ws, threads);
  // Points `incoming` and `kept` at rows enough for this height, so it goes before anything that
  // reads or writes them.
  tables.UseLinesFor(size.h);
  BuildCandidateList(ws);
  auto scratch = MakeScratch();
  // The attribute bit is SCREEN 10's alone.
  ConversionOptions screen10 = options;
  screen10.screen = ScreenMode::kScreen10;
  const Run run{ws,       source,       size,
                screen10, encoder.best, tables,
                *scratch, threads,      ChosenInstructionSet(encoder.instruction_set),
                plain};
  // The tables, then every block's subsets.
  const std::array<Phase, 4> tables_steps =
      BestTablePhases(ws, screen10, encoder.best, tables, size.h);
  // The palette terms do not depend on the tables, so they may be built beside the last table
  // step. The subsets read both and therefore form the final phase.
  const Phase analysis[] = {
      tables_steps[0],
      tables_steps[1],
      tables_steps[2],
      tables_steps[3],
      {1, [&](int32_t) { BuildPaletteTerms(encoder.best, scratch->terms); },
       Phase::Start::kWithPrevious},
      {size.h, [&](int32_t line) { SubsetsOfLine(run, line); }},
  };
  RunSchedule(threads, analysis);

  const DotPalette fitted = plain ? FitPlain(run) : FitSparse(run);
  *palette = ScreenPaletteOf(fitted);

  // The lines are taken in order, so a line only ever waits for one that is
  // already being encoded. A frame's lines make the wavefront too large for
  // a small stack.
  const auto wavefront = std::make_unique<Wavefront>();
  // The job lends out addresses of locals, which stay alive because the schedule below ends before
  // this function returns.
  const EncodeJob job{&run, &fitted, screen.data(), wavefront.get()};
  std::atomic<int64_t> picture_error{0};
  const Phase encoding[] = {
      {size.h,
       [&](int32_t line) {
         // Whole-number sums come out the same in whatever order lines finish, so the additions
         // need no ordering; the total is read after the schedule is done.
         picture_error.fetch_add(EncodeLine(job, line), std::memory_order_relaxed);
       }},
  };
  RunSchedule(threads, encoding);
  return picture_error.load();
}

}  // namespace orvan
