// A camera-sized photo to a screen image: the orvan command converting a
// 4000 x 3000 JPEG file to a .s12 file (decode, fit, encode, write), side by
// side with ImageMagick's `convert -resize 256x212` of the same file alone.
// Prints both and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "wall_time_reporter.h"

// Both benchmarks time a child process from spawn to exit, so program start-up is part of each
// figure. main writes one synthetic JPEG into a directory of its own before timing starts, and the
// two commands read that same file. The reporter keeps the wall times by benchmark name, and main
// divides them for the closing line. The directory has to outlast the runs, so it is removed after
// them.
extern char** environ;

namespace {

constexpr int kW = 4000;
constexpr int kH = 3000;

std::filesystem::path BenchDir() {
  // Worked out once, so every caller gets the same path; the process id keeps simultaneous runs
  // apart.
  static const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                           ("orvan-picture-bench-" + std::to_string(::getpid()));
  return dir;
}

// Sky, sun, hills and a textured field, at a camera's size: smooth areas,
// edges and grain for the decoder and the resize.
bool WritePhotoJpeg(const std::string& path) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
  uint32_t seed = 1;
  size_t at = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // The fixed seed and wrapping 32-bit arithmetic give the same picture on every run. The top
      // five bits, 0 to 31, become grain from -16 to 15.
      seed = seed * 1664525u + 1013904223u;
      const double grain = static_cast<double>(seed >> 27) - 16.0;
      const double fx = static_cast<double>(x) / kW;
      const double fy = static_cast<double>(y) / kH;
      const double hill = 0.55 + 0.1 * std::sin(fx * 9.0) + 0.04 * std::sin(fx * 37.0);
      double r = 0, g = 0, b = 0;
      // Distances are fractions of each side, so the sun is an ellipse: sqrt(0.004) is about
      // 0.063, or some 253 dots across and 190 down from its centre.
      if ((fx - 0.75) * (fx - 0.75) + (fy - 0.2) * (fy - 0.2) < 0.004) {
        r = 255, g = 235, b = 140;
      } else if (fy < hill) {
        r = 80 + 110 * fy, g = 140 + 80 * fy, b = 235 - 25 * fy;
      } else {
        r = 70 + 30 * std::sin(fx * 300 + fy * 90) + grain;
        g = 130 + 60 * fy + grain;
        b = 40 + grain / 2;
      }
      for (const double v : {r, g, b})
        rgb[at++] = static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, v)));
    }
  }
  // libvips uses these pixels in place without copying them, so rgb must stay alive until the save
  // is done.
  VipsImage* image =
      vips_image_new_from_memory(rgb.data(), rgb.size(), kW, kH, 3, VIPS_FORMAT_UCHAR);
  const bool ok = image != nullptr && vips_jpegsave(image, path.c_str(), "Q", 90, nullptr) == 0;
  if (image != nullptr) g_object_unref(image);
  return ok;
}

bool Run(std::vector<std::string> words) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // The pointers lead into the strings of words, which must stay unchanged until the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = 0;
  // waitpid runs only after a successful spawn, and a child ended by a signal counts as a failure.
  const bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                  waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

void BM_OrvanJpegToS12(benchmark::State& state) {
  const std::string jpeg = (BenchDir() / "photo.jpg").string();
  for (auto _ : state) {
    if (!Run({ORVAN_BINARY, jpeg})) state.SkipWithError("orvan failed");
  }
}

void BM_ImageMagickResizeAlone(benchmark::State& state) {
  const std::string jpeg = (BenchDir() / "photo.jpg").string();
  const std::string out = (BenchDir() / "resized.ppm").string();
  for (auto _ : state) {
    if (!Run({"convert", jpeg, "-resize", "256x212", out})) state.SkipWithError("convert failed");
  }
}

// Real time is needed because the work happens in a child, whose processor time is not counted as
// this process's own.
BENCHMARK(BM_OrvanJpegToS12)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ImageMagickResizeAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv) || vips_init(argv[0]) != 0) return 1;
  std::filesystem::create_directories(BenchDir());
  if (!WritePhotoJpeg((BenchDir() / "photo.jpg").string())) {
    std::fprintf(stderr, "cannot write the photo: %s\n", vips_error_buffer());
    return 1;
  }
  orvan::WallTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double orvan = reporter.Get("BM_OrvanJpegToS12");
  const double magick = reporter.Get("BM_ImageMagickResizeAlone");
  // Get returns 0 for a benchmark that was filtered out or failed, which would make the ratio
  // meaningless.
  if (orvan > 0 && magick > 0) {
    std::printf(
        "\n4000 x 3000 JPEG: orvan to .s12 %.1f ms, convert -resize 256x212 alone %.1f ms: "
        "orvan takes %.2f of its time\n",
        orvan, magick, orvan / magick);
  }
  std::filesystem::remove_all(BenchDir());
  benchmark::Shutdown();
  return 0;
}
