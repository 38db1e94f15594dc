// The font of a dialog template. "MS Shell Dlg" (the dialog font of the
// Windows design) becomes the system's sans-serif font at the same point
// size, with CJK families behind it so Chinese text never shows as boxes.
#ifndef TOLLGROVE_UI_DIALOG_FONT_H_
#define TOLLGROVE_UI_DIALOG_FONT_H_

#include <QFont>

namespace ui {

// The font for a template's font name (UTF-16, may be null) and point size.
QFont MakeDialogFont(const char16_t* name, int point_size);

}  // namespace ui

#endif  // TOLLGROVE_UI_DIALOG_FONT_H_
