// The converter dialog as a template: every control with its position and
// size in dialog units, in creation order (which is also the tab order), and
// the mapping of dialog units to pixels from the dialog font's metrics.
#pragma once

#include <array>

#include <QFont>
#include <QRect>

namespace orvan {

enum class ControlKind { kEdit, kPushButton, kGroupBox, kRadioButton, kStaticText };

struct TemplateControl {
  int id;
  const char* name;  // the object name of the control
  ControlKind kind;
  const char* text;  // UTF-8
  int x, y, w, h;    // dialog units
  bool starts_group;
  bool tab_stop;
};

inline constexpr int kDialogWidthDu = 201;
inline constexpr int kDialogHeightDu = 151;
inline constexpr int kDialogFontPoints = 9;

extern const std::array<TemplateControl, 14> kConverterDialogTemplate;

// The dialog's font: a Japanese UI font that Debian ships, 9 points; glyphs
// it lacks come from the system's fallback.
QFont DialogFont();

// Pixels per dialog unit: a quarter of the average character width across,
// an eighth of the character height down.
struct DialogUnits {
  double x;
  double y;
};
DialogUnits DialogUnitsOf(const QFont& font);

// A rectangle in dialog units as pixels, at `scale` times the units; edges
// are rounded, so neighbouring controls stay flush.
QRect MapDialogRect(int x, int y, int w, int h, DialogUnits units, double scale);

}  // namespace orvan
