/*
 * Looks up dialogs, strings and icons by id in the one registered table, scanning from the front,
 * so the first entry with a matching id wins. Templates and texts are returned as pointers into
 * that table, not as copies. While no table is set, lookups give null or an empty icon.
 */
#include "ui/resources.h"

#include <QString>

namespace ui {

namespace {
const ResourceTable* g_resources = nullptr;
}  // namespace

void SetResources(const ResourceTable* table) { g_resources = table; }

const DialogTemplate* FindDialogTemplate(int id) {
  if (g_resources == nullptr) return nullptr;
  for (int i = 0; i < g_resources->dialog_count; ++i) {
    if (g_resources->dialogs[i]->id == id) return g_resources->dialogs[i];
  }
  return nullptr;
}

const char16_t* LoadString(int id) {
  if (g_resources == nullptr) return nullptr;
  for (int i = 0; i < g_resources->string_count; ++i) {
    if (g_resources->strings[i].id == id) return g_resources->strings[i].text;
  }
  return nullptr;
}

QIcon LoadIcon(int id) {
  QIcon icon;
  if (g_resources == nullptr) return icon;
  for (int i = 0; i < g_resources->icon_count; ++i) {
    const IconResource& r = g_resources->icons[i];
    if (r.id != id) continue;
    // Each file adds another image to the same icon, from which Qt picks by size.
    for (int j = 0; j < r.path_count; ++j) icon.addFile(QString::fromUtf8(r.paths[j]));
    break;
  }
  return icon;
}

}  // namespace ui
