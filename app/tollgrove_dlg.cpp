#include "app/tollgrove_dlg.h"

#include <QFileInfo>
#include <new>

#include "app/about_dlg.h"
#include "app/number_text.h"
#include "app/precinct.h"
#include "app/resource.h"
#include "sdk/base/codepage.h"
#include "ui/application.h"
#include "ui/data_exchange.h"
#include "ui/file_dialog.h"
#include "ui/resources.h"
#include "ui/system_menu.h"

namespace {

// The open-file dialog's filter: one entry whose pattern is the exact name.
const char16_t kRegionFilter[] = u"区域文件|precinct.clt||";

QIcon LoadAppIcon() {
  ui::Application* app = ui::Application::Current();
  return app != nullptr ? app->LoadIcon(IDR_MAINFRAME) : ui::LoadIcon(IDR_MAINFRAME);
}

const char16_t* Wide(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

}  // namespace

const ui::CommandEntry CTollgroveDlg::kCommands[] = {
    {ui::kIdOk, ui::Notification::kClicked, &ui::Handler<CTollgroveDlg, &CTollgroveDlg::OnOpen>},
    {IDC_REGION_LIST, ui::Notification::kDoubleClicked,
     &ui::Handler<CTollgroveDlg, &CTollgroveDlg::OnShowRegion>},
};

CTollgroveDlg::CTollgroveDlg(QWidget* parent)
    : ui::Dialog(IDD_TOLLGROVE_DIALOG, parent), appIcon(LoadAppIcon()) {}

CTollgroveDlg::~CTollgroveDlg() {
  delete currentSet;
  currentSet = nullptr;
}

std::span<const ui::CommandEntry> CTollgroveDlg::GetCommandTable() const { return kCommands; }

void CTollgroveDlg::DoDataExchange(ui::DataExchange* dx) {
  ui::Dialog::DoDataExchange(dx);
  dx->BindControl(IDC_REGION_LIST, regionListBox);
  dx->BindControl(IDC_NUMBER, numberEdit);
  dx->BindControl(IDC_PRIORITY, priorityEdit);
  dx->BindControl(IDC_TARGET_INSTANCE, targetInstanceEdit);
  dx->BindControl(IDC_MUSIC_INTERVAL, musicIntervalEdit);
  dx->BindControl(IDC_LOOP_TYPE, loopTypeEdit);
  dx->BindControl(IDC_INSTANCE, instanceEdit);
  dx->BindControl(IDC_DOMAIN, domainEdit);
  dx->BindControl(IDC_PK_PROTECT, pkProtectCheck);
  dx->BindControl(IDC_POINT_VIEW, pointView);
  dx->BindControl(IDC_RESPAWN_X, respawnXEdit);
  dx->BindControl(IDC_RESPAWN_Y, respawnYEdit);
  dx->BindControl(IDC_RESPAWN_Z, respawnZEdit);
  dx->BindControl(IDC_MUSIC_VIEW, musicView);
}

bool CTollgroveDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();

  // The About item goes at the end of the system menu, below a separator.
  if (ui::SystemMenu* menu = GetSystemMenu()) {
    const char16_t* about = ui::LoadString(IDS_ABOUTBOX);
    if (about != nullptr && about[0] != 0) {
      menu->AppendSeparator();
      menu->AppendItem(IDM_ABOUTBOX, about);
    }
  }

  SetIcon(appIcon, true);
  SetIcon(appIcon, false);

  // The window starts as a task-bar button; the user restores it.
  ShowWindow(ui::kSwMinimize);

  pointView.InsertColumn(0, u"编号", ui::kColumnLeft, 40);
  pointView.InsertColumn(1, u"横向", ui::kColumnLeft, 100);
  pointView.InsertColumn(2, u"高度", ui::kColumnLeft, 100);
  pointView.InsertColumn(3, u"纵向", ui::kColumnLeft, 100);
  musicView.InsertColumn(0, u"编号", ui::kColumnLeft, 40);
  musicView.InsertColumn(1, u"背景音乐", ui::kColumnLeft, 350);

