#include "app/tollgrove_dlg.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "app/about_dlg.h"
#include "app/number_text.h"
#include "app/region_map.h"
#include "app/resource.h"
#include "region/precinct.h"
#include "region/region_source.h"
#include "sdk/base/codepage.h"
#include "sdk/base/crt.h"
#include "sdk/pack/package_path.h"
#include "ui/application.h"
#include "ui/data_exchange.h"
#include "ui/file_dialog.h"
#include "ui/resources.h"
#include "ui/system_menu.h"
#include "ui/text_line.h"


namespace {

// The open-file dialog's filters: the exact name first, as the template
// program had it, then any region file, packages, and every file.
const char16_t kRegionFilter[] =
    u"区域文件|precinct.clt|*.clt|*.clt|资源包 (*.pck)|*.pck|所有文件 (*)|*||";

// Where the parts the window adds sit, in dialog units (the template's area
// is 414 x 254; nothing of it moves).
constexpr int kTemplateWidth = 414;
constexpr int kTemplateHeight = 254;
constexpr int kStripHeight = 27;   // filter and shown name, under the template
constexpr int kStatusHeight = 12;  // status line at the bottom
constexpr int kMapMinWidth = 200;  // in pixels: a map of reasonable size
constexpr int kMapStartWidth = 560;

QIcon LoadAppIcon() {
  ui::Application* app = ui::Application::Current();
  return app != nullptr ? app->LoadIcon(IDR_MAINFRAME) : ui::LoadIcon(IDR_MAINFRAME);
}

const char16_t* Wide(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

QString Text(const char16_t* s) { return QString::fromUtf16(s); }

// `s` with ASCII letters in lower case, the rule the runtime folds by.
QString FoldAscii(const QString& s) {
  QString folded = s;
  if (folded.isEmpty()) return folded;
  vcrt::_wcslwr(reinterpret_cast<char16_t*>(folded.data()));
  return folded;
}

bool IsPackage(const QString& path) { return IsPackagePath(path.toUtf8().constData()); }

// The local file a drag carries, or empty.
QString DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return QString();
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) return url.toLocalFile();
  }
  return QString();
}

}  // namespace

const ui::CommandEntry CTollgroveDlg::kCommands[] = {
    {ui::kIdOk, ui::Notification::kClicked, &ui::Handler<CTollgroveDlg, &CTollgroveDlg::OnOpen>},
    {IDC_REGION_LIST, ui::Notification::kDoubleClicked,
     &ui::Handler<CTollgroveDlg, &CTollgroveDlg::OnShowRegion>},
    {IDC_REGION_LIST, ui::Notification::kSelChange,
     &ui::Handler<CTollgroveDlg, &CTollgroveDlg::OnSelectRegion>},
};

CTollgroveDlg::CTollgroveDlg(QWidget* parent)
    : ui::Dialog(IDD_TOLLGROVE_DIALOG, parent), appIcon(LoadAppIcon()) {}

CTollgroveDlg::~CTollgroveDlg() {
  // The views copied what they show; the set can go first.
  delete currentSet;
  currentSet = nullptr;
}

std::span<const ui::CommandEntry> CTollgroveDlg::GetCommandTable() const { return kCommands; }

