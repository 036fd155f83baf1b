// The one BMP writer of the tests, the fuzzer's seed corpus, the test card
// and the benchmark: a 24-bit picture with the usual 40-byte info header,
// exactly what the converter accepts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvan {

struct Rgb8 {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

// The file bytes of a w x h picture; pixel(y, x) gives the colour of file
// row y (row 0 is stored first: the bottom line).
std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, const std::function<Rgb8(int, int)>& pixel);

// Writes `bytes` as the whole file at `path`; false when that fails.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace orvan
