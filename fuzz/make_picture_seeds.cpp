// Writes the picture fuzzer's seed corpus: small pictures of every format it
// reads, each behind one option byte: make_picture_seeds DIR
#include <vips/vips.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool WriteSeed(const std::string& path, uint8_t choice, const void* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fputc(choice, file) != EOF && std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || vips_init(argv[0]) != 0) {
    std::fprintf(stderr, "usage: make_picture_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // A small picture with an edge, a gradient and, for the alpha cases, a
  // transparent corner; 90 x 70 so that every fit resamples it.
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 70; ++y) {
    for (int x = 0; x < 90; ++x) {
      rgba.insert(rgba.end(), {static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 3),
                               static_cast<uint8_t>(x < 45 ? 200 : 20),
                               static_cast<uint8_t>(x + y < 20 ? 0 : 255)});
    }
  }
  VipsImage* with_alpha =
      vips_image_new_from_memory_copy(rgba.data(), rgba.size(), 90, 70, 4, VIPS_FORMAT_UCHAR);
  VipsImage* rgb = nullptr;
  VipsImage* grey =
      nullptr;  // 16-bit: libvips 8.14 overreads when asked to widen 8-bit rows itself
  VipsImage* turned = nullptr;
  if (with_alpha == nullptr || vips_extract_band(with_alpha, &rgb, 0, "n", 3, nullptr) != 0 ||
      vips_colourspace(rgb, &grey, VIPS_INTERPRETATION_GREY16, nullptr) != 0 ||
      vips_copy(rgb, &turned, nullptr) != 0) {
    std::fprintf(stderr, "make_picture_seeds: %s", vips_error_buffer());
    return 1;
  }
  vips_image_set_int(turned, VIPS_META_ORIENTATION, 6);
  struct Seed {
    const char* name;
    VipsImage* image;
    const char* suffix;  // the saver, by the format's suffix and options
    uint8_t choice;
  };
  const Seed seeds[] = {
      {"png", rgb, ".png", 0},
      {"png-alpha", with_alpha, ".png", 1},
      {"png-grey16", grey, ".png[bitdepth=16]", 2},
      {"png-palette", rgb, ".png[palette]", 4},
      {"jpeg", rgb, ".jpg", 8},
      {"jpeg-exif", turned, ".jpg", 16},
      {"gif", rgb, ".gif", 32},
      {"webp", with_alpha, ".webp", 64},
      {"tiff", rgb, ".tif", 5},
      {"bmp", rgb, ".bmp", 0},
      {"bmp-alpha", with_alpha, ".bmp", 2},
  };
  int failures = 0;
  for (const Seed& seed : seeds) {
    void* data = nullptr;
    size_t size = 0;
    if (vips_image_write_to_buffer(seed.image, seed.suffix, &data, &size, nullptr) != 0 ||
        !WriteSeed(dir + "/" + seed.name, seed.choice, data, size)) {
      std::fprintf(stderr, "make_picture_seeds: %s: %s", seed.name, vips_error_buffer());
      vips_error_clear();
      ++failures;
    }
    g_free(data);
  }
  g_object_unref(turned);
  g_object_unref(grey);
  g_object_unref(rgb);
  g_object_unref(with_alpha);
  return failures == 0 ? 0 : 1;
}
