/*
 * Checks the filter conversion with a table of inputs, and the swapping of the process-wide
 * chooser with a stub in place of a real dialog.
 */
#include "ui/file_dialog.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(ToQtFilterTest, ConvertsWindowsFilters) {
  struct Case {
    const char16_t* in;
    const char16_t* want;
  } cases[] = {
      {u"区域文件|precinct.clt||", u"区域文件 (precinct.clt)"},
      {u"Text|*.txt;*.ini|All|*.*||", u"Text (*.txt *.ini);;All (*.*)"},
      {u"", u""},
      // Descriptions that already show their patterns stand as they are.
      {u"*.clt|*.clt|所有文件 (*)|*||", u"*.clt;;所有文件 (*)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToQtFilter(QString::fromUtf16(c.in)), QString::fromUtf16(c.want));
  }
}

// Confirms at once with a fixed path, so the test can tell that the call reached this object and
// needs no window.
class FixedChooser : public FileChooser {
 public:
  bool ChooseOpenFile(const OpenFileRequest&, QString* path) override {
    *path = QStringLiteral("/x/precinct.clt");
    return true;
  }
};

TEST(FileChooserTest, ReplacedAndRestored) {
  FileChooser* qt = CurrentFileChooser();
  ASSERT_NE(qt, nullptr);
  FixedChooser fixed;
  EXPECT_EQ(SetFileChooser(&fixed), nullptr);
  EXPECT_EQ(CurrentFileChooser(), &fixed);
  QString path;
  EXPECT_TRUE(CurrentFileChooser()->ChooseOpenFile(OpenFileRequest(), &path));
  EXPECT_EQ(path, QStringLiteral("/x/precinct.clt"));
  // The replacement is a local object and the chooser pointer is global, so it must be taken out
  // before the test returns.
  EXPECT_EQ(SetFileChooser(nullptr), &fixed);
  EXPECT_EQ(CurrentFileChooser(), qt);
}

}  // namespace
}  // namespace ui
