// Encoder speed on one 256 x 212 photo-like picture: the reference encoder,
// the fast one on one thread and on all threads, and the orvan command from
// file to file; and the whole conversion with the standard and the
// best-quality encoder side by side on that picture and the test card.
// Prints the speed-ups and the best-quality encoder's times against the
// standard one's at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/adjust.h"
#include "analysis/source_image.h"
#include "bmp_writer.h"
#include "conversion/stages.h"
#include "encoder/best/best_encoder.h"
#include "encoder/best/best_rule.h"
#include "encoder/best/palette_dots_encoder.h"
#include "encoder/kernels/fast_kernels.h"
#include "encoder/standard/block_encoder.h"
#include "encoder/standard/fast_encoder.h"
#include "encoder/standard/level_thresholds.h"
#include "encoder/standard/palette.h"
#include "encoder/standard/range_tables.h"
#include "platform/phase_runner.h"
#include "wall_time_reporter.h"
#include "web/web_core.h"

extern char** environ;

namespace orvan {
namespace {

constexpr int kW = 256;
constexpr int kH = 212;

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

uint8_t ToByte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// A sky, a sun, hills with a textured meadow and a house with hard edges:
// smooth gradients, fine texture, saturated areas and sharp borders, as in a
// photograph. Row 0 is the bottom line.
std::vector<uint8_t> PhotoBmp() {
  return MakeBmp(kW, kH, [](int y, int x) {
    const double top = static_cast<double>(y) / kH;  // 0 at the bottom
    const double grain = static_cast<double>(Hash(static_cast<uint32_t>(y * kW + x)) % 41) - 20.0;
    const double hill = 70.0 + 25.0 * std::sin(x / 23.0) + 12.0 * std::sin(x / 7.0 + 1.0);
    double r, g, b;
    if (y > hill) {  // sky, brighter towards the horizon, with a sun
      r = 90 + 120 * (1 - top);
      g = 140 + 80 * (1 - top);
      b = 230 - 20 * (1 - top);
      const double dx = x - 190.0, dy = y - 170.0;
      if (dx * dx + dy * dy < 400) r = 255, g = 240, b = 150;
    } else {  // meadow with texture
      r = 60 + 40 * std::sin(x / 11.0 + y / 5.0) + grain;
      g = 140 + 50 * top + grain;
      b = 40 + grain / 2;
    }
    if (x >= 40 && x < 110 && y >= 30 && y < 95) {  // a house
      const bool window = ((x - 40) % 24 < 10) && ((y - 30) % 30 > 12) && ((y - 30) % 30 < 24);
      r = window ? 250 : 200;
      g = window ? 250 : 40;
      b = window ? 120 : 30;
    }
    return Rgb8{ToByte(r), ToByte(g), ToByte(b)};
  });
}

// The analysed picture in a workspace, ready for either encoder (SCREEN 12,
// halftone on, the defaults of the dialog): the photo-like picture, or the
// bundled test card, whose blocks score about twice the photo's candidates.
struct Prepared {
  std::unique_ptr<Workspace> ws = std::make_unique<Workspace>();
  std::vector<uint8_t> bmp;
  PictureSize size{kW, kH};
  std::vector<uint8_t> screen = std::vector<uint8_t>(SCREEN_BUFFER_SIZE);
  ConversionOptions options = MakeConversionOptions(true, true, true);
  explicit Prepared(std::vector<uint8_t> file) : bmp(std::move(file)) {
    if (!AcceptSourceImage(bmp.data(), static_cast<int32_t>(bmp.size()), &size)) std::abort();
    AnalysePicture(*ws, bmp.data(), size, options);
  }
};

std::vector<uint8_t> ReadFile(const char* path);

Prepared& Picture(int picture = 0) {
  static Prepared photo(PhotoBmp());
  static Prepared testcard(ReadFile(ORVAN_SAMPLE));
  return picture == 0 ? photo : testcard;
}

void BM_Reference(benchmark::State& state) {
  Prepared& p = Picture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        EncodePicture(*p.ws, p.bmp.data(), {kW, kH}, p.options, ScreenBuffer(p.screen)));
  }
}

// Argument 0: the threads (0 all); argument 1: the picture (0 the photo-like
// one, 1 the test card).
void BM_Fast(benchmark::State& state) {
  Prepared& p = Picture(static_cast<int>(state.range(1)));
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(EncodePictureFast(*p.ws, p.bmp.data(), p.size, p.options,
                                               {EncoderKind::kFast, threads},
                                               ScreenBuffer(p.screen)));
  }
  state.SetLabel(std::string(state.range(1) == 0 ? "photo, " : "testcard, ") +
                 InstructionSetName(BestInstructionSet()) + ", " +
                 std::to_string(ResolveThreadCount(threads)) + " threads");
}

