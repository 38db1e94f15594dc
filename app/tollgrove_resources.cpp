/*
 * Describes the program's two dialogs, one string and one icon as constant tables and hands them
 * to the dialog framework. Control rows feed the dialog templates, and these, the strings and the
 * icons are gathered by pointer into one resource table. Array lengths come from std::size, so a
 * row added to an array is counted without further edits. Registration first makes the embedded
 * images available, then publishes the table's address; nothing is built or freed at run time.
 */
#include "app/tollgrove_resources.h"

#include <QtGlobal>
#include <iterator>

#include "app/resource.h"

// The images of icon 128 live in the Qt resource file res/tollgrove.qrc,
// which is linked into this static library.
static void InitTollgroveQrc() { Q_INIT_RESOURCE(tollgrove); }

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;

constexpr uint32_t kChild = ui::kVisible;
// Controls the user operates take this style; labels, group boxes and the icon use kChild, which
// leaves out the tab stop.
constexpr uint32_t kTab = ui::kVisible | ui::kTabStop;
constexpr uint32_t kEditStyle = kTab | ui::kAutoHScroll | ui::kBorder;
constexpr uint32_t kLabel = kChild | ui::kLeft;
constexpr uint32_t kListViewStyle = kTab | ui::kReportView | ui::kAlignLeft | ui::kBorder;

// Each row gives id, kind, style, text, x, y, width, height and an icon id, 0 here. Text is
// nullptr where the template supplies no caption. The captions share kIdStatic, so that id cannot
// tell them apart. kIdOk is the 打开 (open) button and kIdCancel the 保存 (save) button, which matters
// to code acting on those ids. Columns keep a gap of 7: the edit at 163 is 49 wide and ends at
// 212, and the next label starts at 219.
const ControlTemplate kTollgroveControls[] = {
    {ui::kIdOk, ControlKind::kDefPushButton, kTab, u"打开", 7, 7, 50, 14, 0},
    {ui::kIdCancel, ControlKind::kPushButton, kTab, u"保存", 63, 7, 50, 14, 0},
    {IDC_REGION_LIST, ControlKind::kListBox,
     kTab | ui::kNotify | ui::kVScroll | ui::kBorder | ui::kNoIntegralHeight, nullptr, 7, 26, 105,
     221, 0},
    {ui::kIdStatic, ControlKind::kGroupBox, kChild, u"基础参数", 120, 7, 283, 74, 0},
    {ui::kIdStatic, ControlKind::kLabel, kLabel, u"区域编号", 128, 20, 28, 8, 0},
    {IDC_NUMBER, ControlKind::kEdit, kEditStyle | ui::kReadOnly, nullptr, 163, 17, 49, 14, 0},
    {ui::kIdStatic, ControlKind::kLabel, kLabel, u"优先级别", 128, 41, 28, 8, 0},
    {IDC_PRIORITY, ControlKind::kEdit, kEditStyle, nullptr, 163, 38, 49, 14, 0},
    {ui::kIdStatic, ControlKind::kLabel, kLabel, u"目标实例", 128, 62, 28, 8, 0},
    {IDC_TARGET_INSTANCE, ControlKind::kEdit, kEditStyle, nullptr, 163, 59, 49, 14, 0},
    {ui::kIdStatic, ControlKind::kLabel, kLabel, u"音乐间隔", 219, 20, 28, 8, 0},
    {IDC_MUSIC_INTERVAL, ControlKind::kEdit, kEditStyle, nullptr, 254, 17, 49, 14, 0},
    {ui::kIdStatic, ControlKind::kLabel, kLabel, u"循环类型", 219, 41, 28, 8, 0},
    {IDC_LOOP_TYPE, ControlKind::kEdit, kEditStyle, nullptr, 254, 38, 49, 14, 0},
    {ui::kIdStatic, ControlKind::kLabel, kLabel, u"实例编号", 310, 20, 28, 8, 0},
    {ui::kIdStatic, ControlKind::kLabel, kLabel, u"网域编号", 310, 41, 28, 8, 0},
    {ui::kIdStatic, ControlKind::kLabel, kLabel, u"PK保护", 315, 62, 23, 8, 0},
    {IDC_INSTANCE, ControlKind::kEdit, kEditStyle, nullptr, 345, 17, 49, 14, 0},
    {IDC_DOMAIN, ControlKind::kEdit, kEditStyle, nullptr, 345, 38, 49, 14, 0},
    {IDC_PK_PROTECT, ControlKind::kAutoCheckBox, kTab, nullptr, 345, 61, 16, 10, 0},
    {ui::kIdStatic, ControlKind::kGroupBox, kChild, u"复活坐标", 120, 84, 283, 34, 0},
    {IDC_RESPAWN_X, ControlKind::kEdit, kEditStyle, nullptr, 128, 96, 66, 14, 0},
    {IDC_RESPAWN_Y, ControlKind::kEdit, kEditStyle, nullptr, 206, 96, 66, 14, 0},
    {IDC_RESPAWN_Z, ControlKind::kEdit, kEditStyle, nullptr, 284, 96, 66, 14, 0},
    {ui::kIdStatic, ControlKind::kLabel, kLabel, u"区域界点", 120, 124, 28, 8, 0},
    {IDC_POINT_VIEW, ControlKind::kListView, kListViewStyle, nullptr, 120, 135, 283, 52, 0},
    {ui::kIdStatic, ControlKind::kLabel, kLabel, u"区域音乐", 120, 190, 28, 8, 0},
    {IDC_MUSIC_VIEW, ControlKind::kListView, kListViewStyle, nullptr, 120, 200, 283, 40, 0},
};

