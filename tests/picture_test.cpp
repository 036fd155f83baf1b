// Pictures of any format and size: the fit plan, decoding of every format and
// BMP kind, the invariant that the same pixels give the same bytes, hostile
// files, and the fit compared with an independent resampler.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/adjust.h"
#include "analysis/alpha_flatten.h"
#include "analysis/fit.h"
#include "analysis/picture_child.h"
#include "analysis/picture_decoder.h"
#include "conversion/job.h"
#include "job_runner.h"
#include "output/screen_file.h"
#include "preview/preview_image.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::ConvertFileText;
using testing::FileExists;
using testing::Numbered;
using testing::ReadFile;
using testing::Request;
using testing::Rgb;
using testing::TempDir;
using testing::WriteFile;

const ConversionOptions kDefaults = MakeConversionOptions(true, true, true);

// A picture as red, green, blue bytes, top line first.
struct Pixels {
  int w = 0;
  int h = 0;
  // Exactly 3 * w * h bytes with no padding between lines. FromPixels hands them to libvips in
  // this layout, and MeanAbsoluteError compares them byte by byte.
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    // The cast comes before the product so that the offset is computed in size_t rather than int.
    // There is no range check: x must stay below w and y below h.
    const uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * w + x)];
    return {p[0], p[1], p[2]};
  }
};

// Calls colour once for each pixel, left to right and top line first. The callbacks that draw from
// a seeded generator rely on this fixed order to give the same picture on every run.
Pixels MakePixels(int w, int h, const std::function<Rgb(int, int)>& colour) {
  Pixels p{w, h, {}};
  p.rgb.reserve(3 * static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = colour(x, y);
      p.rgb.insert(p.rgb.end(), {c.r, c.g, c.b});
    }
  }
  return p;
}

// Up to four colours that every BMP kind holds exactly, in blocks that tell
// left from right and top from bottom, and red from blue.
const Rgb kColours[4] = {{255, 255, 0}, {0, 0, 255}, {255, 0, 0}, {255, 255, 255}};

Pixels Blocks(int w, int h, int count) {
  return MakePixels(w, h,
                    [count](int x, int y) { return kColours[(x / 8 + 2 * (y / 16)) % count]; });
}

// Colours inside the print and wide gamuts, for the colour-managed cases.
Pixels MutedBlocks(int w, int h) {
  static const Rgb kMuted[4] = {{200, 160, 120}, {90, 110, 140}, {150, 70, 60}, {220, 220, 210}};
  return MakePixels(w, h, [](int x, int y) { return kMuted[(x / 8 + 2 * (y / 16)) % 4]; });
}

// The accepted BMP of the same pixels, the reference of the exact path.
std::vector<uint8_t> AcceptedBmp(const Pixels& p) {
  return testing::MakeBmp(p.w, p.h, [&p](int y, int x) { return p.At(x, p.h - 1 - y); });
}

// ---- fixtures written by libvips ----

struct VipsImageRef {
  // Takes over one reference and gives it back in the destructor. Copying is deleted because two
  // holders of the same reference would release it twice.
  explicit VipsImageRef(VipsImage* image = nullptr) : image(image) {}
  VipsImageRef(const VipsImageRef&) = delete;
  VipsImageRef& operator=(const VipsImageRef&) = delete;
  ~VipsImageRef() {
    if (image != nullptr) g_object_unref(image);
  }
  VipsImage* image;
};

using Saver = std::function<int(VipsImage*, void**, size_t*)>;

VipsImage* FromPixels(const Pixels& p) {
  return vips_image_new_from_memory_copy(p.rgb.data(), p.rgb.size(), p.w, p.h, 3,
                                         VIPS_FORMAT_UCHAR);
}

// A step from one image to the next, as libvips' operations take them.
using Step = std::function<int(VipsImage*, VipsImage**)>;

// Runs the picture through the steps in order, each one taking the image the last one made, and
// returns the file that save writes to memory. libvips computes lazily, so much of the pixel work
// of the steps happens only inside save.
std::vector<uint8_t> Encode(const Pixels& p, const std::vector<Step>& steps, const Saver& save) {
  EXPECT_EQ(vips_init("orvan-test"), 0);
  auto image = std::make_unique<VipsImageRef>(FromPixels(p));
  for (const Step& step : steps) {
    VipsImage* next = nullptr;
    EXPECT_EQ(step(image->image, &next), 0) << vips_error_buffer();
    // Replacing the holder drops our reference to the step's input. The new image keeps its own
    // reference to whatever it still has to read, so the chain stays whole until it is saved.
    image = std::make_unique<VipsImageRef>(next);
  }
  void* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(save(image->image, &data, &size), 0) << vips_error_buffer();
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  // The saver allocated the buffer with GLib, so it goes back through g_free once the bytes are
  // copied out.
  g_free(data);
  return bytes;
}

Saver Png(int bits = 8, bool palette = false) {
  // Captured by value, because the returned function is called after bits and palette have gone
  // out of scope. Compression level 1 saves time and cannot alter pixels, as PNG is lossless at
  // every level.
  return [=](VipsImage* in, void** data, size_t* size) {
    return vips_pngsave_buffer(in, data, size, "bitdepth", bits, "palette", palette ? TRUE : FALSE,
                               "compression", 1, nullptr);
  };
}

const Saver kJpeg = [](VipsImage* in, void** data, size_t* size) {
  // Without subsampling each dot keeps its own chroma, so colour does not smear across the edges
  // of the 8-dot blocks and the mean error stays within the small limits of the JPEG cases.
  return vips_jpegsave_buffer(in, data, size, "Q", 95, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF,
                              nullptr);
};
const Saver kGif = [](VipsImage* in, void** data, size_t* size) {
  return vips_gifsave_buffer(in, data, size, nullptr);
};
const Saver kWebp = [](VipsImage* in, void** data, size_t* size) {
  // Lossless, because the WebP cases allow no error at all.
  return vips_webpsave_buffer(in, data, size, "lossless", TRUE, nullptr);
};
const Saver kTiff = [](VipsImage* in, void** data, size_t* size) {
  return vips_tiffsave_buffer(in, data, size, nullptr);
};

const Step kTo16Bit = [](VipsImage* in, VipsImage** out) {
  return vips_colourspace(in, out, VIPS_INTERPRETATION_RGB16, nullptr);
};
const Step kToGrey = [](VipsImage* in, VipsImage** out) {
  return vips_colourspace(in, out, VIPS_INTERPRETATION_B_W, nullptr);
};
const Step kToGrey16 = [](VipsImage* in, VipsImage** out) {
  return vips_colourspace(in, out, VIPS_INTERPRETATION_GREY16, nullptr);
};
const Step kToCmyk = [](VipsImage* in, VipsImage** out) {
  return vips_colourspace(in, out, VIPS_INTERPRETATION_CMYK, nullptr);
};
// A display profile other than sRGB, embedded: the numbers mean other colours.
const Step kToP3 = [](VipsImage* in, VipsImage** out) {
  return vips_icc_transform(in, out, "p3", "input_profile", "srgb", nullptr);
};
// The right half transparent, the left one opaque.
const Step kHalfTransparent = [](VipsImage* in, VipsImage** out) {
  // The temporary vector lives until the end of this statement, which is long enough since libvips
  // copies its bytes. The result is one band of 255, opaque everywhere until the rectangle is
  // drawn.
  VipsImage* alpha = vips_image_new_from_memory_copy(
      std::vector<uint8_t>(static_cast<size_t>(in->Xsize) * in->Ysize, 255).data(),
      static_cast<size_t>(in->Xsize) * in->Ysize, in->Xsize, in->Ysize, 1, VIPS_FORMAT_UCHAR);
  VipsImage* both = nullptr;
  // Sets alpha to 0 from the middle column on: columns 32 to 63 of a picture 64 dots wide. The
  // colour bands keep their values there, so only a decoder that blends with the background gives
  // the expected half.
  int status =
      vips_draw_rect1(alpha, 0, in->Xsize / 2, 0, in->Xsize / 2, in->Ysize, "fill", TRUE, nullptr);
  if (status == 0) status = vips_bandjoin2(in, alpha, &both, nullptr);
  // Released whether or not the join worked; a joined image holds its own reference to the alpha
  // band.
  g_object_unref(alpha);
  *out = both;
  return status;
};
// Stored turned a quarter to the left, with the EXIF orientation that turns it back.
const Step kTurnedWithExif = [](VipsImage* in, VipsImage** out) {
  VipsImage* turned = nullptr;
  // A turn of 270 degrees clockwise stores a 128 x 64 picture as 64 x 128, and orientation 6 asks
  // the reader for the missing 90 degrees clockwise. The tag goes on a copy, leaving the turned
  // image as it was.
  if (vips_rot(in, &turned, VIPS_ANGLE_D270, nullptr) != 0) return -1;
  const int status = vips_copy(turned, out, nullptr);
  g_object_unref(turned);
  if (status == 0) vips_image_set_int(*out, VIPS_META_ORIENTATION, 6);
  return status;
};

// ---- BMP files of every kind, written here ----

struct BmpKind {
  int bits;       // 1, 4, 8, 16, 24, 32
  int info = 40;  // 12 (OS/2), 40, 108 (V4), 124 (V5)
  bool top_down = false;
  bool bitfields = false;  // 16-bit 5-6-5 or 32-bit with masks (and alpha 255)
  bool rle = false;        // 4 or 8 bits run-length encoded
  uint8_t alpha = 0;       // the fourth byte of 32-bit dots without masks
};

