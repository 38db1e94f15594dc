/*
 * Checks the conversion arithmetic against hand-computed values, and the font-based units through
 * relations only, because measured sizes depend on the fonts installed. The font tests first make
 * sure an application object exists, since Qt needs one before it can measure text.
 */
#include "ui/dialog_units.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>

#include "ui/dialog_font.h"
#include "ui/test_application.h"

namespace ui {
namespace {

TEST(MulDivTest, RoundsHalfAwayFromZero) {
  struct Case {
    int a, b, c, want;
  } cases[] = {
      {7, 6, 4, 11},     // 10.5 -> 11
      {5, 6, 4, 8},      // 7.5 -> 8
      {1, 6, 4, 2},      // 1.5 -> 2
      {50, 7, 4, 88},    // 87.5 -> 88
      {14, 13, 8, 23},   // 22.75 -> 23
      {-7, 6, 4, -11},   // -10.5 -> -11
      {9, 1, -2, -5},    // -4.5 -> -5
      {3, 4, 0, -1},     // division by zero
      {0, 9, 3, 0},
  };
  for (const Case& c : cases) {
    // The inputs are streamed because the macro alone would print just the two results, not which
    // row of the table failed.
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
  }
}

TEST(DialogUnitsTest, ConvertsCornersWithQuarterAndEighthUnits) {
  DialogUnits du(6, 13);
  EXPECT_EQ(du.ToPixelsX(4), 6);
  EXPECT_EQ(du.ToPixelsY(8), 13);
  // (7, 7, 50, 14): left 10.5->11, top 11.375->11, right 85.5->86, bottom 34.125->34.
  EXPECT_EQ(du.ToPixels(7, 7, 50, 14), QRect(11, 11, 75, 23));
  // Two controls that touch in dialog units touch in pixels.
  QRect a = du.ToPixels(3, 5, 17, 9);
  // Starts at 3 + 17 = 20, so the shared edge goes through the same conversion twice: a runs from
  // 4.5->5 to 30 and b starts at 30. Converting the width 17 by itself would give 25.5->26 and an
  // overlap of one pixel.
  QRect b = du.ToPixels(20, 5, 10, 9);
  EXPECT_EQ(a.x() + a.width(), b.x());
}

TEST(DialogUnitsTest, FromFontFollowsFontSize) {
  TestApplication();
  DialogUnits small = DialogUnits::FromFont(MakeDialogFont(u"MS Shell Dlg", 9));
  DialogUnits large = DialogUnits::FromFont(MakeDialogFont(u"MS Shell Dlg", 18));
  // More than 2 also rules out the lower limit of 1 that FromFont applies.
  EXPECT_GT(small.base_x(), 2);
  EXPECT_GT(small.base_y(), small.base_x());
  EXPECT_GT(large.base_x(), small.base_x());
  EXPECT_GT(large.base_y(), small.base_y());
}

TEST(DialogFontTest, ShellDialogFontHasACjkFamilyInstalled) {
  TestApplication();
  QFont font = MakeDialogFont(u"MS Shell Dlg", 9);
  EXPECT_EQ(font.pointSize(), 9);
  const QStringList cjk = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
  bool found = false;
  for (const QString& f : font.families()) found = found || cjk.contains(f);
  EXPECT_TRUE(found) << font.families().join(",").toStdString();
  // The CJK family draws the Chinese labels.
  QFontMetrics fm(font);
  EXPECT_GT(fm.horizontalAdvance(QString::fromUtf16(u"区域编号")), 0);
}

}  // namespace
}  // namespace ui
