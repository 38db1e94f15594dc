// The program's resources, found by id: dialog templates, strings and icons.
// The application registers one table at start-up; the framework and the
// program then load by id as they would from a Windows resource section.
//
// The table and everything it points to are static data owned by the caller
// of SetResources; they must outlive every lookup.
#ifndef TOLLGROVE_UI_RESOURCES_H_
#define TOLLGROVE_UI_RESOURCES_H_

#include <QIcon>

#include "ui/dialog_template.h"

namespace ui {

struct StringResource {
  int id;
  const char16_t* text;
};

// An icon: image files of several sizes in the Qt resource system.
struct IconResource {
  int id;
  const char* const* paths;  // e.g. ":/tollgrove/icon-32.png"
  int path_count;
};

struct ResourceTable {
  const DialogTemplate* const* dialogs;
  int dialog_count;
  const StringResource* strings;
  int string_count;
  const IconResource* icons;
  int icon_count;
};

// Makes `table` the process's resources (null: none).
void SetResources(const ResourceTable* table);
// The registered dialog template `id`, or null.
const DialogTemplate* FindDialogTemplate(int id);
// String `id` as UTF-16 (null when there is none).
const char16_t* LoadString(int id);
// Icon `id` (a null icon when there is none).
QIcon LoadIcon(int id);

}  // namespace ui

#endif  // TOLLGROVE_UI_RESOURCES_H_