// Writes the low byte first, as BMP fields are stored: 54 in four bytes becomes 36 00 00 00 in
// hex. The buffer must already reach at + bytes, since nothing here makes it grow.
void Put(std::vector<uint8_t>& out, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A line of palette indexes in RLE8 or RLE4: runs of one index as counted
// pairs, stretches of changing ones as absolute runs (padded to 16 bits),
// the line's end marked.
void AppendRleLine(const std::vector<int>& line, int bits, std::vector<uint8_t>& out) {
  const size_t w = line.size();
  const auto run_at = [&line, w](size_t x) {
    size_t n = 1;
    while (x + n < w && n < 255 && line[x + n] == line[x]) ++n;
    return n;
  };
  for (size_t x = 0; x < w;) {
    size_t run = run_at(x);
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(static_cast<uint8_t>(bits == 8 ? line[x] : line[x] * 17));
      x += run;
      continue;
    }
    size_t n = 0;  // dots up to the next run of two
    while (x + n < w && n < 254 && (n == 0 || run_at(x + n) < 2)) ++n;
    if (n < 3) {  // too short for an absolute run
      out.push_back(1);
      out.push_back(static_cast<uint8_t>(bits == 8 ? line[x] : line[x] << 4));
      ++x;
      continue;
    }
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(n));
    size_t bytes = 0;
    for (size_t i = 0; i < n; i += bits == 8 ? 1 : 2, ++bytes) {
      if (bits == 8) {
        out.push_back(static_cast<uint8_t>(line[x + i]));
      } else {
        const int low = i + 1 < n ? line[x + i + 1] : 0;
        out.push_back(static_cast<uint8_t>((line[x + i] << 4) | low));
      }
    }
    if (bytes % 2 == 1) out.push_back(0);
    x += n;
  }
  out.push_back(0);
  out.push_back(0);
}

std::vector<uint8_t> MakeBmpOfKind(const Pixels& p, const BmpKind& kind, int colour_count) {
  const bool indexed = kind.bits <= 8;
  const int entry = kind.info == 12 ? 3 : 4;
  const int masks = kind.bitfields && kind.info == 40 ? 12 : 0;
  const size_t table = indexed ? static_cast<size_t>(entry) << kind.bits : 0;
  const size_t stride = (static_cast<size_t>(p.w) * kind.bits + 31) / 32 * 4;
  const size_t offset = 14 + kind.info + masks + table;
  std::vector<uint8_t> out(offset + stride * p.h, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put(out, 2, static_cast<uint32_t>(out.size()), 4);
  Put(out, 10, static_cast<uint32_t>(offset), 4);
  Put(out, 14, static_cast<uint32_t>(kind.info), 4);
  uint32_t r_mask = 0x00FF0000, g_mask = 0x0000FF00, b_mask = 0x000000FF, a_mask = 0xFF000000;
  if (kind.bits == 16) r_mask = 0xF800, g_mask = 0x07E0, b_mask = 0x001F, a_mask = 0;
  if (kind.info == 12) {
    Put(out, 18, static_cast<uint32_t>(p.w), 2);
    Put(out, 20, static_cast<uint32_t>(p.h), 2);
    Put(out, 22, 1, 2);
    Put(out, 24, static_cast<uint32_t>(kind.bits), 2);
  } else {
    Put(out, 18, static_cast<uint32_t>(p.w), 4);
    Put(out, 22, static_cast<uint32_t>(kind.top_down ? -p.h : p.h), 4);
    Put(out, 26, 1, 2);
    Put(out, 28, static_cast<uint32_t>(kind.bits), 2);
    Put(out, 30, kind.bitfields ? 3 : 0, 4);
    Put(out, 34, static_cast<uint32_t>(stride * p.h), 4);
    if (indexed) Put(out, 46, static_cast<uint32_t>(1 << kind.bits), 4);
    if (kind.bitfields) {
      const size_t at = 54;  // the masks follow the 40-byte header, or are part of V4/V5
      Put(out, at, r_mask, 4);
      Put(out, at + 4, g_mask, 4);
      Put(out, at + 8, b_mask, 4);
      if (kind.info >= 108) Put(out, at + 12, a_mask, 4);
    }
    if (kind.info >= 108) Put(out, 70, 0x73524742, 4);  // "sRGB" colour space
  }
  for (int i = 0; indexed && i < colour_count; ++i) {
    out[14 + kind.info + i * entry] = kColours[i].b;
    out[14 + kind.info + i * entry + 1] = kColours[i].g;
    out[14 + kind.info + i * entry + 2] = kColours[i].r;
  }
  auto index_of = [&](Rgb c) {
    for (int i = 0; i < colour_count; ++i) {
      if (kColours[i].r == c.r && kColours[i].g == c.g && kColours[i].b == c.b) return i;
    }
    ADD_FAILURE() << "colour outside the palette";
    return 0;
  };
  for (int y = 0; y < p.h; ++y) {
    uint8_t* row = &out[offset + stride * (kind.top_down ? y : p.h - 1 - y)];
    for (int x = 0; x < p.w; ++x) {
      const Rgb c = p.At(x, y);
      switch (kind.bits) {
        case 1:
        case 4:
        case 8: {
          const int per_byte = 8 / kind.bits;
          const int shift = 8 - kind.bits * (1 + x % per_byte);
          row[x / per_byte] |= static_cast<uint8_t>(index_of(c) << shift);
          break;
        }
        case 16: {
          const uint32_t v = kind.bitfields ? ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)
                                            : ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
          Put(out, static_cast<size_t>(row - out.data()) + size_t{2} * x, v, 2);
          break;
        }
        default: {
          const int bytes = kind.bits / 8;
          uint8_t* dot = row + ptrdiff_t{bytes} * x;
          dot[0] = c.b;
          dot[1] = c.g;
          dot[2] = c.r;
          if (bytes == 4) dot[3] = kind.bitfields ? 255 : kind.alpha;
        }
      }
    }
  }
  if (kind.rle) {
    // The same lines, bottom first, as runs in place of the rows.
    out.resize(offset);
    for (int y = p.h - 1; y >= 0; --y) {
      std::vector<int> line(static_cast<size_t>(p.w));
      for (int x = 0; x < p.w; ++x) line[static_cast<size_t>(x)] = index_of(p.At(x, y));
      AppendRleLine(line, kind.bits, out);
    }
    out.push_back(0);
    out.push_back(1);
    Put(out, 2, static_cast<uint32_t>(out.size()), 4);
    Put(out, 30, kind.bits == 8 ? 1 : 2, 4);
    Put(out, 34, static_cast<uint32_t>(out.size() - offset), 4);
  }
  return out;
}

// ---- helpers over the job ----

std::vector<uint8_t> ConvertFile(const std::string& path, const PictureSettings& settings,
                                 std::string* text, ConversionReport* report = nullptr,
                                 const ConversionOptions& options = kDefaults) {
  auto ws = std::make_unique<Workspace>();
  ConversionReport run;
  *text = ConvertFileText(*ws, path, Request(options, EncoderSettings{}, settings), &run);
  EXPECT_EQ(ws->Registry.count(), 0);
  if (report != nullptr) *report = run;
  if (*text != kMsgFinished) return {};
  return ReadFile(run.output_path);
}

// Settings for the tests that hand over any format. The references for the exact path use
// PictureSettings{} unchanged instead.
PictureSettings AnyPicture() {
  PictureSettings settings;
  settings.strict = false;
  return settings;
}

double MeanAbsoluteError(const Pixels& a, const std::vector<uint8_t>& b) {
  // A size mismatch returns an error far above any limit used here, so a picture of the wrong
  // dimensions fails without reading past the shorter buffer.
  if (a.rgb.size() != b.size()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < b.size(); ++i) sum += std::abs(int{a.rgb[i]} - int{b[i]});
  return sum / static_cast<double>(b.size());
}

// ---- the fit plan ----

TEST(FitPlan, SizesAndPlaces) {
  struct Case {
    const char* name;
    int w, h;
    FitMode mode;
    bool enlarge;
    PixelAspect aspect;
    int lines;
    FitPlan want;  // fitted, crop x y w h, size, place, screen
  };
  const PixelAspect square{1, 1};
  const Case cases[] = {
      {"photo, contain",
       451,
       300,
       FitMode::kContain,
       false,
       square,
       212,
       {true, 0, 0, 451, 300, 256, 170, 0, 21, 256, 212}},
      {"photo, cover crops the sides",
       451,
       300,
       FitMode::kCover,
       false,
       square,
       212,
       {true, 44, 0, 362, 300, 256, 212, 0, 0, 256, 212}},
      {"photo, stretch",
       451,
       300,
       FitMode::kStretch,
       false,
       square,
       212,
       {true, 0, 0, 451, 300, 256, 212, 0, 0, 256, 212}},
      {"tall, contain, whole blocks in the middle",
       300,
       1000,
       FitMode::kContain,
       false,
       square,
       212,
       {true, 0, 0, 300, 1000, 64, 212, 96, 0, 256, 212}},
      {"192 lines",
       640,
       480,
       FitMode::kContain,
       false,
       square,
       192,
       {true, 0, 0, 640, 480, 256, 192, 0, 0, 256, 192}},
      {"ntsc dots are wider: fewer of them",
       640,
       480,
       FitMode::kContain,
       false,
       {8, 7},
       212,
       {true, 0, 0, 640, 480, 244, 212, 4, 0, 256, 212}},
      {"pal",
       640,
       480,
       FitMode::kContain,
       false,
       {137, 100},
       212,
       {true, 0, 0, 640, 480, 204, 212, 24, 0, 256, 212}},
      {"small pixel art is not enlarged",
       32,
       30,
       FitMode::kContain,
       false,
       square,
       212,
       {true, 0, 0, 32, 30, 32, 30, 112, 91, 256, 212}},
      {"unless asked",
       32,
       30,
       FitMode::kContain,
       true,
       square,
       212,
       {true, 0, 0, 32, 30, 224, 212, 16, 0, 256, 212}},
      {"small, cover, enlarged",
       32,
       32,
       FitMode::kCover,
       true,
       square,
       212,
       {true, 0, 2, 32, 27, 256, 212, 0, 0, 256, 212}},
      {"small, cover, shrink only",
       32,
       32,
       FitMode::kCover,
       false,
       square,
       212,
       {true, 0, 0, 32, 32, 32, 32, 112, 90, 256, 212}},
      {"encoder size taken as it is",
       128,
       100,
       FitMode::kCover,
       false,
       square,
       212,
       {false, 0, 0, 128, 100, 128, 100, 0, 0, 128, 100}},
      {"encoder size, whatever the lines",
       256,
       212,
       FitMode::kContain,
       false,
       square,
       192,
       {false, 0, 0, 256, 212, 256, 212, 0, 0, 256, 212}},
      {"encoder size, whatever the dots and enlarging",
       64,
       64,
       FitMode::kStretch,
       true,
       {8, 7},
       212,
       {false, 0, 0, 64, 64, 64, 64, 0, 0, 64, 64}},
      {"one dot off an encoder size",
       256,
       213,
       FitMode::kContain,
       false,
       square,
       212,
       {true, 0, 0, 256, 213, 252, 212, 0, 0, 256, 212}},
      {"width not whole blocks",
       250,
       200,
       FitMode::kContain,
       false,
       square,
       212,
       {true, 0, 0, 250, 200, 248, 200, 4, 6, 256, 212}},
  };
  for (const Case& c : cases) {
    FitSettings settings;
    settings.mode = c.mode;
    settings.enlarge = c.enlarge;
    settings.aspect = c.aspect;
    settings.lines = c.lines;
    const FitPlan got = PlanFit(c.w, c.h, settings);
    const FitPlan& want = c.want;
    EXPECT_EQ(got.fitted, want.fitted) << c.name;
    EXPECT_EQ(std::vector<int>({got.crop_x, got.crop_y, got.crop_w, got.crop_h}),
              std::vector<int>({want.crop_x, want.crop_y, want.crop_w, want.crop_h}))
        << c.name;
    EXPECT_EQ(std::vector<int>({got.w, got.h, got.x, got.y, got.screen_w, got.screen_h}),
              std::vector<int>({want.w, want.h, want.x, want.y, want.screen_w, want.screen_h}))
        << c.name;
  }
}

