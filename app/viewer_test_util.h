// Helpers of the window tests: region files written in a temporary folder,
// and an open-file dialog that answers from the test.
#ifndef TOLLGROVE_APP_VIEWER_TEST_UTIL_H_
#define TOLLGROVE_APP_VIEWER_TEST_UTIL_H_

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <ostream>
#include <string>

#include "sdk/testing/temp_dir.h"
#include "ui/file_dialog.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace viewer_test {

// A fresh folder under the system's temporary folder (sdk/testing's), as
// QString paths; removed with the object. Not copyable.
class TempDir {
 public:
  TempDir() : dir_("tollgrove_ui_"), path_(QString::fromStdString(dir_.path())) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const QString& path() const { return path_; }
  QString File(const QString& name) const { return path_ + QLatin1Char('/') + name; }

 private:
  tgtest::TempDir dir_;
  QString path_;
};

// Writes `lines` as a region file: UTF-16 little-endian with byte-order mark,
// lines ending in CR LF. Creates missing folders. True on success.
inline bool WriteRegionFile(const QString& path, const QStringList& lines) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QByteArray bytes("\xFF\xFE", 2);
  for (const QString& line : lines) {
    QString l = line + QStringLiteral("\r\n");
    for (QChar c : l) {
      char16_t u = c.unicode();
      bytes.append(static_cast<char>(u & 0xFF));
      bytes.append(static_cast<char>(u >> 8));
    }
  }
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  return f.write(bytes) == bytes.size();
}

// The worked example: a version-7 file with two regions.
inline QStringList ExampleLines() {
  return {QStringLiteral("version 7"),
          QStringLiteral("3"),
          QStringLiteral("(North Gate)"),
          QStringLiteral("12 4 1 5 0 2 30 1 1 0 1"),
          QStringLiteral("100.0 20.5 -40.0"),
          QStringLiteral("0 0 0"),
          QStringLiteral("200 0 0"),
          QStringLiteral("200 0 200"),
          QStringLiteral("0 0 200"),
          QStringLiteral("(Old Well) 50 10 60"),
          QStringLiteral("gate_theme.mp3"),
          QStringLiteral("day_a.mp3, day_b.mp3"),
          QStringLiteral("gate_night.mp3"),
          QStringLiteral("(South_Field)"),
          QStringLiteral("13 3 0 1 0 0 0 0 1 0 0"),
          QStringLiteral("0 0 0"),
          QStringLiteral("0 0 0"),
          QStringLiteral("10 0 0"),
          QStringLiteral("10 0 10"),
          QStringLiteral("field.mp3"),
          QStringLiteral("field_night.mp3")};
}

// Answers the open-file dialog with a fixed path, or cancels.
class ScriptedChooser : public ui::FileChooser {
 public:
  ScriptedChooser() { previous_ = ui::SetFileChooser(this); }
  ~ScriptedChooser() override { ui::SetFileChooser(previous_); }
  ScriptedChooser(const ScriptedChooser&) = delete;
  ScriptedChooser& operator=(const ScriptedChooser&) = delete;

  bool ChooseOpenFile(const ui::OpenFileRequest& request, QString* path) override {
    ++calls;
    last = request;
    // The filter the user leaves selected, whether or not they confirm.
    if (request.chosen_filter != nullptr && !filter.isEmpty()) *request.chosen_filter = filter;
    if (!confirm) return false;
    *path = answer;
    return true;
  }

  QString answer;
  QString filter;  // the filter left selected; empty: not told
  bool confirm = true;
  int calls = 0;
  ui::OpenFileRequest last;

 private:
  ui::FileChooser* previous_;
};

}  // namespace viewer_test

#endif  // TOLLGROVE_APP_VIEWER_TEST_UTIL_H_