void CTollgroveDlg::DoDataExchange(ui::DataExchange* dx) {
  ui::Dialog::DoDataExchange(dx);
  dx->BindControl(IDC_REGION_LIST, regionListBox);
  dx->BindControl(IDC_NUMBER, number_edit_);
  dx->BindControl(IDC_PRIORITY, priority_edit_);
  dx->BindControl(IDC_TARGET_INSTANCE, target_instance_edit_);
  dx->BindControl(IDC_MUSIC_INTERVAL, music_interval_edit_);
  dx->BindControl(IDC_LOOP_TYPE, loop_type_edit_);
  dx->BindControl(IDC_INSTANCE, instance_edit_);
  dx->BindControl(IDC_DOMAIN, domain_edit_);
  dx->BindControl(IDC_PK_PROTECT, pk_protect_check_);
  dx->BindControl(IDC_POINT_VIEW, pointView);
  dx->BindControl(IDC_RESPAWN_X, respawn_x_edit_);
  dx->BindControl(IDC_RESPAWN_Y, respawn_y_edit_);
  dx->BindControl(IDC_RESPAWN_Z, respawn_z_edit_);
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

  // The parts the window adds, created after the template's controls so
  // they come after them in the tab order.
  filter_edit_ = new QLineEdit(this);
  filter_edit_->setPlaceholderText(Text(u"筛选名称"));
  filter_edit_->setClearButtonEnabled(true);
  filter_edit_->setToolTip(Text(u"只列出名称中含有此文字的区域（英文字母不分大小写）"));
  connect(filter_edit_, &QLineEdit::textChanged, this, [this](const QString&) { ApplyFilter(); });
  filter_count_ = new ui::TextLine(this);
  shown_name_ = new ui::TextLine(this);
  shown_name_->SetWrap(true);
  region_map_ = new RegionMap(this);
  region_map_->on_region_clicked = [this](int index) { ShowRegionAt(index, false); };
  region_map_->on_cursor_text = [this](const QString& text) { cursor_line_->SetText(text); };
  status_line_ = new ui::TextLine(this);
  cursor_line_ = new ui::TextLine(this);
  cursor_line_->SetAlignRight(true);

  // Resizable now: the template's area keeps its size, the map takes the rest.
  const ui::DialogUnits& u = units();
  const QSize minimum(u.ToPixelsX(kTemplateWidth) + kMapMinWidth,
                      u.ToPixelsY(kTemplateHeight + kStripHeight + kStatusHeight));
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  setMinimumSize(minimum);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // A wide map to start with, as far as the screen has room for it.
  int start_width = u.ToPixelsX(kTemplateWidth) + kMapStartWidth;
  if (const QScreen* s = screen()) start_width = std::min(start_width, s->availableGeometry().width() - 40);
  resize(std::max(start_width, minimum.width()), minimum.height());
  setSizeGripEnabled(true);
  LayOutExtras();

  // A file dropped anywhere on the window opens, even over an edit box.
  setAcceptDrops(true);
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

  UpdateTitle();

  // The window starts as a task-bar button; the user restores it.
  ShowWindow(ui::kSwMinimize);

  pointView.InsertColumn(0, u"编号", ui::kColumnLeft, 40);
  pointView.InsertColumn(1, u"横向", ui::kColumnLeft, 100);
  pointView.InsertColumn(2, u"高度", ui::kColumnLeft, 100);
  pointView.InsertColumn(3, u"纵向", ui::kColumnLeft, 100);
  musicView.InsertColumn(0, u"编号", ui::kColumnLeft, 40);
  musicView.InsertColumn(1, u"背景音乐", ui::kColumnLeft, 350);

  if (!startup_file_.isEmpty()) {
    if (startup_entry_.isEmpty()) {
      OpenFile(startup_file_);
    } else {
      OpenPackageEntry(startup_file_, startup_entry_);
    }
  }
  return true;
}

void CTollgroveDlg::LayOutExtras() {
  if (region_map_ == nullptr) return;
  const ui::DialogUnits& u = units();
  const int status_height = u.ToPixelsY(kStatusHeight);
  const int status_top = height() - status_height;
  filter_edit_->setGeometry(u.ToPixels(7, 250, 105, 14));
  filter_count_->setGeometry(u.ToPixels(7, 265, 105, 10));
  shown_name_->setGeometry(u.ToPixels(120, 249, 283, 27));
  const int left = u.ToPixelsX(kTemplateWidth - 4);
  const int top = u.ToPixelsY(7);
  const int right = width() - u.ToPixelsX(7);
  region_map_->setGeometry(left, top, std::max(1, right - left), std::max(1, status_top - top - 2));
  const int margin = u.ToPixelsX(7);
  const int split = u.ToPixelsX(kTemplateWidth);
  status_line_->setGeometry(margin, status_top, split - margin, status_height - 2);
  // Room on the right for the size grip.
  cursor_line_->setGeometry(split, status_top, std::max(1, width() - split - 2 * margin), status_height - 2);
}

void CTollgroveDlg::resizeEvent(QResizeEvent* event) {
  ui::Dialog::resizeEvent(event);
  LayOutExtras();
}

bool CTollgroveDlg::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (DraggedFile(drag->mimeData()).isEmpty()) break;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QString file = DraggedFile(drop->mimeData());
      if (file.isEmpty()) break;
      drop->acceptProposedAction();
      OpenFile(file);
      return true;
    }
    default:
      break;
  }
  return ui::Dialog::eventFilter(watched, event);
}