// The phase runner alone on all threads: three phases of 60 tasks of about
// 20 us each, the shape of one encode. Its mean shows the runs whose caller
// waited for a helper paused on its way out.
void BM_Schedule(benchmark::State& state) {
  const auto spin = [](int32_t i) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < until) benchmark::DoNotOptimize(i);
  };
  const std::vector<Phase> schedule = {{60, spin}, {60, spin}, {60, spin}};
  for (auto _ : state) RunSchedule(ResolveThreadCount(0), schedule);
  state.SetLabel(std::to_string(ResolveThreadCount(0)) + " threads");
}

// The tables a first run in a screen mode builds, on one thread: the
// thresholds (every run) and the range tables (kept in the workspace after).
void BM_Tables(benchmark::State& state) {
  Prepared& p = Picture();
  auto tables = std::make_unique<FastTables>();
  auto ranges = std::make_unique<RangeTables>();
  const bool with_ranges = state.range(0) != 0;
  for (auto _ : state) {
    BuildFastTables(*p.ws, ScreenMode::kScreen12, BestInstructionSet(), *tables);
    if (with_ranges) BuildRangeTables(*p.ws, *tables, *ranges);
    benchmark::ClobberMemory();
  }
  state.SetLabel(with_ranges ? "thresholds and range tables" : "thresholds");
}

