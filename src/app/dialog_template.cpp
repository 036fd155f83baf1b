/*
 * Holds the fixed control table and turns its dialog units into pixels for a given font.
 * DialogUnitsOf measures the font, and MapDialogRect then applies those units and a scale to one
 * rectangle per call. No layout state is kept between calls, so a caller must pass the same units
 * and scale for the whole table, or the controls no longer line up.
 */
#include "app/dialog_template.h"

#include <cmath>

#include <QFontMetricsF>
#include <QString>
#include <QStringList>

#include "app/resource.h"

namespace orvan {

// clang-format off
const std::array<TemplateControl, 14> kConverterDialogTemplate = {{
  {IDC_SOURCE_PATH,  "IDC_SOURCE_PATH",  ControlKind::kEdit,        "",               20,  20, 110, 20, false, true},
  {IDC_BROWSE,       "IDC_BROWSE",       ControlKind::kPushButton,  "参照",           140,  20,  40, 22, false, true},
  {IDC_CONVERT,      "IDC_CONVERT",      ControlKind::kPushButton,  "変換",            20, 110,  50, 24, false, true},
  {IDC_EXIT,         "IDC_EXIT",         ControlKind::kPushButton,  "終了",           130, 110,  50, 24, false, true},
  {IDC_STATIC,       "IDC_STATIC",       ControlKind::kGroupBox,    "screen",          80, 103,  40, 35, true,  false},
  {IDC_MODE_S10,     "IDC_MODE_S10",     ControlKind::kRadioButton, "S10",             85, 113,  30, 10, false, false},
  {IDC_MODE_S12,     "IDC_MODE_S12",     ControlKind::kRadioButton, "S12",             85, 125,  30, 10, false, false},
  {IDC_STATIC,       "IDC_STATIC",       ControlKind::kGroupBox,    "中間色表現",       50,  55,  40, 35, false, false},
  {IDC_HALFTONE_ON,  "IDC_HALFTONE_ON",  ControlKind::kRadioButton, "する",            55,  65,  30, 10, true,  false},
  {IDC_HALFTONE_OFF, "IDC_HALFTONE_OFF", ControlKind::kRadioButton, "しない",          55,  77,  30, 10, false, false},
  {IDC_STATIC,       "IDC_STATIC",       ControlKind::kGroupBox,    "BSAVE形式",      110,  55,  40, 35, false, false},
  {IDC_BSAVE_ON,     "IDC_BSAVE_ON",     ControlKind::kRadioButton, "する",           115,  65,  30, 10, true,  false},
  {IDC_BSAVE_OFF,    "IDC_BSAVE_OFF",    ControlKind::kRadioButton, "しない",         115,  77,  30, 10, false, false},
  {IDC_STATIC,       "IDC_STATIC",       ControlKind::kStaticText,  "ＢＭＰファイル",   20,  10, 110,  8, true,  false},
}};
// clang-format on

QFont DialogFont() {
  QFont font;
  font.setFamilies(QStringList{QStringLiteral("IPAGothic")});
  // Steers Qt towards a sans-serif substitute when the named family is not installed.
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(kDialogFontPoints);
  return font;
}

DialogUnits DialogUnitsOf(const QFont& font) {
  // The average width is taken over the Latin letters, as dialog base units
  // traditionally are, not from the font's own average-width field.
  static const QString kLetters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const QFontMetricsF metrics(font);
  // With 52 letters, an advance of 312 pixels averages 6, which makes x 1.5.
  const double average = metrics.horizontalAdvance(kLetters) / static_cast<double>(kLetters.size());
  // The width stays fractional, but the height is first rounded up to a whole pixel: 12.3 becomes
  // 13, so y is 1.625.
  return {average / 4.0, std::ceil(metrics.height()) / 8.0};
}

QRect MapDialogRect(int x, int y, int w, int h, DialogUnits units, double scale) {
  const auto px = [&](int du) { return static_cast<int>(std::lround(du * units.x * scale)); };
  const auto py = [&](int du) { return static_cast<int>(std::lround(du * units.y * scale)); };
  const int left = px(x);
  const int top = py(y);
  // The size is the difference of two rounded edges, not a rounded size. At 1.25 pixels per unit,
  // x = 115 and w = 30 give edges 144 and 181, so the width is 37, although 37.5 alone would round
  // to 38.
  return QRect(left, top, px(x + w) - left, py(y + h) - top);
}

}  // namespace orvan