TEST(FitPlan, ParsesItsOptions) {
  EXPECT_EQ(ParseFitMode("cover"), FitMode::kCover);
  EXPECT_FALSE(ParseFitMode("fill"));
  struct Case {
    const char* text;
    bool ok;
    int w, h;
  };
  for (const Case& c :
       {Case{"square", true, 1, 1}, Case{"ntsc", true, 8, 7}, Case{"pal", true, 137, 100},
        Case{"4:3", true, 4, 3}, Case{"0:3", false, 0, 0}, Case{"4:", false, 0, 0},
        Case{"4:3x", false, 0, 0}, Case{"1001:1", false, 0, 0}, Case{"wide", false, 0, 0}}) {
    const auto aspect = ParsePixelAspect(c.text);
    ASSERT_EQ(aspect.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::vector<int>({aspect->w, aspect->h}), std::vector<int>({c.w, c.h})) << c.text;
    }
  }
  uint8_t rgb[3] = {};
  EXPECT_TRUE(ParseBackground("#10a0Ff", rgb));
  EXPECT_EQ(std::vector<int>(rgb, rgb + 3), std::vector<int>({0x10, 0xA0, 0xFF}));
  for (const char* bad : {"10a0f", "10a0fg", "", "#"})
    EXPECT_FALSE(ParseBackground(bad, rgb)) << bad;
}

// ---- every format and BMP kind ----

// One picture of every format and BMP kind the decoder reads, each with the
// pixels it holds; `lossy` is the mean error allowed, 0 for the accepted
// BMP's bytes.
struct PictureFixture {
  const char* name;
  Pixels pixels;
  std::vector<uint8_t> file;
  double lossy = 0;
};

std::vector<PictureFixture> PictureFixtures() {
  const Pixels four = Blocks(64, 64, 4);
  const Pixels two = Blocks(64, 64, 2);
  const Pixels muted = MutedBlocks(64, 64);
  // Runs of one colour on the right, a new colour every dot on the left:
  // RLE files hold both kinds of run.
  const Pixels mixed = MakePixels(
      64, 64, [](int x, int y) { return kColours[(x < 32 ? x + y : x / 8 + 2 * (y / 16)) % 4]; });
  return {
      {"png.png", four, Encode(four, {}, Png())},
      {"png16.png", four, Encode(four, {kTo16Bit}, Png(16))},
      {"palette.png", four, Encode(four, {}, Png(8, true))},
      {"gif.gif", four, Encode(four, {}, kGif)},
      {"webp.webp", four, Encode(four, {}, kWebp)},
      {"tiff.tif", four, Encode(four, {}, kTiff)},
      {"tiff16.tif", four, Encode(four, {kTo16Bit}, kTiff)},
      {"jpeg.jpg", four, Encode(four, {}, kJpeg), 6},
      {"cmyk.jpg", muted, Encode(muted, {kToCmyk}, kJpeg), 6},
      {"p3-profile.png", muted, Encode(muted, {kToP3}, Png()), 2},
      {"bmp1.bmp", two, MakeBmpOfKind(two, {1}, 2)},
      {"bmp4.bmp", four, MakeBmpOfKind(four, {4}, 4)},
      {"bmp8.bmp", four, MakeBmpOfKind(four, {8}, 4)},
      {"bmp4-rle.bmp", mixed, MakeBmpOfKind(mixed, {.bits = 4, .rle = true}, 4)},
      {"bmp8-rle.bmp", mixed, MakeBmpOfKind(mixed, {.bits = 8, .rle = true}, 4)},
      {"bmp8-os2.bmp", four, MakeBmpOfKind(four, {8, 12}, 4)},
      {"bmp24-os2.bmp", four, MakeBmpOfKind(four, {24, 12}, 4)},
      {"bmp16-555.bmp", four, MakeBmpOfKind(four, {16}, 4)},
      {"bmp16-565.bmp", four, MakeBmpOfKind(four, {16, 40, false, true}, 4)},
      {"bmp24-top-down.bmp", four, MakeBmpOfKind(four, {24, 40, true}, 4)},
      {"bmp32-alpha0.bmp", four, MakeBmpOfKind(four, {32}, 4)},
      {"bmp32-alpha255.bmp", four, MakeBmpOfKind(four, {.bits = 32, .alpha = 255}, 4)},
      {"bmp32-v4.bmp", four, MakeBmpOfKind(four, {32, 108, false, true}, 4)},
      {"bmp32-v5-top-down.bmp", four, MakeBmpOfKind(four, {32, 124, true, true}, 4)},
      {"bmp24-v5.bmp", four, MakeBmpOfKind(four, {24, 124}, 4)},
      {"bmp4-v5.bmp", four, MakeBmpOfKind(four, {4, 124}, 4)},
  };
}

TEST(AnyPicture, EveryFormatAndBmpKindConverts) {
  TempDir dir;
  using Case = PictureFixture;
  const std::vector<Case> cases = PictureFixtures();
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    WriteFile(path, c.file);
    std::string text;
    ConversionReport report;
    const std::vector<uint8_t> got = ConvertFile(path, AnyPicture(), &text, &report);
    ASSERT_EQ(text, kMsgFinished) << c.name << ": " << report.why;
    EXPECT_TRUE(report.decoded) << c.name;
    EXPECT_FALSE(report.fitted) << c.name << ": an encoder size is taken as it is";
    if (c.lossy == 0) {
      const std::string bmp = dir.File(std::string("ref-") + c.name + ".bmp");
      WriteFile(bmp, AcceptedBmp(c.pixels));
      EXPECT_EQ(got, ConvertFile(bmp, PictureSettings{}, &text)) << c.name;
    } else {
      EXPECT_LE(MeanAbsoluteError(c.pixels, report.picture_rgb), c.lossy) << c.name;
    }
  }
}

TEST(AnyPicture, GreyAlphaOrientationAndFirstFrame) {
  TempDir dir;
  const Pixels colour = Blocks(64, 64, 4);
  const Pixels grey = MakePixels(64, 64, [](int x, int y) {
    const auto v = static_cast<uint8_t>(x * 3 + y);
    return Rgb{v, v, v};
  });
  // Turned: the wide picture is stored tall, its orientation turns it back.
  const Pixels wide = Blocks(128, 64, 4);
  FitSettings white;
  for (uint8_t& c : white.background) c = 255;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    FitSettings fit;
    std::function<Rgb(int, int)> want;
    int w = 64;
    double lossy = 0;
  };
  const Case cases[] = {
      {"grey.png", Encode(grey, {kToGrey}, Png()), {}, [&](int x, int y) { return grey.At(x, y); }},
      {"grey16.png",
       Encode(grey, {kToGrey16}, Png(16)),
       {},
       [&](int x, int y) { return grey.At(x, y); }},
      {"alpha-on-black.png",
       Encode(colour, {kHalfTransparent}, Png()),
       {},
       [&](int x, int y) {
         return x < 32 ? colour.At(x, y) : Rgb{0, 0, 0};
       }},
      {"alpha-on-white.png", Encode(colour, {kHalfTransparent}, Png()), white,
       [&](int x, int y) {
         return x < 32 ? colour.At(x, y) : Rgb{255, 255, 255};
       }},
      {"alpha.webp",
       Encode(colour, {kHalfTransparent}, kWebp),
       {},
       [&](int x, int y) {
         return x < 32 ? colour.At(x, y) : Rgb{0, 0, 0};
       }},
      {"exif-turned.jpg",
       Encode(wide, {kTurnedWithExif}, kJpeg),
       {},
       [&](int x, int y) { return wide.At(x, y); },
       128,
       6},
  };
  for (const Case& c : cases) {
    DecodedPicture picture;
    const Status decoded = DecodePicture(c.file.data(), c.file.size(), c.fit, &picture);
    ASSERT_TRUE(decoded.ok()) << c.name << decoded.reason;
    ASSERT_EQ(std::vector<int>({picture.source_w, picture.source_h}), std::vector<int>({c.w, 64}))
        << c.name;
    const Pixels want = MakePixels(c.w, 64, c.want);
    EXPECT_LE(MeanAbsoluteError(want, picture.rgb), c.lossy) << c.name;
  }

  // A GIF of two frames gives its first.
  const Pixels second = Blocks(64, 64, 2);
  const std::vector<uint8_t> frames =
      Encode(colour, {[&](VipsImage* in, VipsImage** out) {
               VipsImage* other = FromPixels(second);
               VipsImage* pages[2] = {in, other};
               const int status = vips_arrayjoin(pages, out, 2, "across", 1, nullptr);
               g_object_unref(other);
               if (status == 0) vips_image_set_int(*out, VIPS_META_PAGE_HEIGHT, 64);
               return status;
             }},
             kGif);
  DecodedPicture picture;
  const Status decoded = DecodePicture(frames.data(), frames.size(), FitSettings{}, &picture);
  ASSERT_TRUE(decoded.ok()) << decoded.reason;
  EXPECT_EQ(picture.source_h, 64);
  EXPECT_EQ(MeanAbsoluteError(colour, picture.rgb), 0);
}