// The whole command, process start to exit, on one picture file, with the
// fast encoder (argument 0) or the reference one (1); argument 2 runs
// `orvan --version`, the start and exit of the process alone.
void BM_OrvanFileToFile(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orvan-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string bmp_path = (dir / "photo.bmp").string();
  if (!WriteBytes(bmp_path, PhotoBmp())) state.SkipWithError("cannot write the picture");
  const std::string binary = ORVAN_BINARY;
  const char* const kinds[] = {"fast", "reference", "start only"};
  const int64_t kind = state.range(0);
  std::string encoder = kind == 0   ? "--encoder=fast"
                        : kind == 1 ? "--encoder=reference"
                                    : "--version";
  for (auto _ : state) {
    char* argv[] = {const_cast<char*>(binary.c_str()), encoder.data(),
                    kind == 2 ? nullptr : const_cast<char*>(bmp_path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("orvan failed");
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  std::filesystem::remove_all(dir);
  state.SetLabel(kinds[kind]);
}

// What the bounded search costs per block on one analysed picture, for each
// screen mode and halftone setting: group bounds, and candidates scored (in
// tiles of 16).
void PrintSearchWork(const char* name, const std::vector<uint8_t>& file) {
  PictureSize size{};
  if (!AcceptSourceImage(file.data(), static_cast<int32_t>(file.size()), &size)) {
    std::printf("%s: not a picture the encoder takes\n", name);
    return;
  }
  auto ws = std::make_unique<Workspace>();
  std::vector<uint8_t> screen(SCREEN_BUFFER_SIZE);
  const double blocks = static_cast<double>(size.w) / 4 * size.h;
  for (const ScreenMode mode : kScreenModes) {
    for (const int halftone : {1, 0}) {
      std::vector<uint8_t> bmp = file;
      const ConversionOptions options =
          MakeConversionOptions(mode == ScreenMode::kScreen12, halftone != 0, true);
      AnalysePicture(*ws, bmp.data(), size, options);
      const SearchWork work = CountSearchWork(*ws, bmp.data(), size, options, ScreenBuffer(screen));
      std::printf("%s, SCREEN %d, halftone %s: %.1f bounds and %.1f candidates scored per block\n",
                  name, ScreenNumber(mode), halftone != 0 ? "on" : "off",
                  static_cast<double>(work.bounds) / blocks,
                  16.0 * static_cast<double>(work.tiles) / blocks);
    }
  }
}

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The web page's call on the sample picture, natively: the figure the
// page's own timing (web/measure.js) is set beside.
void BM_PageEntry(benchmark::State& state) {
  const std::vector<uint8_t> file = ReadFile(ORVAN_SAMPLE);
  std::vector<uint8_t> image(static_cast<size_t>(orvan_max_image_length()));
  const int threads = ResolveThreadCount(static_cast<int>(state.range(0)));
  // The page's defaults: SCREEN 12, intermediate colours, the header, the
  // standard encoder.
  const int32_t options[kOrvanOptionCount] = {0, 1, 1, threads, 0, 1, 1, 1};
  int32_t length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvan_convert_file(file.data(), static_cast<int32_t>(file.size()),
                                                options, 0.5, nullptr, image.data(), &length));
  }
  state.SetLabel(std::to_string(threads) + " threads");
}

// The adjustments alone on the sample picture's dots, beside the page's
// call above: 0 the tone steps (brightness, contrast, gamma), 1 saturation,
// 2 sharpening, 3 all five.
const Adjustments kAdjustmentSets[] = {
    {0.1, 1.2, 1, 1.3, 0}, {0, 1, 1.4, 1, 0}, {0, 1, 1, 1, 0.8}, {0.1, 1.2, 1.4, 1.3, 0.8}};
constexpr const char* kAdjustmentNames[] = {"tones", "saturation", "sharpen", "all five"};

void BM_Adjust(benchmark::State& state) {
  const std::vector<uint8_t> file = ReadFile(ORVAN_SAMPLE);
  PictureSize size;
  if (!AcceptSourceImage(file.data(), static_cast<int32_t>(file.size()), &size)) {
    state.SkipWithError("the sample is no accepted BMP");
    return;
  }
  std::vector<uint8_t> dots;
  ReadAcceptedBmp(file.data(), size, &dots);
  std::vector<uint8_t> rgb(dots.size());
  const Adjustments& adjustments = kAdjustmentSets[state.range(0)];
  for (auto _ : state) {
    std::copy(dots.begin(), dots.end(), rgb.begin());
    AdjustPicture(rgb.data(), size.w, size.h, adjustments);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetLabel(kAdjustmentNames[state.range(0)]);
}

// The whole conversion of an accepted picture as the command runs it (the
// analysis and the encoding), by encoder setting: 0 the standard encoder,
// 1, 2, 3 the best-quality one at dither 0, 0.5 and 1. Picture 0 is the
// photo-like one, 1 the test card; threads 0 are all hardware threads. The
// fourth argument picks the kernels: the n-th of the instruction
// sets this machine runs, best first (0, the default, is what a run uses).
constexpr const char* kConvertSettings[] = {"standard", "best dither 0", "best dither 0.5",
                                            "best dither 1"};

void BM_Convert(benchmark::State& state) {
  static const std::vector<uint8_t> pictures[] = {PhotoBmp(), ReadFile(ORVAN_SAMPLE)};
  const std::vector<uint8_t>& file = pictures[state.range(0)];
  const int setting = static_cast<int>(state.range(1));
  PictureSize size{};
  if (!AcceptSourceImage(file.data(), static_cast<int32_t>(file.size()), &size)) {
    state.SkipWithError("not a picture the encoder takes");
    return;
  }
  EncoderSettings encoder{EncoderKind::kFast, static_cast<int>(state.range(2))};
  const std::vector<int64_t> sets = FastInstructionSets();
  const size_t set = static_cast<size_t>(state.range(3));
  if (set >= sets.size()) {
    state.SkipWithError("this machine has fewer instruction sets");
    return;
  }
  encoder.instruction_set = sets[set];
  if (setting > 0) {
    encoder.quality = EncoderQuality::kBest;
    encoder.best.dither = DitherFromStrength(0.5 * (setting - 1));
  }
  const ConversionOptions options = MakeConversionOptions(true, true, true);
  auto ws = std::make_unique<Workspace>();
  std::vector<uint8_t> screen(SCREEN_BUFFER_SIZE);
  std::vector<uint8_t> bmp = file;
  for (auto _ : state) {
    // The standard analysis quantises the picture in place.
    std::copy(file.begin(), file.end(), bmp.begin());
    benchmark::DoNotOptimize(
        ConvertPicture(*ws, bmp.data(), size, options, encoder, ScreenBuffer(screen)));
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "photo, " : "testcard, ") +
                 kConvertSettings[setting] + ", " +
                 std::to_string(ResolveThreadCount(encoder.threads)) + " threads, " +
                 InstructionSetName(sets[set]));
}

// SCREEN 10 with palette dots (the fit and the encoding) beside the
// best-quality encoder alone, on the same picture, strength and threads:
// arguments the picture (0 the photo-like one, 1 the test card), the
// strength (0 none, 1 the default 0.5), the threads (0 all) and the encoder
// (0 best quality, 1 with palette dots).
void BM_PaletteDots(benchmark::State& state) {
  static const std::vector<uint8_t> pictures[] = {PhotoBmp(), ReadFile(ORVAN_SAMPLE)};
  const std::vector<uint8_t>& bmp = pictures[state.range(0)];
  PictureSize size{};
  if (!AcceptSourceImage(bmp.data(), static_cast<int32_t>(bmp.size()), &size)) {
    state.SkipWithError("not a picture the encoder takes");
    return;
  }
  EncoderSettings encoder{EncoderKind::kFast, static_cast<int>(state.range(2))};
  encoder.quality = EncoderQuality::kBest;
  encoder.best.dither = DitherFromStrength(0.5 * static_cast<double>(state.range(1)));
  const ConversionOptions options = MakeConversionOptions(false, false, true);
  auto ws = std::make_unique<Workspace>();
  BuildColourTables(*ws);
  std::vector<uint8_t> screen(SCREEN_BUFFER_SIZE);
  ScreenPalette palette;
  const bool dots = state.range(3) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        dots ? EncodePicturePaletteDots(*ws, bmp.data(), size, options, encoder,
                                        ScreenBuffer(screen), &palette)
             : EncodePictureBest(*ws, bmp.data(), size, options, encoder, ScreenBuffer(screen)));
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "photo, " : "testcard, ") +
                 (dots ? "palette dots, " : "best, ") + "dither " +
                 (state.range(1) == 0 ? "0, " : "0.5, ") +
                 std::to_string(ResolveThreadCount(encoder.threads)) + " threads");
}

BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageEntry)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Adjust)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fast)->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convert)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {1, 0}, {0}})
    ->Args({1, 2, 2, 0})
    ->Args({1, 2, 4, 0})
    ->Args({1, 2, 8, 0})
    // One thread on the next instruction set down (AVX2 beside AVX-512).
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {1}, {1}})
    ->ArgNames({"picture", "setting", "threads", "set"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PaletteDots)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 0}, {0, 1}})
    ->ArgNames({"picture", "dither", "threads", "dots"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Schedule)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Tables)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrvanFileToFile)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_OrvanFileToFile)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_OrvanFileToFile)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
}  // namespace orvan

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  orvan::WallTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double reference = reporter.Get("BM_Reference");
  const double one = reporter.Get("BM_Fast/1/");
  const double all = reporter.Get("BM_Fast/0/");
  if (reference > 0 && one > 0 && all > 0) {
    std::printf("\nreference %.1f ms, fast 1 thread %.2f ms, fast %d threads %.2f ms\n", reference,
                one, orvan::ResolveThreadCount(0), all);
    std::printf("speed-up: 1 thread %.1fx, all threads %.1fx\n", reference / one, reference / all);
  }
  const double file = reporter.Get("BM_OrvanFileToFile/0/");
  const double file_reference = reporter.Get("BM_OrvanFileToFile/1/");
  if (file > 0) std::printf("orvan file to file, one 256 x 212 picture: %.1f ms\n", file);
  if (file > 0 && file_reference > 0) {
    std::printf("orvan --encoder reference the same way: %.0f ms, %.1fx the fast run\n",
                file_reference, file_reference / file);
  }
  for (const int picture : {0, 1}) {
    for (const int threads : {1, 0}) {
      const auto name = [&](int setting) {
        std::string text = "BM_Convert/picture:";
        text += std::to_string(picture);
        text += "/setting:";
        text += std::to_string(setting);
        text += "/threads:";
        text += std::to_string(threads);
        return text;
      };
      const double standard = reporter.Get(name(0));
      if (standard <= 0) continue;
      std::printf("%s, %d threads: standard %.2f ms", picture == 0 ? "photo" : "testcard",
                  orvan::ResolveThreadCount(threads), standard);
      for (const int setting : {1, 2, 3}) {
        const double best = reporter.Get(name(setting));
        if (best > 0)
          std::printf(", %s %.2f ms (%.2fx)", orvan::kConvertSettings[setting], best,
                      best / standard);
      }
      std::printf("\n");
    }
  }
  for (const int picture : {0, 1}) {
    for (const int dither : {0, 1}) {
      for (const int threads : {1, 0}) {
        const std::string head = "BM_PaletteDots/picture:" + std::to_string(picture) +
                                 "/dither:" + std::to_string(dither) +
                                 "/threads:" + std::to_string(threads) + "/dots:";
        const double best = reporter.Get(head + "0");
        const double dots = reporter.Get(head + "1");
        if (best <= 0 || dots <= 0) continue;
        std::printf(
            "%s, SCREEN 10, dither %s, %d threads: best quality %.2f ms, with palette dots %.2f ms "
            "(%.2fx)\n",
            picture == 0 ? "photo" : "testcard", dither == 0 ? "0" : "0.5",
            orvan::ResolveThreadCount(threads), best, dots, dots / best);
      }
    }
  }
  const double start_only = reporter.Get("BM_OrvanFileToFile/2/");
  if (start_only > 0)
    std::printf("orvan --version the same way (process start and exit): %.1f ms\n", start_only);
  std::printf("\n");
  orvan::PrintSearchWork("photo-like picture", orvan::PhotoBmp());
  orvan::PrintSearchWork("examples/testcard.bmp", orvan::ReadFile(ORVAN_SAMPLE));
  benchmark::Shutdown();
  return 0;
}
