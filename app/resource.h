// Resource ids of the viewer: dialogs, strings, the icon, controls, commands.
#ifndef TOLLGROVE_APP_RESOURCE_H_
#define TOLLGROVE_APP_RESOURCE_H_

// Dialog templates.
#define IDD_ABOUTBOX 100
#define IDD_TOLLGROVE_DIALOG 102
// String table.
#define IDS_ABOUTBOX 101
// Icon group.
#define IDR_MAINFRAME 128

// Controls of the main window.
#define IDC_REGION_LIST 1000
#define IDC_NUMBER 1001
#define IDC_PRIORITY 1002
#define IDC_TARGET_INSTANCE 1003
#define IDC_MUSIC_INTERVAL 1004
#define IDC_LOOP_TYPE 1005
#define IDC_INSTANCE 1006
#define IDC_DOMAIN 1007
#define IDC_PK_PROTECT 1008
#define IDC_RESPAWN_X 1009
#define IDC_RESPAWN_Y 1010
#define IDC_RESPAWN_Z 1011
#define IDC_POINT_VIEW 1012
#define IDC_MUSIC_VIEW 1013

// The About command of the system menu (the system's commands use the low
// four bits, so only the rest is compared).
#define IDM_ABOUTBOX 0x0010

#endif  // TOLLGROVE_APP_RESOURCE_H_