// Partly transparent dots are laid over the background exactly as the
// core's FlattenDot lays them, which the web page applies to the browser's
// dots: every stored value at every alpha, over black and over a colour.
TEST(AnyPicture, PartlyTransparentDotsAreFlattenedAsTheCoreFlattensThem) {
  EXPECT_EQ(vips_init("orvan-test"), 0);
  FitSettings black;
  FitSettings blue;
  blue.background[0] = 30;
  blue.background[1] = 144;
  blue.background[2] = 255;
  for (const int first_alpha : {0, 128}) {
    // 256 x 128 dots, an encoder's size: the value across, the alpha down.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 128; ++y) {
      for (int v = 0; v < 256; ++v) {
        rgba.insert(rgba.end(),
                    {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                     static_cast<uint8_t>(v * 7), static_cast<uint8_t>(first_alpha + y)});
      }
    }
    VipsImageRef raw(
        vips_image_new_from_memory_copy(rgba.data(), rgba.size(), 256, 128, 4, VIPS_FORMAT_UCHAR));
    VipsImage* tagged = nullptr;
    ASSERT_EQ(vips_copy(raw.image, &tagged, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr),
              0);
    VipsImageRef picture_in(tagged);
    void* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(Png()(picture_in.image, &data, &size), 0) << vips_error_buffer();
    const std::vector<uint8_t> png(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    g_free(data);
    for (const FitSettings& fit : {black, blue}) {
      DecodedPicture picture;
      const Status decoded = DecodePicture(png.data(), png.size(), fit, &picture);
      ASSERT_TRUE(decoded.ok()) << decoded.reason;
      constexpr size_t kDots = size_t{256} * 128;
      std::vector<uint8_t> flattened(3 * kDots);
      FlattenRgba(rgba.data(), kDots, fit.background, flattened.data());
      ASSERT_EQ(picture.rgb.size(), flattened.size());
      size_t differ = 0;
      for (size_t i = 0; i < flattened.size(); ++i)
        differ += picture.rgb[i] != flattened[i] ? 1 : 0;
      EXPECT_EQ(differ, 0U) << "alpha from " << first_alpha << " over " << int{fit.background[0]};
    }
  }
}

TEST(AnyPicture, ThePixelsOfAnAcceptedBmpGiveItsBytesInEveryOption) {
  TempDir dir;
  std::mt19937 rng(7);
  const Pixels photo = MakePixels(256, 212, [&rng](int x, int y) {
    return Rgb{static_cast<uint8_t>(x + (rng() & 15)), static_cast<uint8_t>(y + (rng() & 15)),
               static_cast<uint8_t>((x ^ y) + (rng() & 31))};
  });
  WriteFile(dir.File("photo.bmp"), AcceptedBmp(photo));
  WriteFile(dir.File("photo.png"), Encode(photo, {}, Png()));
  // Also a BMP under the name of another format is still taken as it is.
  WriteFile(dir.File("bmp.png"), AcceptedBmp(photo));
  for (const ConversionOptions& options : {kDefaults, MakeConversionOptions(false, false, false),
                                           MakeConversionOptions(true, false, true)}) {
    std::string text;
    const std::vector<uint8_t> exact =
        ConvertFile(dir.File("photo.bmp"), PictureSettings{}, &text, nullptr, options);
    ASSERT_EQ(text, kMsgFinished);
    EXPECT_EQ(ConvertFile(dir.File("photo.bmp"), AnyPicture(), &text, nullptr, options), exact);
    EXPECT_EQ(ConvertFile(dir.File("photo.png"), AnyPicture(), &text, nullptr, options), exact);
    PictureSettings fit_options = AnyPicture();
    fit_options.fit = FitSettings{FitMode::kCover, true, {8, 7}, 192, {9, 9, 9}};
    EXPECT_EQ(ConvertFile(dir.File("photo.png"), fit_options, &text, nullptr, options), exact);
    EXPECT_EQ(ConvertFile(dir.File("bmp.png"), AnyPicture(), &text, nullptr, options), exact);
  }
}

// The adjustments act once, on the dots the encoder gets: a run with them
// gives the bytes of the plain run of a picture adjusted beforehand, whether
// it was an accepted BMP, a PNG of the same dots or a picture fitted first
// (the padding adjusted too); a strict run of the BMP is adjusted as well
// (the command line refuses the two together).
TEST(AnyPicture, AdjustmentsActOnceOnThePictureAsTheEncoderGetsIt) {
  TempDir dir;
  std::mt19937 rng(11);
  const Pixels photo = MakePixels(256, 212, [&rng](int x, int y) {
    return Rgb{static_cast<uint8_t>(x + (rng() & 31)), static_cast<uint8_t>(y + (rng() & 15)),
               static_cast<uint8_t>((x ^ y) + (rng() & 31))};
  });
  WriteFile(dir.File("photo.bmp"), AcceptedBmp(photo));
  WriteFile(dir.File("photo.png"), Encode(photo, {}, Png()));
  WriteFile(dir.File("wide.png"), Encode(Blocks(500, 150, 4), {}, Png()));
  std::string text;
  const std::vector<uint8_t> plain = ConvertFile(dir.File("photo.bmp"), PictureSettings{}, &text);
  ASSERT_EQ(text, kMsgFinished);
  PictureSettings keep = AnyPicture();
  keep.keep_pixels = true;
  ConversionReport fitted;
  ConvertFile(dir.File("wide.png"), keep, &text, &fitted);
  ASSERT_TRUE(fitted.fitted) << fitted.why;
  const Pixels wide{fitted.w, fitted.h, fitted.picture_rgb};
  // The plain run of `p` adjusted first, and the dots it was given.
  const auto adjusted_first = [&](const Pixels& p, const Adjustments& a,
                                  std::vector<uint8_t>* dots) {
    Pixels changed = p;
    AdjustPicture(changed.rgb.data(), p.w, p.h, a);
    *dots = changed.rgb;
    WriteFile(dir.File("ref.bmp"), AcceptedBmp(changed));
    std::string ref_text;
    return ConvertFile(dir.File("ref.bmp"), PictureSettings{}, &ref_text);
  };
  const Adjustments cases[] = {
      {},  // neutral
      {0.2, 1, 1, 1, 0},
      {0, 1.6, 1, 1, 0},
      {0, 1, 0, 1, 0},
      {0, 1, 1, 2.5, 0},
      {0, 1, 1, 1, 1},
      {-0.1, 1.3, 1.7, 0.6, 0.5},
  };
  for (const Adjustments& a : cases) {
    const std::string shown = std::to_string(a.brightness) + " " + std::to_string(a.contrast) +
                              " " + std::to_string(a.saturation) + " " + std::to_string(a.gamma) +
                              " " + std::to_string(a.sharpen);
    std::vector<uint8_t> dots;
    const std::vector<uint8_t> expected = adjusted_first(photo, a, &dots);
    EXPECT_EQ(expected == plain, IsNeutral(a)) << shown;
    PictureSettings settings = keep;
    settings.adjustments = a;
    for (const char* name : {"photo.bmp", "photo.png"}) {
      ConversionReport report;
      EXPECT_EQ(ConvertFile(dir.File(name), settings, &text, &report), expected)
          << name << " " << shown;
      EXPECT_EQ(report.picture_rgb, dots) << name << " " << shown;
    }
    PictureSettings strict = settings;
    strict.strict = true;
    EXPECT_EQ(ConvertFile(dir.File("photo.bmp"), strict, &text), expected) << shown;
    EXPECT_EQ(ConvertFile(dir.File("wide.png"), settings, &text), adjusted_first(wide, a, &dots))
        << shown;
  }
}

TEST(AnyPicture, AFittedPictureIsCentredOnTheWholeScreen) {
  TempDir dir;
  const Pixels red = MakePixels(500, 100, [](int, int) { return Rgb{255, 0, 0}; });
  WriteFile(dir.File("wide.png"), Encode(red, {}, Png()));
  std::string text;
  ConversionReport report;
  PictureSettings settings = AnyPicture();
  settings.fit.lines = 192;
  const std::vector<uint8_t> got = ConvertFile(dir.File("wide.png"), settings, &text, &report);
  ASSERT_EQ(text, kMsgFinished) << report.why;
  EXPECT_TRUE(report.fitted);
  EXPECT_EQ(std::vector<int>({report.fitted_w, report.fitted_h, report.w, report.h}),
            std::vector<int>({256, 51, 256, 192}));
  ASSERT_EQ(got.size(), 7u + 256 * 192) << "the file holds the whole screen";
  RgbPicture preview;
  ASSERT_EQ(MessageOf(LoadScreenPreview(report.output_path, ScreenMode::kScreen12, &preview)), "");
  const auto at = [&](int x, int y) { return preview.rgb[3 * (static_cast<size_t>(y) * 256 + x)]; };
  // Lines 70..120 hold the picture, the rest is the black padding.
  EXPECT_EQ(at(10, 69), 0);
  EXPECT_GT(at(10, 71), 200);
  EXPECT_GT(at(250, 119), 200);
  EXPECT_EQ(at(10, 122), 0);
}

// ---- hostile files ----

