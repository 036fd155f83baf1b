// Writes the fuzzer's seed corpus into the folder given: valid pictures of
// several sizes, patterns and option bytes, and near-misses that the
// acceptance test must refuse. Each file is the option byte followed by the
// file bytes, as the fuzz target reads them.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bmp_writer.h"

namespace {

void PutInt32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

enum class Pattern { kFlat, kGradient, kNoise, kStripes };

// A picture of one pattern; the noise runs on across the channels and dots.
std::vector<uint8_t> PatternBmp(int32_t w, int32_t h, Pattern pattern) {
  uint32_t noise = 12345;
  auto next = [&noise]() {
    noise = noise * 1103515245u + 12345u;
    return static_cast<uint8_t>(noise >> 16);
  };
  return orvan::MakeBmp(w, h, [&](int y, int x) -> orvan::Rgb8 {
    switch (pattern) {
      case Pattern::kFlat:
        return {220, 160, 40};
      case Pattern::kGradient:
        return {static_cast<uint8_t>(x + y), static_cast<uint8_t>(y), static_cast<uint8_t>(x)};
      case Pattern::kNoise: {
        const uint8_t b = next();
        const uint8_t g = next();
        return {next(), g, b};
      }
      case Pattern::kStripes: {
        const uint8_t v = ((x / 2 + y / 3) & 1) != 0 ? 255 : 0;
        return {v, v, v};
      }
    }
    return {0, 0, 0};
  });
}

// The same picture behind a longer info header of `info_size` bytes: its
// length then no longer matches.
std::vector<uint8_t> WithInfoSize(std::vector<uint8_t> bmp, uint32_t info_size) {
  bmp.insert(bmp.begin() + 54, info_size - 40, 0);
  PutInt32(bmp, 2, static_cast<uint32_t>(bmp.size()));
  PutInt32(bmp, 10, 14 + info_size);
  PutInt32(bmp, 14, info_size);
  return bmp;
}

int Write(const std::string& folder, const std::string& name, uint8_t options,
          const std::vector<uint8_t>& file) {
  std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
  out.put(static_cast<char>(options));
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seed_corpus FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  int failures = 0;
  struct Valid {
    int32_t w;
    int32_t h;
    Pattern pattern;
    uint8_t options;
    const char* name;
  };
  const Valid valid[] = {
      {64, 64, Pattern::kFlat, 0, "valid-64x64-flat-s12"},
      {64, 64, Pattern::kNoise, 7, "valid-64x64-noise-s10-halftone-bsave"},
      // Small pictures in the other option bytes: the whole encoder runs on
      // every accepted input, and these are the inputs it runs fastest on.
      {64, 64, Pattern::kNoise, 1, "valid-64x64-noise-s10"},
      {64, 64, Pattern::kGradient, 3, "valid-64x64-gradient-s10-halftone"},
      {64, 64, Pattern::kStripes, 4, "valid-64x64-stripes-s12-bsave"},
      {64, 64, Pattern::kGradient, 5, "valid-64x64-gradient-s10-bsave"},
      {64, 64, Pattern::kNoise, 6, "valid-64x64-noise-s12-halftone-bsave"},
      {256, 212, Pattern::kGradient, 6, "valid-256x212-gradient-s12-halftone-bsave"},
      {256, 212, Pattern::kStripes, 1, "valid-256x212-stripes-s10"},
      {256, 64, Pattern::kNoise, 3, "valid-256x64-noise-s10-halftone"},
      {64, 212, Pattern::kGradient, 4, "valid-64x212-gradient-s12-bsave"},
      {128, 100, Pattern::kStripes, 2, "valid-128x100-stripes-s12-halftone"},
      {200, 150, Pattern::kFlat, 5, "valid-200x150-flat-s10-bsave"},
      // Bit 3: palette dots as well.
      {64, 64, Pattern::kNoise, 9, "valid-64x64-noise-s10-palette-dots"},
      {64, 64, Pattern::kGradient, 8, "valid-64x64-gradient-s12-palette-dots"},
      {64, 128, Pattern::kStripes, 11, "valid-64x128-stripes-s10-halftone-palette-dots"},
  };
  for (const Valid& v : valid)
    failures += Write(folder, v.name, v.options, PatternBmp(v.w, v.h, v.pattern));

  // Near-misses: one rule broken at a time.
  struct Near {
    int32_t w;
    int32_t h;
    uint32_t info_size;
    int extra;  // bytes added to (or, negative, removed from) the end
    const char* name;
  };
  const Near near[] = {
      {62, 64, 40, 0, "refused-width-62"},         {66, 64, 40, 0, "refused-width-66"},
      {60, 64, 40, 0, "refused-width-60"},         {260, 64, 40, 0, "refused-width-260"},
      {64, 63, 40, 0, "refused-height-63"},        {64, 213, 40, 0, "refused-height-213"},
      {64, -64, 40, 0, "refused-top-down"},        {64, 64, 40, -1, "refused-one-byte-short"},
      {64, 64, 40, 1, "refused-one-byte-long"},    {64, 64, 108, 0, "refused-info-header-108"},
      {64, 64, 124, 0, "refused-info-header-124"},
  };
  for (const Near& n : near) {
    std::vector<uint8_t> file = PatternBmp(n.w, n.h < 0 ? -n.h : n.h, Pattern::kGradient);
    if (n.h < 0) PutInt32(file, 22, static_cast<uint32_t>(n.h));
    if (n.info_size != 40) file = WithInfoSize(file, n.info_size);
    if (n.extra < 0) file.resize(file.size() - static_cast<size_t>(-n.extra));
    if (n.extra > 0) file.resize(file.size() + static_cast<size_t>(n.extra), 0);
    failures += Write(folder, n.name, 6, file);
  }
  // Too short to hold the size fields, and empty.
  std::vector<uint8_t> header = PatternBmp(64, 64, Pattern::kFlat);
  header.resize(25);
  failures += Write(folder, "refused-25-bytes", 0, header);
  failures += Write(folder, "refused-empty", 0, {});
  // Sizes that overflow 32-bit products: w x h x 3 wraps to a small length.
  std::vector<uint8_t> wrap = PatternBmp(64, 64, Pattern::kFlat);
  PutInt32(wrap, 18, 0x40000040u);
  failures += Write(folder, "refused-huge-width", 0, wrap);
  // The right length under a wrong signature and bit count: still accepted.
  std::vector<uint8_t> odd = PatternBmp(64, 64, Pattern::kStripes);
  odd[0] = 'X';
  odd[28] = 8;
  failures += Write(folder, "valid-64x64-wrong-signature", 2, odd);
  return failures == 0 ? 0 : 1;
}
