#include "encoder/best/best_encoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include "encoder/best/best_common.h"
#include "encoder/best/best_reference.h"
#include "encoder/kernels/best_kernels.h"
#include "encoder/kernels/fast_kernels.h"
#include "encoder/standard/block_encoder.h"
#include "encoder/standard/fast_encoder.h"
#include "encoder/standard/palette.h"
#include "format/accepted_bmp.h"
#include "platform/phase_runner.h"

namespace orvan {

namespace {

struct LineJob {
  const uint8_t* source;
  int32_t w;
  int32_t h;
  const BestSettings* settings;
  uint8_t* screen;
  bool plain_search;
  int64_t instruction_set;
  Wavefront* wavefront;
};

int64_t EncodeBestLine(BestTables& tables, const LineJob& job, int32_t line) {
  const int32_t blocks = job.w / 4;
  uint8_t* out = job.screen + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * line;
  int64_t line_error = 0;
  BestBlock block;
  BestScore score;
  int c = -1;
  for (int32_t b = 0; b < blocks; ++b) {
    if (line > 0 && job.settings->dither != 0) {
      // The dots of this block take errors from the blocks of the line above
      // up to the next one to the right.
      job.wavefront->WaitFor(line - 1, std::min(blocks, b + 2));
    }
    const int32_t x0 = 4 * b;
    GatherBestBlock(tables, job.source, job.w, job.h, line, x0, block);
    // Without diffusion the line above may not have got this far.
    const int up_c = line > 0 && job.settings->dither != 0 ? tables.kept[line - 1][b] : -1;
    c = job.plain_search
            ? SearchBlockBestPlain(tables, block, *job.settings)
            : SearchBlockBest(tables, SearchBlockOf(tables, block, *job.settings, c, up_c),
                              job.instruction_set)
                  .c;
    tables.kept[line][b] = c;
    ScoreBestCandidate(tables, block, c, *job.settings, score);
    PackBlock(score.level, tables.j_of[c], tables.k_of[c], out + x0);
    DiffuseBlock(tables, line, x0, score.error, job.settings->dither);
    line_error += score.total;
    job.wavefront->Finished(line, b + 1);
  }
  return line_error;
}

}  // namespace

int64_t EncodePictureBest(Workspace& ws, const uint8_t* source, PictureSize size,
                          const ConversionOptions& options, const EncoderSettings& encoder,
                          ScreenBuffer screen) {
  const int32_t w = size.w;
  const int32_t h = size.h;
  const BestSettings& settings = encoder.best;
  const ScreenBuffer image = screen.first(ScreenBufferSize(h));
  std::fill(image.begin(), image.end(), uint8_t{0});
  const int threads = std::clamp(ResolveThreadCount(encoder.threads), 1, static_cast<int>(h));
  BestTables& tables = BestTablesOf(ws, threads);
  tables.UseLinesFor(h);
  BuildCandidateList(ws);

  // A frame's lines make it too large for a small stack (the WebAssembly
  // core's is 64 KB).
  const auto wavefront = std::make_unique<Wavefront>();
  const LineJob job{source,
                    w,
                    h,
                    &settings,
                    screen.data(),
                    encoder.kind == EncoderKind::kReference,
                    ChosenInstructionSet(encoder.instruction_set),
                    wavefront.get()};
  std::atomic<int64_t> picture_error{0};
  // The tables, then the lines. The lines are taken in order, so a line
  // only ever waits for one that is already being encoded.
  const std::array<Phase, 4> tables_steps = BestTablePhases(ws, options, settings, tables, h);
  const Phase schedule[] = {
      tables_steps[0],
      tables_steps[1],
      tables_steps[2],
      tables_steps[3],
      {h,
       [&](int32_t line) {
         picture_error.fetch_add(EncodeBestLine(tables, job, line), std::memory_order_relaxed);
       }},
  };
  RunSchedule(threads, schedule);
  return picture_error.load();
}

}  // namespace orvan
