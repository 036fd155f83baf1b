#include "analysis/bmp_loader.h"
#include "analysis/picture_decoder.h"

// The loader's own interface: the table of functions a gdk-pixbuf loader
// module fills in.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace orvan {
namespace {

// The BMP loader is taken from where the system's gdk-pixbuf installed it
// (the path is fixed when Orvan is built), never through gdk-pixbuf's list
// of loaders: that list comes from a file the environment may name, and it
// holds the loaders of a dozen other formats, none of which we want to
// reach. Found once per process.
struct BmpModule {
  GdkPixbufModule table{};
  std::string failure;  // why there is none
};

const BmpModule& Module() {
  static BmpModule module;
  static std::once_flag once;
  std::call_once(once, [] {
    void* handle = dlopen(ORVAN_BMP_LOADER, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* text = dlerror();
      module.failure = std::string("the BMP loader could not be loaded: ") +
                       (text != nullptr ? text : ORVAN_BMP_LOADER);
      return;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym gives functions so
    auto fill = reinterpret_cast<GdkPixbufModuleFillVtableFunc>(dlsym(handle, "fill_vtable"));
    if (fill != nullptr) fill(&module.table);
    if (module.table.begin_load == nullptr || module.table.load_increment == nullptr ||
        module.table.stop_load == nullptr) {
      module.failure = std::string(ORVAN_BMP_LOADER) + " is no gdk-pixbuf loader we can use";
      module.table = GdkPixbufModule{};
    }
  });
  return module;
}

// What the loader tells us while it reads one file.
struct Progress {
  int64_t claimed_w = 0;
  int64_t claimed_h = 0;
  GdkPixbuf* pixbuf = nullptr;  // our reference
  int64_t lines = 0;            // lines the loader has filled so far
};

void OnSize(gint* width, gint* height, gpointer data) {
  auto& progress = *static_cast<Progress*>(data);
  progress.claimed_w = *width;
  progress.claimed_h = *height;
  // A size of 0 makes the loader stop before it allocates anything.
  if (int64_t{*width} * *height > kPixelBudget) *width = 0;
}

void OnPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer data) {
  auto& progress = *static_cast<Progress*>(data);
  if (progress.pixbuf == nullptr) progress.pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
}

// Each call names lines just filled, each line once, whether the rows come
// bottom-up, top-down or out of an RLE stream.
void OnUpdated(GdkPixbuf*, int, int, int, int height, gpointer data) {
  static_cast<Progress*>(data)->lines += height;
}

// The loader's refusal: its message, and whether memory was what it lacked
// (its own error code says so, in any language its messages are in).
BmpLoad Refused(GError* error, const char* otherwise, std::string* why) {
  *why = error != nullptr && error->message != nullptr ? error->message : otherwise;
  const bool no_memory = error != nullptr && error->domain == GDK_PIXBUF_ERROR &&
                         error->code == GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
  if (error != nullptr) g_error_free(error);
  return no_memory ? BmpLoad::kNoMemory : BmpLoad::kRefused;
}

// The pixbuf's dots as a libvips image that holds the pixbuf until it goes.
VipsImage* AsImage(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf);
  const int h = gdk_pixbuf_get_height(pixbuf);
  const int bands = gdk_pixbuf_get_n_channels(pixbuf);
  const auto stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const auto row = static_cast<size_t>(w) * bands;
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  VipsImage* image = nullptr;
  if (stride == row) {
    image = vips_image_new_from_memory(pixels, row * h, w, h, bands, VIPS_FORMAT_UCHAR);
    if (image != nullptr) {
      g_object_set_data_full(G_OBJECT(image), "orvan-pixbuf", g_object_ref(pixbuf), g_object_unref);
    }
  } else {
    // Rows of 3 bands are padded to whole words; libvips wants them packed.
    image = vips_image_new_memory();
    vips_image_init_fields(image, w, h, bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    if (vips_image_write_prepare(image) != 0) {
      g_object_unref(image);
      return nullptr;
    }
    for (int y = 0; y < h; ++y) {
      std::copy_n(pixels + stride * y, row, VIPS_IMAGE_ADDR(image, 0, y));
    }
  }
  if (image != nullptr) image->Type = VIPS_INTERPRETATION_sRGB;
  return image;
}

}  // namespace

BmpLoad LoadBmp(const uint8_t* bytes, size_t length, VipsImage** out, std::string* why) {
  const BmpModule& module = Module();
  if (module.table.begin_load == nullptr) {
    *why = module.failure;
    return BmpLoad::kRefused;
  }
  Progress progress;
  GError* error = nullptr;
  gpointer context = module.table.begin_load(OnSize, OnPrepared, OnUpdated, &progress, &error);
  if (context == nullptr) return Refused(error, "the BMP loader did not start", why);
  // The loader takes its input in pieces of at most UINT_MAX bytes.
  bool read = true;
  for (size_t at = 0; read && at < length;) {
    const auto piece = static_cast<guint>(std::min<size_t>(length - at, UINT_MAX));
    read = module.table.load_increment(context, bytes + at, piece, &error) != FALSE;
    at += piece;
  }
  GError* stop_error = nullptr;
  const bool stopped = module.table.stop_load(context, read ? &stop_error : nullptr) != FALSE;
  const auto release = [&progress] {
    if (progress.pixbuf != nullptr) g_object_unref(progress.pixbuf);
  };
  if (!read || !stopped) {
    release();
    return Refused(read ? stop_error : error, "the loader refused it", why);
  }
  if (progress.claimed_w * progress.claimed_h > kPixelBudget) {
    *why = OverBudgetReason(progress.claimed_w, progress.claimed_h);
    release();
    return BmpLoad::kRefused;
  }
  if (progress.pixbuf == nullptr || progress.lines < gdk_pixbuf_get_height(progress.pixbuf)) {
    *why = "the file ends before its last line";
    release();
    return BmpLoad::kRefused;
  }
  *out = AsImage(progress.pixbuf);
  release();
  if (*out == nullptr) {
    *why = "no memory for its dots";
    return BmpLoad::kNoMemory;
  }
  return BmpLoad::kLoaded;
}

}  // namespace orvan
