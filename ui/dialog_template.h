// Dialog templates as data: the dialog's caption, size, font and styles, and
// one record per control, all positions and sizes in dialog units. The app
// keeps its templates in static tables and registers them with the resource
// table (ui/resources.h); a Dialog builds its widgets from one of them.
//
// Templates are plain aggregates of static data; nothing here owns memory.
#ifndef TOLLGROVE_UI_DIALOG_TEMPLATE_H_
#define TOLLGROVE_UI_DIALOG_TEMPLATE_H_

#include <cstdint>

namespace ui {

// Command ids the dialog manager itself knows.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// The id of controls that are never looked up (labels, group boxes, icons).
constexpr int kIdStatic = -1;

// What kind of control a template record makes.
enum class ControlKind {
  kPushButton,     // push button
  kDefPushButton,  // the default push button
  kListBox,        // list box of strings
  kGroupBox,       // frame with a caption
  kLabel,          // static text
  kIcon,           // static icon (the record's resource id names the icon)
  kEdit,           // single-line edit box
  kAutoCheckBox,   // check box that toggles itself when clicked
  kListView,       // list view (report view: rows and titled columns)
};

// Control styles. Each kind reads the bits that concern it and ignores the
// others.
enum ControlStyle : uint32_t {
  kVisible = 1u << 0,           // shown with the dialog
  kTabStop = 1u << 1,           // reached with the Tab key
  kBorder = 1u << 2,            // thin frame
  kVScroll = 1u << 3,           // vertical scroll bar when needed
  kNotify = 1u << 4,            // list box reports clicks to the parent
  kNoIntegralHeight = 1u << 5,  // list box keeps its height exactly
  kSort = 1u << 6,              // list box sorts its strings
  kReadOnly = 1u << 7,          // edit box refuses typing
  kAutoHScroll = 1u << 8,       // edit box scrolls its text sideways
  kReportView = 1u << 9,        // list view shows rows and columns
  kAlignLeft = 1u << 10,        // list view aligns its items left
  kNoPrefix = 1u << 11,         // label shows '&' as it is
  kLeft = 1u << 12,             // label text left-aligned, wrapped by words
};

// Dialog styles.
enum DialogStyle : uint32_t {
  kDsPopup = 1u << 0,
  kDsVisible = 1u << 1,
  kDsCaption = 1u << 2,
  kDsSysMenu = 1u << 3,       // a system menu (here: the dialog's context menu)
  kDsModalFrame = 1u << 4,    // fixed-size frame
  kDsSetFont = 1u << 5,       // the template names its font
  kDsFixedSys = 1u << 6,
  kDsMinimizeBox = 1u << 7,
  kDsMaximizeBox = 1u << 8,
  kDsThickFrame = 1u << 9,    // resizable
};

// Extended dialog styles.
enum DialogExStyle : uint32_t {
  kDsExAppWindow = 1u << 0,  // a top-level window with its own task-bar button
};

// One control of a template.
struct ControlTemplate {
  int id;               // control id, kIdStatic when never looked up
  ControlKind kind;
  uint32_t style;       // ControlStyle bits
  const char16_t* text; // caption or initial text; null for none
  int x, y, cx, cy;     // dialog units
  int resource_id;       // kIcon: the icon resource; otherwise 0
};

// A whole dialog.
struct DialogTemplate {
  int id;                     // resource id
  const char16_t* caption;
  uint32_t style;             // DialogStyle bits
  uint32_t ex_style;           // DialogExStyle bits
  int cx, cy;                 // client size in dialog units
  const char16_t* font_name;   // e.g. u"MS Shell Dlg"
  int point_size;
  const ControlTemplate* controls;
  int control_count;
};

}  // namespace ui

#endif  // TOLLGROVE_UI_DIALOG_TEMPLATE_H_