std::vector<uint8_t> PngClaiming(int w, int h) {
  std::vector<uint8_t> png = Encode(Blocks(64, 64, 4), {}, Png());
  // IHDR's width and height, then its CRC over the type and data.
  Put(png, 16, 0, 4);
  // PNG stores numbers with the high byte first, so Put does not serve here: 60000 is written as
  // 00 00 EA 60 in hex.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<uint8_t>(static_cast<uint32_t>(w) >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(static_cast<uint32_t>(h) >> (24 - 8 * i));
  }
  uint32_t crc = 0xFFFFFFFF;
  // Covers 17 bytes, the four of the chunk type and the thirteen of its data. With the old
  // checksum the file could be refused as damaged, and the size check would not be tested.
  for (int i = 12; i < 29; ++i) {
    crc ^= png[i];
    // The subtraction turns the lowest bit into a mask of all ones or all zeros, so the polynomial
    // is applied only when the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1)));
  }
  crc ^= 0xFFFFFFFF;
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

Pixels Photo(int w, int h);  // a photograph's mix, below

TEST(AnyPicture, HostileFilesAreRefusedWithAReason) {
  TempDir dir;
  std::mt19937 rng(3);
  std::vector<uint8_t> noise(20000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> jpeg_noise = noise;
  jpeg_noise[0] = 0xFF;
  jpeg_noise[1] = 0xD8;
  jpeg_noise[2] = 0xFF;
  std::vector<uint8_t> truncated = Encode(Blocks(200, 200, 4), {}, Png());
  truncated.resize(truncated.size() / 2);
  std::vector<uint8_t> huge_bmp = MakeBmpOfKind(Blocks(64, 64, 4), {24}, 4);
  Put(huge_bmp, 18, 20000, 4);
  Put(huge_bmp, 22, 20000, 4);
  std::vector<uint8_t> short_bmp = MakeBmpOfKind(Blocks(64, 64, 4), {24}, 4);
  Put(short_bmp, 22, 1000, 4);
  std::vector<uint8_t> jpeg_in_bmp = MakeBmpOfKind(Blocks(64, 64, 4), {24, 124}, 4);
  Put(jpeg_in_bmp, 30, 4, 4);
  // A JPEG cut to its first 30 % and closed with an end marker, and one whose
  // frame header claims far more lines than its data hold: libjpeg fills
  // the rest with grey and only warns.
  std::vector<uint8_t> cut_jpeg = Encode(Photo(256, 212), {}, kJpeg);
  cut_jpeg.resize(cut_jpeg.size() * 3 / 10);
  cut_jpeg.insert(cut_jpeg.end(), {0xFF, 0xD9});
  std::vector<uint8_t> tall_jpeg = Encode(Photo(64, 64), {}, kJpeg);
  for (size_t i = 2; i + 9 < tall_jpeg.size(); ++i) {
    if (tall_jpeg[i] == 0xFF && tall_jpeg[i + 1] == 0xC0) {  // the frame header: height, width
      for (const size_t at : {i + 5, i + 7}) {
        tall_jpeg[at] = 9999 >> 8;
        tall_jpeg[at + 1] = 9999 & 255;
      }
      break;
    }
  }
  std::vector<uint8_t> early_rle = MakeBmpOfKind(Blocks(64, 64, 4), {.bits = 8, .rle = true}, 4);
  early_rle.resize(early_rle.size() / 2);
  std::vector<uint8_t> huge_palette = MakeBmpOfKind(Blocks(64, 64, 4), {8}, 4);
  Put(huge_palette, 46, 0xFFD9FFE0, 4);
  std::vector<uint8_t> huge_rle = MakeBmpOfKind(Blocks(64, 64, 4), {.bits = 8, .rle = true}, 4);
  Put(huge_rle, 18, 20000, 4);
  Put(huge_rle, 22, 20000, 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* why;
  };
  const Case cases[] = {
      {"noise.jpg", noise, "not a picture in a format Orvan reads"},
      {"damaged.jpg", jpeg_noise, "the JPEG file cannot be read"},
      {"truncated.png", truncated, "the PNG file cannot be read"},
      {"huge.png", PngClaiming(60000, 60000), "claims 60000 x 60000 dots"},
      {"huge.bmp", huge_bmp, "claims 20000 x 20000 dots"},
      {"short.bmp", short_bmp, "shorter than its pixels"},
      {"jpeg-inside.bmp", jpeg_in_bmp, "compression we do not read"},
      {"cut.jpg", cut_jpeg, "the JPEG file cannot be read"},
      {"tall.jpg", tall_jpeg, "the JPEG file cannot be read"},
      {"early.bmp", early_rle, "the BMP file cannot be read: the file ends before its last line"},
      {"huge-rle.bmp", huge_rle, "claims 20000 x 20000 dots"},
      {"palette.bmp", huge_palette, "claims a palette of 4292476896 colours"},
      {"empty.png", {}, "not a picture"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    WriteFile(path, c.file);
    std::string text;
    ConversionReport report;
    ConvertFile(path, AnyPicture(), &text, &report);
    EXPECT_EQ(text, kMsgCannotConvert) << c.name;
    EXPECT_NE(report.why.find(c.why), std::string::npos) << c.name << ": " << report.why;
    // A reason for a person: no source file of a library, no errno of another call.
    EXPECT_EQ(report.why.find(" @ "), std::string::npos) << c.name << ": " << report.why;
    EXPECT_EQ(report.why.find("No such file"), std::string::npos) << c.name << ": " << report.why;
    EXPECT_FALSE(FileExists(ScreenImagePath(path, ScreenMode::kScreen12, ""))) << c.name;
  }
}

// A GIF of one frame whose few bytes of pixel data fill none of it: the
// loader paints the whole screen in the background colour.
std::vector<uint8_t> GifClaiming(int w, int h) {
  std::vector<uint8_t> gif = {'G',  'I', 'F',  '8',  '9', 'a', 0,   0,   0,   0,
                              0x80, 0,   0,    0,    0,   0,   255, 255, 255,  // a palette of two
                              ',',  0,   0,    0,    0,   0,   0,   0,   0,   0,
                              2,    2,   0x44, 0x01, 0,   ';'};
  for (const size_t at : {size_t{6}, size_t{24}}) {
    Put(gif, at, static_cast<uint32_t>(w), 2);
    Put(gif, at + 2, static_cast<uint32_t>(h), 2);
  }
  return gif;
}

// The picture fuzzer leaves out pictures of more than a million dots under
// the budget; the budget itself is a size that still converts.
TEST(AnyPicture, APictureOfTheBudgetsSizeConvertsAndOneLineMoreIsRefused) {
  TempDir dir;
  WriteFile(dir.File("budget.gif"), GifClaiming(10000, 10000));
  WriteFile(dir.File("over.gif"), GifClaiming(10000, 10001));
  std::string text;
  ConversionReport report;
  ConvertFile(dir.File("over.gif"), AnyPicture(), &text, &report);
  EXPECT_EQ(text, kMsgCannotConvert);
  EXPECT_NE(report.why.find("claims 10000 x 10001 dots"), std::string::npos) << report.why;
#ifndef ORVAN_SANITIZED
  // Seconds and half a gigabyte under the sanitizers, three in the plain build.
  ConvertFile(dir.File("budget.gif"), AnyPicture(), &text, &report);
  ASSERT_EQ(text, kMsgFinished) << report.why;
  EXPECT_EQ(std::vector<int>({report.source_w, report.source_h, report.fitted_w, report.fitted_h}),
            std::vector<int>({10000, 10000, 212, 212}));
#endif
}

#ifndef ORVAN_SANITIZED
// The sanitizers reserve terabytes of address space, so this runs in the plain build.
TEST(AnyPicture, AHugeHeaderIsRefusedUnderAnAddressSpaceLimit) {
  TempDir dir;
  WriteFile(dir.File("huge.png"), PngClaiming(60000, 60000));
  const std::string command = "ulimit -v 4000000; '" + std::string(ORVAN_BINARY) + "' '" +
                              dir.File("huge.png") + "' 2>'" + dir.File("err.txt") + "'";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const std::vector<uint8_t> err = ReadFile(dir.File("err.txt"));
  EXPECT_EQ(std::string(err.begin(), err.end()),
            dir.File("huge.png") + ": " + kMsgCannotConvert + "\n" + dir.File("huge.png") +
                ": the picture claims 60000 x 60000 dots, more than 100 million\n");
  EXPECT_FALSE(FileExists(dir.File("huge.s12")));
}
#endif

// The texts of one --json report: each line's input and the value of `key`
// (empty when the line has none), in the order printed.
std::vector<std::pair<std::string, std::string>> JsonValues(const std::string& report,
                                                            const std::string& key) {
  std::vector<std::pair<std::string, std::string>> values;
  const auto value = [](const std::string& line, const std::string& name) {
    std::string quoted(1, '"');
    quoted.append(name).append("\":\"");
    const size_t at = line.find(quoted);
    if (at == std::string::npos) return std::string();
    const size_t begin = at + quoted.size();
    return line.substr(begin, line.find('"', begin) - begin);
  };
  size_t start = 0;
  while (start < report.size()) {
    const size_t end = std::min(report.find('\n', start), report.size());
    const std::string line = report.substr(start, end - start);
    if (!line.empty()) values.emplace_back(value(line, "input"), value(line, key));
    start = end + 1;
  }
  return values;
}

std::string Slurp(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

// libvips keeps one error buffer for the whole process: in a batch, a file
// that fails must be given its own reason, never the one another file failed
// with at the same moment (nor none), however the threads fall.
TEST(AnyPicture, EachFailedFileOfABatchKeepsItsOwnReason) {
  TempDir dir;
  std::vector<uint8_t> truncated = Encode(Blocks(200, 200, 4), {}, Png());
  truncated.resize(truncated.size() / 2);
  std::mt19937 rng(5);
  std::vector<uint8_t> cut_jpeg = Encode(Photo(300, 200), {}, kJpeg);
  for (size_t i = cut_jpeg.size() / 3; i < cut_jpeg.size(); ++i)
    cut_jpeg[i] = static_cast<uint8_t>(rng());
  std::string names;
  for (int i = 0; i < 12; ++i) {
    const std::string name = Numbered("f", i, i % 2 == 0 ? ".png" : ".jpg");
    WriteFile(dir.File(name), i % 2 == 0 ? truncated : cut_jpeg);
    names += " " + name;
  }
  for (int run = 0; run < 6; ++run) {
    const std::string command = "cd '" + dir.path() + "' && '" + std::string(ORVAN_BINARY) +
                                "' --json --threads 12" + names + " > report.txt 2>/dev/null";
    std::system(command.c_str());
    const auto whys = JsonValues(Slurp(dir.File("report.txt")), "why");
    ASSERT_EQ(whys.size(), 12U);
    for (const auto& [input, why] : whys) {
      const bool png = input.ends_with(".png");
      EXPECT_TRUE(
          why.starts_with(png ? "the PNG file cannot be read: " : "the JPEG file cannot be read: "))
          << input << ": " << why;
      // The library's own text for each: libpng's or libjpeg's, never the other's.
      EXPECT_NE(why.find(png ? "png" : "VipsJpeg"), std::string::npos) << input << ": " << why;
      EXPECT_EQ(why.find(png ? "Jpeg" : "png"), std::string::npos) << input << ": " << why;
    }
  }
}

#ifndef ORVAN_SANITIZED
// Under any limit on the address space a user may set, a batch ends with 0 or
// 1, never a signal: a file that cannot have its memory (nor its decoder
// module the room to load) is no-memory, with the reason, and no valid
// picture is ever called damaged; with room enough, all are written.
// Fifteen threads, whatever the machine has: their memory arenas were what
// ran out first. Decoded in the program's own process, about one run in four
// between 310 and 330 MB ended in glib's abort (exit 134, or 133 on its
// trap), where an allocation inside glib failed after the admission's
// estimate had let the file in: those limits get more runs.
TEST(AnyPicture, UnderAnAddressSpaceLimitABatchEndsWrittenOrOutOfMemory) {
  TempDir dir;
  const std::vector<uint8_t> jpeg = Encode(Photo(1024, 768), {}, kJpeg);
  std::string names;
  for (int i = 0; i < 10; ++i) {
    WriteFile(dir.File(Numbered("j", i, ".jpg")), jpeg);
    names += Numbered(" j", i, ".jpg");
  }
  for (const int megabytes :
       {80, 100, 150, 200, 250, 300, 310, 320, 330, 340, 400, 600, 1000, 1400}) {
    const int runs = megabytes >= 300 && megabytes <= 340 ? 6 : 2;
    for (int run = 0; run < runs; ++run) {
      const std::string command = "cd '" + dir.path() + "' && rm -rf out && (ulimit -v " +
                                  std::to_string(megabytes * 1000) + "; exec '" +
                                  std::string(ORVAN_BINARY) + "' --json --threads 15 -o out" +
                                  names + " > report.txt 2>err.txt)";
      const int raw = std::system(command.c_str());
      ASSERT_TRUE(WIFEXITED(raw)) << megabytes << " MB: signal " << WTERMSIG(raw);
      ASSERT_LE(WEXITSTATUS(raw), 1) << megabytes << " MB: " << Slurp(dir.File("err.txt"));
      const std::string report = Slurp(dir.File("report.txt"));
      const auto outcomes = JsonValues(report, "outcome");
      EXPECT_EQ(outcomes.size(), 10U) << megabytes << " MB";
      for (const auto& [input, outcome] : outcomes) {
        EXPECT_TRUE(outcome == "written" || outcome == "no-memory")
            << megabytes << " MB: " << input << ": " << outcome;
        // The decode's own room is the helper's: the program needs little beside it.
        if (megabytes >= 300) {
          EXPECT_EQ(outcome, "written") << megabytes << " MB: " << input;
        }
      }
    }
  }
  // On one thread the program leaves the helper room to start, and 60 MB is
  // too little for the libraries behind libvips: each file says so.
  const std::string command = "cd '" + dir.path() + "' && (ulimit -v 60000; exec '" +
                              std::string(ORVAN_BINARY) +
                              "' --json --threads 1 -o out j0.jpg j1.jpg > report.txt 2>err.txt)";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1) << Slurp(dir.File("err.txt"));
  const std::string report = Slurp(dir.File("report.txt"));
  EXPECT_EQ(JsonValues(report, "outcome"), (std::vector<std::pair<std::string, std::string>>{
                                               {"j0.jpg", "no-memory"}, {"j1.jpg", "no-memory"}}));
  for (const auto& [input, why] : JsonValues(report, "why")) {
    EXPECT_TRUE(
        why.starts_with("the picture decoder module could not be loaded: not enough memory to map "
                        "it ("))
        << input << ": " << why;
  }
}
#endif

// The helper process that decodes under a limit on the address space gives
// what a decode in this process gives, and however it ends (glib's abort on
// a failed allocation, a library it could not load, an answer that is none
// of ours, no helper at all) only the file it was decoding fails, with the
// reason: the abort is a want of memory.
TEST(AnyPicture, TheHelperDecodesAsThisProcessAndItsEndFailsOneFile) {
  TempDir dir;
  const auto script = [&dir](const char* name, const std::string& body) {
    std::string path = dir.File(name);
    const std::string text = "#!/bin/sh\n" + body + "\n";
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  };
  const std::string aborts =
      script("aborts", "echo 'GLib-ERROR **: failed to allocate 4096 bytes' >&2; kill -ABRT $$");
  const std::string fails =
      script("fails", "echo 'libgone.so: cannot open shared object file' >&2; exit 127");
  const std::string garbles = script("garbles", "head -c 100 /dev/zero; exec cat >/dev/null");
  const std::vector<uint8_t> photo = Encode(Photo(300, 200), {}, kJpeg);
  std::vector<uint8_t> cut = Encode(Blocks(200, 200, 4), {}, Png());
  cut.resize(cut.size() / 2);
  enum class Ends { kDecoded, kRefused, kNoMemory };
  struct Case {
    std::string helper;
    const std::vector<uint8_t>* file;
    Ends ends;
    std::string why;  // expected in full, or "" for this process's own
  };
  const Case cases[] = {
      {ORVAN_PICTURE_HELPER, &photo, Ends::kDecoded, ""},
      {ORVAN_PICTURE_HELPER, &cut, Ends::kRefused, ""},
      {ORVAN_PICTURE_HELPER, &photo, Ends::kDecoded, ""},  // the kept helper again
      {aborts, &photo, Ends::kNoMemory,
       "not enough memory to decode it (the decoder ended on signal 6: GLib-ERROR **: failed to "
       "allocate 4096 bytes)"},
      {fails, &photo, Ends::kRefused,
       "the picture decoder could not be started: libgone.so: cannot open shared object file"},
      {garbles, &photo, Ends::kRefused,
       "the picture decoder gave an answer that does not hold together"},
      {dir.File("none"), &photo, Ends::kRefused,
       "the picture decoder could not be started: No such file or directory"},
      {ORVAN_PICTURE_HELPER, &photo, Ends::kDecoded, ""},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t>& file = *c.file;
    FitSettings settings;
    settings.background[1] = 90;
    DecodedPicture here;
    const Status status_here = DecodePictureHere(file.data(), file.size(), settings, &here);
    const bool decoded_here = status_here.ok();
    const std::string& why_here = status_here.reason;
    DecodedPicture there;
    std::string why;
    Ends ended = Ends::kRefused;
    try {
      ended = DecodePictureInHelper(c.helper, file.data(), file.size(), settings, &there, &why)
                  ? Ends::kDecoded
                  : Ends::kRefused;
    } catch (const std::bad_alloc&) {
      ended = Ends::kNoMemory;
    }
    EXPECT_EQ(ended, c.ends) << c.helper << ": " << why;
    EXPECT_EQ(why, c.why.empty() ? why_here : c.why) << c.helper;
    if (c.ends == Ends::kDecoded) {
      ASSERT_TRUE(decoded_here) << why_here;
      EXPECT_EQ(there.rgb, here.rgb) << c.helper;
      EXPECT_EQ(std::make_pair(there.source_w, there.source_h),
                std::make_pair(here.source_w, here.source_h));
      EXPECT_EQ(std::make_tuple(there.plan.fitted, there.plan.w, there.plan.h, there.plan.x,
                                there.plan.y, there.plan.screen_w, there.plan.screen_h),
                std::make_tuple(here.plan.fitted, here.plan.w, here.plan.h, here.plan.x,
                                here.plan.y, here.plan.screen_w, here.plan.screen_h));
    }
  }
}

// A CMYK JPEG with no profile holds plain ink amounts, as a converter
// without colour management writes them (ImageMagick's -colorspace CMYK):
// the picture comes back as it was, not washed out by a press profile's dot
// gain (20 dB before). One with its profile keeps going through it (the
// cmyk.jpg fixture).
TEST(AnyPicture, ACmykJpegWithoutAProfileIsTakenAsPlainInks) {
  const Pixels photo = Photo(256, 212);
  std::vector<uint8_t> inks;
  inks.reserve(photo.rgb.size() / 3 * 4);
  for (size_t i = 0; i < photo.rgb.size(); i += 3) {
    const int most = std::max({photo.rgb[i], photo.rgb[i + 1], photo.rgb[i + 2]});
    const int black = 255 - most;
    for (int c = 0; c < 3; ++c) {
      inks.push_back(static_cast<uint8_t>(
          most == 0 ? 0 : std::lround((most - photo.rgb[i + c]) * 255.0 / most)));
    }
    inks.push_back(static_cast<uint8_t>(black));
  }
  EXPECT_EQ(vips_init("orvan-test"), 0);
  VipsImageRef raw(
      vips_image_new_from_memory_copy(inks.data(), inks.size(), 256, 212, 4, VIPS_FORMAT_UCHAR));
  VipsImage* tagged = nullptr;
  ASSERT_EQ(vips_copy(raw.image, &tagged, "interpretation", VIPS_INTERPRETATION_CMYK, nullptr), 0);
  VipsImageRef cmyk(tagged);
  void* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(kJpeg(cmyk.image, &data, &size), 0) << vips_error_buffer();
  const std::vector<uint8_t> jpeg(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  g_free(data);
  DecodedPicture picture;
  const Status decoded = DecodePicture(jpeg.data(), jpeg.size(), FitSettings{}, &picture);
  ASSERT_TRUE(decoded.ok()) << decoded.reason;
  ASSERT_EQ(picture.rgb.size(), photo.rgb.size());
  const double psnr =
      PeakSignalToNoise(RgbPicture{256, 212, photo.rgb}, RgbPicture{256, 212, picture.rgb});
  EXPECT_GT(psnr, 38.0);
}

#ifndef ORVAN_SANITIZED
// (The helpers below serve the plain build's tests alone: the sanitizers
// reserve terabytes of address space and change what a process holds.)
// A small progressive JPEG whose frame header claims `w` x `h` dots: libjpeg
// keeps the coefficients of all of them before it finds the data short.
std::vector<uint8_t> ProgressiveJpegClaiming(int w, int h) {
  std::vector<uint8_t> jpeg =
      Encode(Photo(64, 64), {}, [](VipsImage* in, void** data, size_t* size) {
        return vips_jpegsave_buffer(in, data, size, "interlace", TRUE, nullptr);
      });
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
      jpeg[i + 5] = static_cast<uint8_t>(h >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(h & 255);
      jpeg[i + 7] = static_cast<uint8_t>(w >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(w & 255);
      break;
    }
  }
  return jpeg;
}

// The program run in `folder` with `args`, its output thrown away; gives its
// exit status and the most memory it held at once (its own alone, as the
// system counts it for the child).
int RunMeasured(const std::string& folder, const std::vector<std::string>& args,
                int64_t* peak_bytes) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    std::string program = ORVAN_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> words = args;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  *peak_bytes = static_cast<int64_t>(usage.ru_maxrss) * 1024;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A batch holds no more than its budget at once: ten 3 KB progressive JPEGs
// that claim 9999 x 9999 dots each take some 600 MB while they are decoded
// (and refused: their data end early), and side by side they took 6 GB. Each
// waits for the one before under a budget that holds one; one that cannot
// fit even alone is refused with the reason, before it is read.
TEST(AnyPicture, ABatchStaysWithinItsMemoryBudget) {
  TempDir dir;
  const std::vector<uint8_t> jpeg = ProgressiveJpegClaiming(9999, 9999);
  std::vector<std::string> args = {"--json", "--threads", "10", "--memory-budget", "1500M"};
  for (int i = 0; i < 10; ++i) {
    WriteFile(dir.File(Numbered("p", i, ".jpg")), jpeg);
    args.push_back(Numbered("p", i, ".jpg"));
  }
  int64_t peak = 0;
  EXPECT_EQ(RunMeasured(dir.path(), args, &peak), 1);
  EXPECT_LT(peak, int64_t{1500} << 20);
  EXPECT_GT(peak, int64_t{300} << 20) << "the pictures were not decoded at all";

  const std::string command = "cd '" + dir.path() + "' && '" + std::string(ORVAN_BINARY) +
                              "' --json --memory-budget 512M p0.jpg > report.txt 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
  const auto whys = JsonValues(Slurp(dir.File("report.txt")), "why");
  ASSERT_EQ(whys.size(), 1U);
  EXPECT_EQ(whys[0].second,
            "not converted: decoding it takes about 890 MB, more than the 512 MB the batch may use "
            "(--memory-budget)");
  EXPECT_EQ(JsonValues(Slurp(dir.File("report.txt")), "outcome")[0].second, "no-memory");
}
#endif

#ifndef ORVAN_SANITIZED
// A file is refused on its first bytes when they are no picture's, before
// the rest is read: fifteen links to one 100 MB file of no format took 100 MB
// each at once, read whole before the decoder looked at its start.
TEST(AnyPicture, AFileOfNoFormatIsRefusedOnItsFirstBytes) {
  TempDir dir;
  const std::string big = dir.File("big.png");
  WriteFile(big, std::vector<uint8_t>{'N', 'O', 'T', ' ', 'A', ' ', 'P', 'N', 'G'});
  std::filesystem::resize_file(big, 100u << 20);
  std::vector<std::string> args = {"--json", "--threads", "15"};
  for (int i = 0; i < 15; ++i) {
    const std::string link = Numbered("l", i, ".png");
    std::filesystem::create_hard_link(big, dir.File(link));
    args.push_back(link);
  }
  int64_t peak = 0;
  EXPECT_EQ(RunMeasured(dir.path(), args, &peak), 1);
  EXPECT_LT(peak, int64_t{100} << 20);
  const std::string command = "cd '" + dir.path() + "' && '" + std::string(ORVAN_BINARY) +
                              "' --json big.png > report.txt 2>/dev/null";
  std::system(command.c_str());
  const auto whys = JsonValues(Slurp(dir.File("report.txt")), "why");
  ASSERT_EQ(whys.size(), 1U);
  EXPECT_EQ(whys[0].second, kUnknownFormatReason);
}
#endif

// The real program loads its decoder module, and libvips with it, only for a
// picture it has to decode: printing its version or converting an accepted
// BMP never pays for the hundred libraries behind it. The dynamic loader
// itself lists what it loads.
TEST(AnyPicture, TheProgramLoadsTheDecoderOnlyForAPictureItDecodes) {
  TempDir dir;
  WriteFile(dir.File("exact.bmp"), AcceptedBmp(Blocks(256, 212, 4)));
  WriteFile(dir.File("photo.png"), Encode(Blocks(300, 200, 4), {}, Png()));
  struct Case {
    const char* args;
    bool decodes;
    const char* image;  // what the run writes, if anything
  };
  const Case cases[] = {
      {"--version", false, nullptr},
      {"exact.bmp", false, "exact.s12"},
      {"photo.png", true, "photo.s12"},
  };
  for (const Case& c : cases) {
    const std::string loads = dir.File("loads.txt");
    // The glibc loader writes its LD_DEBUG listing to the error output, which goes to a file while
    // the normal output is dropped. Changing directory first lets the arguments be plain file
    // names.
    const std::string command = "cd '" + dir.path() + "' && LD_DEBUG=files '" +
                                std::string(ORVAN_BINARY) + "' " + c.args + " >/dev/null 2>'" +
                                loads + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << c.args;
    const std::vector<uint8_t> bytes = ReadFile(loads);
    const std::string listed(bytes.begin(), bytes.end());
    // Guards the two checks below: with an empty listing, the cases that expect no decoder would
    // pass without having shown anything.
    ASSERT_NE(listed.find("file="), std::string::npos) << "the loader listed nothing";
    // Tested for equality with the flag, so loading the library without need fails just as not
    // loading it when needed does.
    EXPECT_EQ(listed.find("file=libvips.so") != std::string::npos, c.decodes) << c.args;
    EXPECT_EQ(listed.find("orvan-picture.so") != std::string::npos, c.decodes) << c.args;
    if (c.image != nullptr) {
      EXPECT_TRUE(FileExists(dir.File(c.image))) << c.args;
    }
  }
}

// Every fixture through the real program in one batch: libvips' add-on
// modules (ImageMagick's among them) never load, whatever the environment
// says of libvips' home, gdk-pixbuf's loader list or ImageMagick's limits,
// and BMP pictures are read by gdk-pixbuf's BMP loader alone.
TEST(AnyPicture, NoAddOnLibraryIsLoadedForAnyPicture) {
  TempDir dir;
  std::string names;
  const std::vector<PictureFixture> fixtures = PictureFixtures();
  for (const PictureFixture& fixture : fixtures) {
    WriteFile(dir.File(fixture.name), fixture.file);
    names += std::string(" '") + fixture.name + "'";
  }
  const std::string command =
      "cd '" + dir.path() + "' && LD_DEBUG=files VIPSHOME=/usr GDK_PIXBUF_MODULE_FILE=/dev/null " +
      "MAGICK_WIDTH_LIMIT=10 '" + std::string(ORVAN_BINARY) + "'" + names +
      " >/dev/null 2>loads.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<uint8_t> bytes = ReadFile(dir.File("loads.txt"));
  const std::string listed(bytes.begin(), bytes.end());
  ASSERT_NE(listed.find("file=libvips.so"), std::string::npos) << "the loader listed nothing";
  for (const char* never : {"libMagickCore", "libMagickWand", "vips-modules", "vips-magick"}) {
    EXPECT_EQ(listed.find(never), std::string::npos) << never;
  }
  EXPECT_NE(listed.find("libpixbufloader-bmp.so"), std::string::npos);
  for (const char* other : {"libpixbufloader-png", "libpixbufloader-tiff", "libpixbufloader-ani"}) {
    EXPECT_EQ(listed.find(other), std::string::npos) << other;
  }
  for (const PictureFixture& fixture : fixtures) {
    EXPECT_TRUE(FileExists(ScreenImagePath(dir.File(fixture.name), ScreenMode::kScreen12, "")))
        << fixture.name;
  }
}

// Standard output holds the image alone in any language: glib, under
// libvips, prints a message it cannot convert to the locale's characters
// when it would.
TEST(AnyPicture, TheImageOnStandardOutputIsTheSameInEveryLanguage) {
  TempDir dir;
  WriteFile(dir.File("photo.png"), Encode(Blocks(300, 200, 4), {}, Png()));
  const auto image_in = [&dir](const std::string& environment) {
    const std::string out = dir.File("out.s12");
    const std::string command = "cd '" + dir.path() + "' && env -u LANG -u LC_ALL -u LC_MESSAGES " +
                                "-u LANGUAGE " + environment + " '" + std::string(ORVAN_BINARY) +
                                "' -o - photo.png > '" + out + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << environment;
    return ReadFile(out);
  };
  const std::vector<uint8_t> plain = image_in("LC_ALL=C");
  EXPECT_EQ(plain.size(), 7U + 256 * 212);
  for (const char* environment :
       {"LANG=ja_JP.UTF-8", "LC_ALL=ja_JP.UTF-8", "LC_MESSAGES=ja_JP.UTF-8", "LANG=C LANGUAGE=ja",
        "LANG=C.UTF-8 LANGUAGE=ja"}) {
    EXPECT_EQ(image_in(environment), plain) << environment;
  }
}

// An RLE8 BMP of w x h dots in four colours, in runs a few hundred dots long:
// a big picture in a small file.
std::vector<uint8_t> BigRle8Bmp(int w, int h) {
  std::vector<uint8_t> out(14 + 40 + 4 * 4, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put(out, 10, static_cast<uint32_t>(out.size()), 4);
  Put(out, 14, 40, 4);
  Put(out, 18, static_cast<uint32_t>(w), 4);
  Put(out, 22, static_cast<uint32_t>(h), 4);
  Put(out, 26, 1, 2);
  Put(out, 28, 8, 2);
  Put(out, 30, 1, 4);
  Put(out, 46, 4, 4);
  for (int i = 0; i < 4; ++i) {
    out[54 + 4 * i] = kColours[i].b;
    out[54 + 4 * i + 1] = kColours[i].g;
    out[54 + 4 * i + 2] = kColours[i].r;
  }
  std::vector<int> line(static_cast<size_t>(w));
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = (x / 300 + y / 200) % 4;
    AppendRleLine(line, 8, out);
  }
  out.push_back(0);
  out.push_back(1);
  Put(out, 2, static_cast<uint32_t>(out.size()), 4);
  return out;
}

// Big pictures side by side in one batch all convert, with nothing shared
// between the decoders that one of them could use up; so does a picture far
// wider than it is tall, whose dots are well within the budget.
TEST(AnyPicture, BigBmpsConvertSideBySideInABatch) {
  TempDir dir;
  const std::vector<uint8_t> big = BigRle8Bmp(8000, 6000);
  std::string names;
  for (int i = 0; i < 4; ++i) {
    WriteFile(dir.File(Numbered("big", i, ".bmp")), big);
    names += Numbered(" big", i, ".bmp");
  }
  const Pixels wide =
      MakePixels(16384, 100, [](int x, int y) { return kColours[(x / 64 + y / 25) % 4]; });
  WriteFile(dir.File("wide.bmp"), MakeBmpOfKind(wide, {24}, 4));
  const std::string command = "cd '" + dir.path() + "' && '" + std::string(ORVAN_BINARY) +
                              "' --threads 5" + names + " wide.bmp >/dev/null 2>err.txt";
  const int raw = std::system(command.c_str());
  const std::vector<uint8_t> err = ReadFile(dir.File("err.txt"));
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << std::string(err.begin(), err.end());
  const std::vector<uint8_t> first = ReadFile(dir.File("big0.s12"));
  EXPECT_EQ(first.size(), 7U + 256 * 212);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(ReadFile(dir.File(Numbered("big", i, ".s12"))), first) << i;
  }
  EXPECT_TRUE(FileExists(dir.File("wide.s12")));
}

// A conversion killed while it decodes leaves nothing in the temporary
// folder: the decoders keep a picture's dots in memory, not on disk.
TEST(AnyPicture, AKilledConversionLeavesNoTemporaryFiles) {
  TempDir dir;
  WriteFile(dir.File("big.bmp"), BigRle8Bmp(8000, 6000));
  ASSERT_EQ(std::system(("mkdir '" + dir.File("tmp") + "'").c_str()), 0);
  // Killed once its memory shows that the decoding is under way (the file
  // itself is half a megabyte, the decoded dots 192 MB).
  const std::string command = "cd '" + dir.path() + "' && { TMPDIR='" + dir.File("tmp") + "' '" +
                              std::string(ORVAN_BINARY) + "' big.bmp >/dev/null 2>&1 & pid=$!; " +
                              "for i in $(seq 1000); do rss=$(awk '/VmRSS/ {print $2}' "
                              "/proc/$pid/status 2>/dev/null); " +
                              "[ \"${rss:-0}\" -gt 100000 ] && break; sleep 0.01; done; kill -9 "
                              "$pid; wait $pid 2>/dev/null; "
                              "echo $? > status.txt; }";
  std::system(command.c_str());
  const std::vector<uint8_t> status = ReadFile(dir.File("status.txt"));
  ASSERT_EQ(std::string(status.begin(), status.end()), "137\n") << "not killed while it ran";
  const std::string listing = dir.File("listing.txt");
  ASSERT_EQ(std::system(("ls -A '" + dir.File("tmp") + "' > '" + listing + "'").c_str()), 0);
  EXPECT_TRUE(ReadFile(listing).empty());
  EXPECT_FALSE(FileExists(dir.File("big.s12")));
}

// A program whose module is not where it looks (here: a copy of it elsewhere)
// still converts an accepted BMP, and refuses any other picture with the reason.
TEST(AnyPicture, WithoutItsModuleTheProgramSaysWhyItDecodesNothing) {
  TempDir dir;
  const std::string program = dir.File("orvan");
  ASSERT_EQ(std::system(("cp '" + std::string(ORVAN_BINARY) + "' '" + program + "'").c_str()), 0);
  WriteFile(dir.File("exact.bmp"), AcceptedBmp(Blocks(256, 212, 4)));
  WriteFile(dir.File("photo.png"), Encode(Blocks(300, 200, 4), {}, Png()));
  const std::string command =
      "cd '" + dir.path() + "' && LC_ALL=C ./orvan exact.bmp photo.png " + ">/dev/null 2>err.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_TRUE(FileExists(dir.File("exact.s12")));
  EXPECT_FALSE(FileExists(dir.File("photo.s12")));
  const std::vector<uint8_t> err = ReadFile(dir.File("err.txt"));
  const std::string printed(err.begin(), err.end());
  EXPECT_NE(printed.find("photo.png: the picture decoder module could not be loaded: "),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("orvan-picture.so"), std::string::npos) << printed;
}

// ---- the fit against an independent resampler ----

// A photograph's mix: smooth sky, textured ground, hard edges, saturated colour.
Pixels Photo(int w, int h) {
  std::mt19937 rng(11);
  return MakePixels(w, h, [&rng, w, h](int x, int y) {
    // Positions are fractions of the width and height, so the scene keeps its layout at any size.
    const double fx = static_cast<double>(x) / w;
    const double fy = static_cast<double>(y) / h;
    const double hill = 0.55 + 0.12 * std::sin(fx * 9.0) + 0.05 * std::sin(fx * 31.0);
    // From -12 to 12, and drawn before the branches: each dot uses up one random number whichever
    // part of the scene it falls in.
    const int grain = static_cast<int>(rng() % 25) - 12;
    // Clamped before the cast, because converting a double outside the range of the byte type is
    // undefined.
    auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); };
    if ((fx - 0.75) * (fx - 0.75) + (fy - 0.2) * (fy - 0.2) < 0.006) return Rgb{255, 230, 120};
    if (fy < hill) return Rgb{byte(80 + 100 * fy), byte(140 + 80 * fy), byte(230 - 20 * fy)};
    if (fx > 0.2 && fx < 0.4 && fy > 0.6 && fy < 0.85) return Rgb{byte(190 + grain), 40, 35};
    return Rgb{byte(60 + 40 * fy + 3 * grain), byte(120 + 50 * fy + 3 * grain), byte(40 + grain)};
  });
}