void CTollgroveDlg::OnSysCommand(int id) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
  } else {
    ui::Dialog::OnSysCommand(id);
  }
}

void CTollgroveDlg::ClearShown() {
  shown_index_ = -1;
  views_index_ = -1;
  for (ui::Edit* e : {&number_edit_, &priority_edit_, &target_instance_edit_, &music_interval_edit_,
                      &loop_type_edit_, &instance_edit_, &domain_edit_, &respawn_x_edit_, &respawn_y_edit_,
                      &respawn_z_edit_}) {
    e->SetWindowText(u"");
  }
  pk_protect_check_.SetCheck(0);
  pointView.DeleteAllItems();
  musicView.DeleteAllItems();
  if (shown_name_ != nullptr) shown_name_->SetText(QString());
  if (region_map_ != nullptr) region_map_->SetShown(-1, nullptr, false);
}

void CTollgroveDlg::ReplaceSet() {
  // Nothing of the old set may stay on screen, nor be picked.
  ClearShown();
  regionListBox.ResetContent();
  listed_.clear();
  folded_names_.clear();
  if (region_map_ != nullptr) region_map_->Clear();
  if (filter_edit_ != nullptr) {
    const QSignalBlocker quiet(filter_edit_);
    filter_edit_->clear();
  }
  if (filter_count_ != nullptr) filter_count_->SetText(QString());
  open_name_.clear();
  open_partial_ = false;
  SetStatus(QString());
  UpdateTitle();

  delete currentSet;
  currentSet = new (std::nothrow) Precinct();
}

void CTollgroveDlg::OnOpen() {
  // The new set is made before the dialog is shown, whatever the user does.
  ReplaceSet();

  ui::OpenFileRequest request;
  request.filter = QString::fromUtf16(kRegionFilter);
  request.folder = last_folder_;
  request.parent = this;
  QString path;
  if (!ui::CurrentFileChooser()->ChooseOpenFile(request, &path)) return;
  last_folder_ = QFileInfo(path).absolutePath();
  if (IsPackage(path)) {
    QString entry;
    if (!PickPackageEntry(path, &entry)) return;
    LoadChosenFile(path, entry);
    return;
  }
  LoadChosenFile(path, QString());
}

void CTollgroveDlg::OpenFile(const QString& path) {
  ReplaceSet();
  const QString full = QFileInfo(path).absoluteFilePath();
  if (IsPackage(full) && QFileInfo(full).isFile()) {
    QString entry;
    if (!PickPackageEntry(full, &entry)) return;
    LoadChosenFile(full, entry);
    return;
  }
  LoadChosenFile(full, QString());
}

void CTollgroveDlg::OpenPackageEntry(const QString& package, const QString& entry) {
  ReplaceSet();
  LoadChosenFile(QFileInfo(package).absoluteFilePath(), entry);
}

bool CTollgroveDlg::PickPackageEntry(const QString& package, QString* entry) {
  open_name_ = QFileInfo(package).fileName();
  VString narrow = ToNarrowString(Wide(package));
  std::vector<std::string> names;
  LoadDiagnosis why;
  if (!ListRegionEntries(narrow, &names, &why)) {
    open_partial_ = true;
    SetStatus(QString::fromUtf8(DescribeLoadProblemChinese(why)));
    UpdateTitle();
    return false;
  }
  if (names.empty()) {
    open_partial_ = true;
    SetStatus(Text(u"资源包中没有区域文件（名称以 .clt 结尾的条目）"));
    UpdateTitle();
    return false;
  }
  QStringList items;
  for (const std::string& n : names) {
    VWString w = ToWideString(n.c_str());
    items << QString::fromUtf16(static_cast<const char16_t*>(w));
  }
  int chosen = 0;
  if (items.size() > 1 &&
      !ui::CurrentFileChooser()->ChooseItem(Text(u"选择区域文件"), open_name_, items, this, &chosen)) {
    open_name_.clear();
    UpdateTitle();
    return false;
  }
  *entry = items.value(chosen);
  return true;
}

