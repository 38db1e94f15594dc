// Dialog units: the font-relative measure of dialog templates. One horizontal
// unit is a quarter of the font's average character width, one vertical unit
// an eighth of its height, as Windows computes them (the average width is
// that of the 52 Latin letters, rounded; conversions round like MulDiv).
//
// A small value type; copy freely.
#ifndef TOLLGROVE_UI_DIALOG_UNITS_H_
#define TOLLGROVE_UI_DIALOG_UNITS_H_

#include <QFont>
#include <QRect>

namespace ui {

// a * b / c rounded half away from zero; -1 when c is 0 (as MulDiv does).
int MulDiv(int a, int b, int c);

class DialogUnits {
 public:
  // Base units of 1 x 1 pixel until set.
  DialogUnits() = default;
  // Base units given directly (average character width, character height).
  DialogUnits(int base_x, int base_y) : base_x_(base_x), base_y_(base_y) {}
  // Base units of `font` as the dialog manager measures them.
  static DialogUnits FromFont(const QFont& font);

  int base_x() const { return base_x_; }
  int base_y() const { return base_y_; }

  // Horizontal dialog units to pixels.
  int ToPixelsX(int du) const { return MulDiv(du, base_x_, 4); }
  // Vertical dialog units to pixels.
  int ToPixelsY(int du) const { return MulDiv(du, base_y_, 8); }
  // A rectangle (x, y, width, height) in dialog units to pixels.
  QRect ToPixels(int x, int y, int cx, int cy) const;

 private:
  int base_x_ = 1;
  int base_y_ = 1;
};

}  // namespace ui

#endif  // TOLLGROVE_UI_DIALOG_UNITS_H_