Pixels FromPng(const std::string& path) {
  VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
  EXPECT_NE(image, nullptr) << vips_error_buffer();
  Pixels p;
  // The empty picture has size 0 x 0, which the caller's check of the dimensions then rejects.
  if (image == nullptr) return p;
  size_t size = 0;
  void* data = vips_image_write_to_memory(image, &size);
  p.w = image->Xsize;
  p.h = image->Ysize;
  // Takes the memory as packed 8-bit red, green and blue. The caller has the file written as PNG24
  // with a depth of 8, so there is no alpha band to upset the layout.
  p.rgb.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  g_free(data);
  g_object_unref(image);
  return p;
}

double Psnr(const Pixels& reference, const RgbPicture& preview, int top) {
  RgbPicture cut{reference.w, reference.h, {}};
  for (int y = 0; y < reference.h; ++y) {
    const auto* row = &preview.rgb[3 * static_cast<size_t>(y + top) * preview.w];
    cut.rgb.insert(cut.rgb.end(), row, row + ptrdiff_t{3} * reference.w);
  }
  return PeakSignalToNoise(RgbPicture{reference.w, reference.h, reference.rgb}, cut);
}

TEST(AnyPicture, FitMatchesAnIndependentLanczosResize) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick is not installed";
  TempDir dir;
  WriteFile(dir.File("photo.png"), Encode(Photo(451, 300), {}, Png()));
  // The independent resize: Lanczos in linear light, to the fitted size.
  const std::string command = "convert '" + dir.File("photo.png") +
                              "' -colorspace RGB -filter Lanczos -resize 256x170! -colorspace sRGB "
                              "-depth 8 'PNG24:" +
                              dir.File("resized.png") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Pixels resized = FromPng(dir.File("resized.png"));
  ASSERT_EQ(std::vector<int>({resized.w, resized.h}), std::vector<int>({256, 170}));

  std::string text;
  ConversionReport fitted;
  ConvertFile(dir.File("photo.png"), AnyPicture(), &text, &fitted);
  ASSERT_EQ(text, kMsgFinished) << fitted.why;
  EXPECT_EQ(std::vector<int>({fitted.fitted_w, fitted.fitted_h}), std::vector<int>({256, 170}));
  RgbPicture fitted_preview;
  ASSERT_EQ(
      MessageOf(LoadScreenPreview(fitted.output_path, ScreenMode::kScreen12, &fitted_preview)), "");

  WriteFile(dir.File("resized.bmp"), AcceptedBmp(resized));
  ConversionReport exact;
  ConvertFile(dir.File("resized.bmp"), PictureSettings{}, &text, &exact);
  ASSERT_EQ(text, kMsgFinished);
  RgbPicture exact_preview;
  ASSERT_EQ(MessageOf(LoadScreenPreview(exact.output_path, ScreenMode::kScreen12, &exact_preview)),
            "");

  const double fit_psnr = Psnr(resized, fitted_preview, 21);
  const double exact_psnr = Psnr(resized, exact_preview, 0);
  EXPECT_GE(fit_psnr, exact_psnr - 1.0)
      << "fit " << fit_psnr << " dB, exact " << exact_psnr << " dB";
  std::printf(
      "fit against the independent resize: %.2f dB; the exact path of that resize: %.2f dB\n",
      fit_psnr, exact_psnr);
}

}  // namespace
}  // namespace orvan
