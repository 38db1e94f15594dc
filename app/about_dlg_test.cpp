/*
 * Checks the About box against template 100 in two steps: its geometry and texts right after
 * Create, then the result DoModal returns for each of two ways of closing it. Expected positions
 * are given in dialog units and converted with the box's own base units, so no pixel sizes are
 * fixed here.
 */
#include "app/about_dlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/tollgrove_resources.h"
#include "ui/dialog_units.h"
#include "ui/test_application.h"

namespace {

class AboutDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::TestApplication();
    RegisterTollgroveResources();
  }
};

TEST_F(AboutDlgTest, Template100) {
  CAboutDlg about;
  ASSERT_TRUE(about.Create());
  const ui::DialogUnits& u = about.units();
  EXPECT_EQ(about.windowTitle(), QString::fromUtf16(u"关于 Tollgrove"));
  // A horizontal unit is a quarter of base_x and a vertical one an eighth of base_y: with a base
  // of 8 by 16, 170 by 62 units become 340 by 124 pixels.
  EXPECT_EQ(about.size(), QSize(ui::MulDiv(170, u.base_x(), 4), ui::MulDiv(62, u.base_y(), 8)));
  auto* ok = qobject_cast<QPushButton*>(about.GetDlgItem(ui::kIdOk));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), QString::fromUtf16(u"确定"));
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(ok->geometry(), u.ToPixels(113, 41, 50, 14));

  QLabel* icon = nullptr;
  QLabel* name = nullptr;
  QLabel* rights = nullptr;
  for (QLabel* l : about.findChildren<QLabel*>()) {
    if (!l->pixmap().isNull()) {
      icon = l;
    } else if (l->text() == QString::fromUtf16(u"Tollgrove，1.0 版")) {
      name = l;
    } else {
      // Takes whatever label is neither a picture nor the exact name, so a further text label
      // would land here too.
      rights = l;
    }
  }
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(name, nullptr);  // with the full-width comma U+FF0C
  ASSERT_NE(rights, nullptr);
  EXPECT_EQ(icon->pos(), u.ToPixels(14, 14, 21, 20).topLeft());
  EXPECT_EQ(name->geometry(), u.ToPixels(42, 14, 114, 8));
  EXPECT_EQ(rights->geometry(), u.ToPixels(42, 26, 114, 8));
  EXPECT_FALSE(rights->text().isEmpty());
  for (QLabel* l : {name, rights}) {
    EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
  }
}

TEST_F(AboutDlgTest, OkAndEscapeClose) {
  {
    CAboutDlg about;
    // Queued before DoModal blocks; the click runs once the box's event loop turns.
    QTimer::singleShot(0, &about, [&] {
      qobject_cast<QPushButton*>(about.GetDlgItem(ui::kIdOk))->click();
    });
    EXPECT_EQ(about.DoModal(), ui::kIdOk);
  }
  {
    CAboutDlg about;
    QTimer::singleShot(0, &about, [&] { QTest::keyClick(&about, Qt::Key_Escape); });
    EXPECT_EQ(about.DoModal(), ui::kIdCancel);
  }
}

}  // namespace