void CTollgroveDlg::LoadChosenFile(const QString& full_path, const QString& entry) {
  VString narrow;
  const bool path_held = ToNarrowExact(Wide(full_path), static_cast<size_t>(full_path.size()), &narrow);
  regionListBox.ResetContent();
  if (currentSet == nullptr) {
    SetStatus(Text(u"内存不足"));
    return;
  }
  open_name_ = QFileInfo(full_path).fileName();
  if (!entry.isEmpty()) open_name_ += QStringLiteral(": ") + entry;

  // A path the code page cannot hold comes back with default characters in
  // it; opening that text could reach some other file, so nothing is loaded.
  VString narrow_entry;
  const bool entry_held = ToNarrowExact(Wide(entry), static_cast<size_t>(entry.size()), &narrow_entry);
  if (narrow.GetLength() == 0 || !path_held || !entry_held) {
    open_partial_ = true;
    SetStatus(Text(u"无法打开：路径中有代码页 936 不能表示的字符"));
    UpdateTitle();
    return;
  }

  // Where the set comes from: a file on disk, or an entry of a package.
  RegionSource source;
  if (entry.isEmpty()) {
    source.path = static_cast<const char*>(narrow);
  } else {
    source.package = static_cast<const char*>(narrow);
    source.entry = static_cast<const char*>(narrow_entry);
  }
  LoadDiagnosis why;
  // Whatever was read before a failure is listed. A load that ran out of
  // text succeeds, but the file is not whole.
  const bool complete =
      LoadRegionSource(*currentSet, source, &why) && why.problem == LoadProblem::kNone;

  // One copy of the names serves the list, the filter and the map.
  region_map_->SetRegions(currentSet);
  const MapShapes& shapes = region_map_->shapes();
  folded_names_.reserve(static_cast<size_t>(shapes.size()));
  for (int i = 0; i < shapes.size(); ++i) folded_names_.push_back(FoldAscii(shapes.Name(i)));
  ApplyFilter();

  open_partial_ = !complete;
  const int count = currentSet->regions.size();
  if (complete) {
    SetStatus(QString::fromUtf16(u"已读取 %1 个区域").arg(count));
  } else {
    // The diagnosis says how many regions were read before the failure.
    SetStatus(QString::fromUtf8(DescribeLoadProblemChinese(why)));
  }
  UpdateTitle();
}

void CTollgroveDlg::SetFilter(const QString& text) { filter_edit_->setText(text); }

void CTollgroveDlg::ApplyFilter() {
  const int total = region_map_ != nullptr ? region_map_->shapes().size() : 0;
  const QString needle = filter_edit_ != nullptr ? FoldAscii(filter_edit_->text()) : QString();
  listed_.clear();
  listed_.reserve(static_cast<size_t>(total));
  for (int i = 0; i < total; ++i) {
    if (needle.isEmpty() || folded_names_[static_cast<size_t>(i)].contains(needle)) listed_.push_back(i);
  }
  // Refilling moves the selection; the shown region keeps its values.
  const int keep = shown_index_;
  regionListBox.ResetContent();
  regionListBox.SetRedraw(false);
  for (int i : listed_) regionListBox.AddString(region_map_->shapes().Name(i));
  regionListBox.SetRedraw(true);
  if (filter_count_ != nullptr) {
    filter_count_->SetText(total == 0 && needle.isEmpty()
                             ? QString()
                             : QStringLiteral("%1 / %2").arg(listed_.size()).arg(total));
  }
  if (keep >= 0) SelectRow(keep);
}

int CTollgroveDlg::SelectedRegion() const {
  int row = regionListBox.GetCurSel();
  if (row < 0 || row >= static_cast<int>(listed_.size())) return -1;
  // A row always names a region of the current set: the list is cleared
  // before the set is replaced.
  int index = listed_[static_cast<size_t>(row)];
  if (currentSet == nullptr || index >= currentSet->regions.size()) return -1;
  return index;
}

void CTollgroveDlg::SelectRow(int index) {
  auto at = std::lower_bound(listed_.begin(), listed_.end(), index);
  if (at != listed_.end() && *at == index) {
    regionListBox.SetCurSel(static_cast<int>(at - listed_.begin()));
  } else {
    regionListBox.SetCurSel(-1);
  }
}

void CTollgroveDlg::OnShowRegion() {
  int index = SelectedRegion();
  if (index < 0) return;
  ShowRegion(index, true);
}

void CTollgroveDlg::OnSelectRegion() {
  int index = SelectedRegion();
  // The list follows a pick on the map; that region is already shown.
  if (index < 0 || index == shown_index_) return;
  ShowRegion(index, true);
}