  if (!startupFile.isEmpty()) OpenFile(startupFile);
  return true;
}

void CTollgroveDlg::OnSysCommand(int id) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
  } else {
    ui::Dialog::OnSysCommand(id);
  }
}

void CTollgroveDlg::ReplaceSet() {
  delete currentSet;
  currentSet = new (std::nothrow) Precinct();
}

void CTollgroveDlg::OnOpen() {
  // The new set is made before the dialog is shown, whatever the user does.
  ReplaceSet();

  ui::OpenFileRequest request;
  request.filter = QString::fromUtf16(kRegionFilter);
  QString path;
  if (!ui::CurrentFileChooser()->ChooseOpenFile(request, &path)) return;
  LoadChosenFile(path);
}

void CTollgroveDlg::OpenFile(const QString& path) {
  ReplaceSet();
  LoadChosenFile(QFileInfo(path).absoluteFilePath());
}

void CTollgroveDlg::LoadChosenFile(const QString& fullPath) {
  VString narrow = ToNarrowString(Wide(fullPath));
  regionListBox.ResetContent();
  if (currentSet == nullptr) return;

  // A path the code page cannot hold comes back with default characters in
  // it; opening that text could reach some other file, so nothing is loaded.
  VWString back = ToWideString(narrow);
  if (narrow.GetLength() == 0 || QString::fromUtf16(static_cast<const char16_t*>(back)) != fullPath) {
    return;
  }

  currentSet->Load(narrow);  // whatever was read before a failure is listed
  regionListBox.SetRedraw(false);
  for (int i = 0; i < currentSet->regions.size(); ++i) {
    regionListBox.AddString(currentSet->regions[i]->name);
  }
  regionListBox.SetRedraw(true);
}

void CTollgroveDlg::OnShowRegion() {
  int index = regionListBox.GetCurSel();
  if (index < 0) return;
  // After a cancelled Open the list still shows the names of the replaced
  // set while the current set is empty: such a click is ignored.
  if (currentSet == nullptr || index >= currentSet->regions.size()) return;
  const Precinct* region = currentSet->regions[index];

  numberEdit.SetWindowText(FormatInt(region->number).text);
  priorityEdit.SetWindowText(FormatInt(region->priority).text);
  targetInstanceEdit.SetWindowText(FormatInt(region->targetInstance).text);
  musicIntervalEdit.SetWindowText(FormatInt(region->musicInterval).text);
  loopTypeEdit.SetWindowText(FormatInt(region->loopType).text);
  instanceEdit.SetWindowText(FormatInt(region->instance).text);
  domainEdit.SetWindowText(FormatInt(region->domain).text);

  pkProtectCheck.SetCheck(region->pkProtect ? 1 : 0);

  respawnXEdit.SetWindowText(FormatFloat(region->respawn.x).text);
  respawnYEdit.SetWindowText(FormatFloat(region->respawn.y).text);
  respawnZEdit.SetWindowText(FormatFloat(region->respawn.z).text);

  // Each row goes in at the top, so the last point shows first.
  pointView.DeleteAllItems();
  for (int i = 0; i < region->points.size(); ++i) {
    const Point3& p = region->points[i];
    pointView.InsertItem(0, FormatInt(i).text);
    pointView.SetItemText(0, 1, FormatFloat(p.x).text);
    pointView.SetItemText(0, 2, FormatFloat(p.y).text);
    pointView.SetItemText(0, 3, FormatFloat(p.z).text);
  }

  musicView.DeleteAllItems();
  for (int j = 0; j < region->musicList.GetSize(); ++j) {
    musicView.InsertItem(0, FormatInt(j).text);
    VWString name = ToWideString(*region->musicList[j]);
    musicView.SetItemText(0, 1, name);
  }
}