// The icon row's last field is IDR_MAINFRAME, the id listed in kIcons; the other rows pass 0.
const ControlTemplate kAboutControls[] = {
    {ui::kIdStatic, ControlKind::kIcon, kChild, nullptr, 14, 14, 21, 20, IDR_MAINFRAME},
    {ui::kIdStatic, ControlKind::kLabel, kLabel | ui::kNoPrefix, u"Tollgrove，1.0 版", 42, 14,
     114, 8, 0},
    {ui::kIdStatic, ControlKind::kLabel, kLabel, u"版权所有 (C) 2026 Tollgrove", 42, 26,
     114, 8, 0},
    {ui::kIdOk, ControlKind::kDefPushButton, kTab, u"确定", 113, 41, 50, 14, 0},
};

// Shared by both templates; only the main dialog adds kDsVisible to it.
constexpr uint32_t kDialogStyle = ui::kDsPopup | ui::kDsCaption | ui::kDsSysMenu |
                                  ui::kDsModalFrame | ui::kDsSetFont | ui::kDsFixedSys;

const ui::StringResource kStrings[] = {
    {IDS_ABOUTBOX, u"关于 Tollgrove(&A)..."},
};

// These paths lie inside the compiled Qt resource, so they resolve only once InitTollgroveQrc has
// run.
const char* const kIconFiles[] = {
    ":/tollgrove/tollgrove-16.png", ":/tollgrove/tollgrove-24.png",
    ":/tollgrove/tollgrove-32.png", ":/tollgrove/tollgrove-48.png",
    ":/tollgrove/tollgrove-64.png", ":/tollgrove/tollgrove-256.png",
};

const ui::IconResource kIcons[] = {
    {IDR_MAINFRAME, kIconFiles, static_cast<int>(std::size(kIconFiles))},
};

}  // namespace

// The header's extern declaration gives this const object external linkage; without it, a
// namespace-scope const would be private to this source file. Its 414 by 254 size must enclose the
// controls: the group boxes end at 120 + 283 = 403, the region list at 26 + 221 = 247.
const DialogTemplate kTollgroveTemplate = {
    IDD_TOLLGROVE_DIALOG,
    u"Tollgrove",
    kDialogStyle | ui::kDsVisible,
    ui::kDsExAppWindow,
    414,
    254,
    u"MS Shell Dlg",
    9,
    kTollgroveControls,
    static_cast<int>(std::size(kTollgroveControls)),
};

const DialogTemplate kAboutTemplate = {
    IDD_ABOUTBOX,
    u"关于 Tollgrove",
    kDialogStyle,
    0,
    170,
    62,
    u"MS Shell Dlg",
    9,
    kAboutControls,
    static_cast<int>(std::size(kAboutControls)),
};

namespace {

const DialogTemplate* const kDialogs[] = {&kAboutTemplate, &kTollgroveTemplate};

// Holds pointers and counts, not copies, so the arrays it names must keep static lifetime.
const ui::ResourceTable kTable = {
    kDialogs, static_cast<int>(std::size(kDialogs)),
    kStrings, static_cast<int>(std::size(kStrings)),
    kIcons,   static_cast<int>(std::size(kIcons)),
};

}  // namespace

// Works before registration too, though the icon paths need the embedded images initialised first.
const ui::ResourceTable& TollgroveResources() { return kTable; }

void RegisterTollgroveResources() {
  InitTollgroveQrc();
  // The framework receives an address, which stays valid because kTable has static storage.
  ui::SetResources(&kTable);
}