bool CTollgroveDlg::ShowRegionAt(int index, bool follow) {
  if (currentSet == nullptr || index < 0 || index >= currentSet->regions.size()) return false;
  ShowRegion(index, follow);
  SelectRow(index);
  return true;
}

void CTollgroveDlg::ShowRegion(int index, bool follow) {
  const Precinct* region = currentSet->regions[index];
  shown_index_ = index;

  number_edit_.SetWindowText(FormatInt(region->number).text);
  priority_edit_.SetWindowText(FormatInt(region->priority).text);
  target_instance_edit_.SetWindowText(FormatInt(region->targetInstance).text);
  music_interval_edit_.SetWindowText(FormatInt(region->musicInterval).text);
  loop_type_edit_.SetWindowText(FormatInt(region->loopType).text);
  instance_edit_.SetWindowText(FormatInt(region->instance).text);
  domain_edit_.SetWindowText(FormatInt(region->domain).text);

  pk_protect_check_.SetCheck(region->pkProtect ? 1 : 0);

  respawn_x_edit_.SetWindowText(FormatFloat(region->respawn.x).text);
  respawn_y_edit_.SetWindowText(FormatFloat(region->respawn.y).text);
  respawn_z_edit_.SetWindowText(FormatFloat(region->respawn.z).text);

  // The list views cannot be edited: when they already hold this region
  // (a double click after the click that picked it) they stay.
  if (views_index_ != index) {
    FillListViews(region);
    views_index_ = index;
  }

  const QString& name = region_map_->shapes().Name(index);
  shown_name_->SetText(Text(u"名称：") + name);
  region_map_->SetShown(index, region, follow);
  // For scripts that drive the window (the end-to-end test): what is shown.
  if (qEnvironmentVariableIsSet("TOLLGROVE_TRACE")) {
    std::fprintf(stderr, "tollgrove: shown region %d: %s\n", index, name.toUtf8().constData());
  }
}

void CTollgroveDlg::FillListViews(const Precinct* region) {
  // The last point shows first, point 0 at the bottom. The rows are made in
  // one pass and their texts formatted only when drawn; they read a copy of
  // the points, so they never point into the set.
  auto points = std::make_shared<std::vector<Point3>>(region->points.begin(), region->points.end());
  const int n = static_cast<int>(points->size());
  pointView.SetItems(n, [points, n](int row, int column) {
    const int i = n - 1 - row;
    if (i < 0 || i >= n) return QString();
    const Point3& p = (*points)[static_cast<size_t>(i)];
    switch (column) {
      case 0:
        return QString::fromUtf16(FormatInt(i).text);
      case 1:
        return QString::fromUtf16(FormatFloat(p.x).text);
      case 2:
        return QString::fromUtf16(FormatFloat(p.y).text);
      case 3:
        return QString::fromUtf16(FormatFloat(p.z).text);
      default:
        return QString();
    }
  });

  auto music = std::make_shared<std::vector<QString>>();
  for (int j = 0; j < region->musicList.GetSize(); ++j) {
    VWString name = ToWideString(*region->musicList[j]);
    music->push_back(QString::fromUtf16(static_cast<const char16_t*>(name)));
  }
  const int m = static_cast<int>(music->size());
  musicView.SetItems(m, [music, m](int row, int column) {
    const int j = m - 1 - row;
    if (j < 0 || j >= m) return QString();
    return column == 0 ? QString::fromUtf16(FormatInt(j).text) : (*music)[static_cast<size_t>(j)];
  });
}

void CTollgroveDlg::UpdateTitle() {
  if (open_name_.isEmpty()) {
    setWindowTitle(QStringLiteral("Tollgrove"));
    return;
  }
  QString title = open_name_;
  if (open_partial_) title += Text(u" (不完整)");
  setWindowTitle(title + QStringLiteral(" - Tollgrove"));
}

void CTollgroveDlg::SetStatus(const QString& text) {
  if (status_line_ != nullptr) status_line_->SetText(text);
}

QString CTollgroveDlg::filter_count_text() const {
  return filter_count_ != nullptr ? filter_count_->text() : QString();
}

QString CTollgroveDlg::shown_name_text() const {
  return shown_name_ != nullptr ? shown_name_->text() : QString();
}

QString CTollgroveDlg::status_text() const {
  return status_line_ != nullptr ? status_line_->text() : QString();
}
