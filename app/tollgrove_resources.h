// The viewer's resource section: dialog templates 100 and 102, string 101 and
// icon 128, registered with the dialog framework at start-up.
#ifndef TOLLGROVE_APP_TOLLGROVE_RESOURCES_H_
#define TOLLGROVE_APP_TOLLGROVE_RESOURCES_H_

#include "ui/dialog_template.h"
#include "ui/resources.h"

// The whole table (static data).
const ui::ResourceTable& TollgroveResources();
// Makes the table the process's resources and loads the embedded images.
void RegisterTollgroveResources();

// The two templates, for tests.
extern const ui::DialogTemplate kAboutTemplate;
extern const ui::DialogTemplate kTollgroveTemplate;

#endif  // TOLLGROVE_APP_TOLLGROVE_RESOURCES_H_
