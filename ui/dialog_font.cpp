/*
 * Turns a template's font name and point size into a QFont whose family list starts with the
 * requested or system family and ends with CJK families for glyphs the first ones lack.
 */
#include "ui/dialog_font.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace ui {

namespace {

// CJK families tried after the main one, most common first.
const char* const kCjkFallbacks[] = {
    "WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC",
    "Droid Sans Fallback", "AR PL UMing CN",
};

// An empty name counts too, so a null font name also leads to the system font.
bool IsShellDialogName(const QString& name) {
  return name.isEmpty() || name.compare(QLatin1String("MS Shell Dlg"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("MS Shell Dlg 2"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QFont MakeDialogFont(const char16_t* name, int point_size) {
  QString requested = name != nullptr ? QString::fromUtf16(name) : QString();
  QStringList families;
  if (IsShellDialogName(requested)) {
    QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (!general.isEmpty()) families << general;
    families << QStringLiteral("DejaVu Sans") << QStringLiteral("Sans Serif");
  } else {
    families << requested;
  }
  for (const char* f : kCjkFallbacks) families << QString::fromLatin1(f);
  // A main family that is itself a fallback keeps only its first, higher place.
  families.removeDuplicates();

  QFont font;
  font.setFamilies(families);
  font.setStyleHint(QFont::SansSerif);
  // Qt needs a size above zero; otherwise 9 is used.
  font.setPointSize(point_size > 0 ? point_size : 9);
  return font;
}

}  // namespace ui
