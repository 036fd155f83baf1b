// Writes the application icon at 16, 32 and 48 pixels as PNG files.
// Usage: orvan_make_icon OUTDIR
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QImage>
#include <QString>

#include "app/icon_art.h"

namespace {

QImage DrawIcon(int n) {
  const std::vector<uint32_t> pixels = orvan::DrawIconArgb(n);
  // ARGB32 keeps each pixel as a 0xAARRGGBB word with plain alpha, the layout DrawIconArgb
  // produces, so rows copy unchanged.
  QImage image(n, n, QImage::Format_ARGB32);
  for (int y = 0; y < n; ++y) {
    std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(y) * n, n,
                reinterpret_cast<uint32_t*>(image.scanLine(y)));
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvan_make_icon OUTDIR\n");
    return 2;
  }
  // Each size is a multiple of 16, as the drawing's grid needs: 48 gives steps of 3 pixels.
  for (int size : {16, 32, 48}) {
    const QString path =
        QString::fromLocal8Bit(argv[1]) + QStringLiteral("/orvan-%1.png").arg(size);
    // The first failed save ends the run with 1; icons already written stay.
    if (!DrawIcon(size).save(path, "PNG")) {
      std::fprintf(stderr, "orvan_make_icon: cannot write %s\n", path.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
