// Draws the application icon at 16, 32 and 48 pixels: a small screen whose
// four columns share one chroma pair and differ only in luminance, the way
// four dots of a YJK block do. Usage: orvan_make_icon OUTDIR
#include <cstdio>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include "output/yjk_colour.h"

namespace {

// A YJK colour as the screen shows it, each 5-bit channel scaled by 8.
QColor Yjk(int y, int j, int k) {
  const orvan::Rgb5 c = orvan::DecodeYjk(y, j, k);
  return QColor(8 * c.r, 8 * c.g, 8 * c.b);
}

QImage DrawIcon(int n) {
  QImage image(n, n, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const int u = n / 16;  // one grid step: the drawing is laid out on 16 x 16
  // Body of the screen, then its stand.
  p.fillRect(0, u, n, 12 * u, QColor(0x30, 0x36, 0x4a));
  p.fillRect(u, 2 * u, n - 2 * u, 10 * u, QColor(0x10, 0x12, 0x1c));
  p.fillRect(6 * u, 13 * u, 4 * u, u, QColor(0x30, 0x36, 0x4a));
  p.fillRect(4 * u, 14 * u, 8 * u, u, QColor(0x30, 0x36, 0x4a));
  // Four dots of one block: one (J, K), rising Y.
  const int levels[4] = {5, 12, 19, 26};
  for (int i = 0; i < 4; ++i) {
    p.fillRect((2 + 3 * i) * u, 3 * u, 3 * u, 8 * u, Yjk(levels[i], 8, 2));
  }
  p.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvan_make_icon OUTDIR\n");
    return 2;
  }
  for (int size : {16, 32, 48}) {
    const QString path = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/orvan-%1.png").arg(size);
    if (!DrawIcon(size).save(path, "PNG")) {
      std::fprintf(stderr, "orvan_make_icon: cannot write %s\n", path.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
