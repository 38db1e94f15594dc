#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QString>
#include <cstdint>

namespace ui {

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t num = static_cast<int64_t>(a) * b;
  int64_t den = c;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  // Round half away from zero.
  int64_t q = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
  return static_cast<int>(q);
}

DialogUnits DialogUnits::FromFont(const QFont& font) {
  QFontMetrics fm(font);
  static const QString kAlphabet =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The dialog manager averages the 52 letters and rounds: (w / 26 + 1) / 2.
  int width = fm.horizontalAdvance(kAlphabet);
  int base_x = (width / 26 + 1) / 2;
  int base_y = fm.height();
  if (base_x < 1) base_x = 1;
  if (base_y < 1) base_y = 1;
  return DialogUnits(base_x, base_y);
}

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const {
  // Corners are converted, as MapDialogRect does, so adjacent controls meet.
  int left = ToPixelsX(x);
  int top = ToPixelsY(y);
  int right = ToPixelsX(x + cx);
  int bottom = ToPixelsY(y + cy);
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace ui
