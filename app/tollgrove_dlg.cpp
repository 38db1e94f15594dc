#include "app/tollgrove_dlg.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "app/about_dlg.h"
#include "app/number_text.h"
#include "app/point_list_model.h"
#include "app/region_filter.h"
#include "app/region_map.h"
#include "app/resource.h"
#include "region/precinct.h"
#include "region/region_source.h"
#include "sdk/base/codepage.h"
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
constexpr int kPaneWidth = kTemplateWidth - 4;  // the template side, up to the map
constexpr int kStripHeight = 27;   // filter and shown name, under the template
constexpr int kStatusHeight = 12;  // status line at the bottom
constexpr int kRightColumn = 116;  // controls from here on form the values column
constexpr int kMapMinWidth = 200;  // in pixels: a map of reasonable size
constexpr int kMapStartWidth = 560;
// Of the height the window gains, the point list takes this share (points
// are many, music names few); the music list the rest.
constexpr int kPointShareNum = 2;
constexpr int kPointShareDen = 3;

QIcon LoadAppIcon() {
  ui::Application* app = ui::Application::Current();
  return app != nullptr ? app->LoadIcon(IDR_MAINFRAME) : ui::LoadIcon(IDR_MAINFRAME);
}

const char16_t* Wide(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

QString Text(const char16_t* s) { return QString::fromUtf16(s); }

// Floats in an order that holds for every value a file can give: NaN last.
bool FloatBefore(float a, float b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// A width for a list view's index column that shows six digits in full,
// and never less than the template's 40 pixels.
int IndexColumnWidth(const QWidget* view) {
  const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  const int digits = view->fontMetrics().horizontalAdvance(QStringLiteral("000000"));
  return std::max(40, digits + 2 * margin + 6);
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
    {IDC_PK_PROTECT, ui::Notification::kClicked,
     &ui::Handler<CTollgroveDlg, &CTollgroveDlg::OnPkProtectClicked>},
};

CTollgroveDlg::CTollgroveDlg(QWidget* parent)
    : ui::Dialog(IDD_TOLLGROVE_DIALOG, parent), appIcon(LoadAppIcon()) {}

CTollgroveDlg::~CTollgroveDlg() {
  // The point rows read the set: they go first.
  if (point_model_ != nullptr) point_model_->Clear();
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
  dx->BindControl(IDC_RESPAWN_X, respawn_x_edit_);
  dx->BindControl(IDC_RESPAWN_Y, respawn_y_edit_);
  dx->BindControl(IDC_RESPAWN_Z, respawn_z_edit_);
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

  // The template's controls move into the template side of a splitter,
  // in their order (the tab order and the stacking stay); the side sits at
  // the window's corner, so their places do not change.
  const QList<QWidget*> template_controls = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setChildrenCollapsible(false);
  splitter_->setProperty("uiBackground", true);
  pane_ = new QWidget(splitter_);
  pane_->setProperty("uiBackground", true);
  for (QWidget* w : template_controls) {
    const bool shown = !w->isHidden();
    placed_.push_back({w, w->geometry()});
    w->setParent(pane_);
    w->setVisible(shown);
  }

  // The parts the window adds, created after the template's controls so
  // they come after them in the tab order.
  filter_edit_ = new QLineEdit(pane_);
  filter_edit_->setPlaceholderText(Text(u"名称、#120 或 priority:5"));
  filter_edit_->setClearButtonEnabled(true);
  filter_edit_->setToolTip(
      Text(u"只列出名称中含有此文字的区域（英文字母不分大小写）。\n"
           u"#120：区域编号为 120；priority:5、instance:2、domain:0、pk:1、target:、interval:、loop:、"
           u"number:：按数值筛选，可写范围 3..7；多个条件以空格分开，全部满足。\n"
           u"回车：显示第一个结果；Esc：清除筛选。"));
  connect(filter_edit_, &QLineEdit::textChanged, this, [this](const QString&) { ApplyFilter(); });
  filter_count_ = new ui::TextLine(pane_);
  shown_name_ = new ui::TextLine(pane_);
  shown_name_->SetWrap(true);
  const ui::DialogUnits& u = units();
  placed_.push_back({filter_edit_, u.ToPixels(7, 250, 105, 14)});
  placed_.push_back({filter_count_, u.ToPixels(7, 265, 105, 10)});
  placed_.push_back({shown_name_, u.ToPixels(120, 249, 283, 27)});
  pane_->setMinimumSize(u.ToPixelsX(kPaneWidth), u.ToPixelsY(kTemplateHeight + kStripHeight));

  map_holder_ = new QWidget(splitter_);
  map_holder_->setProperty("uiBackground", true);
  auto* map_layout = new QVBoxLayout(map_holder_);
  map_layout->setContentsMargins(0, u.ToPixelsY(7), u.ToPixelsX(7), 2);
  region_map_ = new RegionMap(map_holder_);
  region_map_->setMinimumWidth(kMapMinWidth);
  map_layout->addWidget(region_map_);
  region_map_->on_region_clicked = [this](int index) { ShowRegionAt(index, false); };
  region_map_->on_cursor_text = [this](const QString& text) { cursor_line_->SetText(text); };
  splitter_->addWidget(pane_);
  splitter_->addWidget(map_holder_);
  // Room the window gains goes to the map; the splitter hands it over.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  connect(splitter_, &QSplitter::splitterMoved, this, [this](int, int) { LayOutExtras(); });
  status_line_ = new ui::TextLine(this);
  cursor_line_ = new ui::TextLine(this);
  cursor_line_->SetAlignRight(true);

  SetUpViewMode();

  // Ctrl+O opens, wherever the focus is in the window.
  auto* open_key = new QShortcut(QKeySequence::Open, this);
  open_key->setContext(Qt::WindowShortcut);
  connect(open_key, &QShortcut::activated, this, [this] { OnOpen(); });
  // Ctrl+F goes to the filter, its text selected for a new search.
  auto* find_key = new QShortcut(QKeySequence::Find, this);
  find_key->setContext(Qt::WindowShortcut);
  connect(find_key, &QShortcut::activated, this, [this] {
    filter_edit_->setFocus(Qt::ShortcutFocusReason);
    filter_edit_->selectAll();
  });

  // Resizable now: the template's area keeps its size, the map takes the rest.
  const int handle = splitter_->handleWidth();
  const QSize minimum(u.ToPixelsX(kPaneWidth) + handle + kMapMinWidth + u.ToPixelsX(7),
                      u.ToPixelsY(kTemplateHeight + kStripHeight + kStatusHeight));
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
  setMinimumSize(minimum);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // A wide map to start with, as far as the screen has room for it.
  int start_width = u.ToPixelsX(kTemplateWidth) + kMapStartWidth;
  if (const QScreen* s = screen()) start_width = std::min(start_width, s->availableGeometry().width() - 40);
  resize(std::max(start_width, minimum.width()), minimum.height());
  splitter_->setSizes({u.ToPixelsX(kPaneWidth), std::max(1, width() - u.ToPixelsX(kPaneWidth) - handle)});
  setSizeGripEnabled(true);
  LayOutExtras();

  // A file dropped anywhere on the window opens, even over an edit box.
  setAcceptDrops(true);
  // Qt hands a drop over a control that takes none to the window itself.
  installEventFilter(this);
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

  UpdateTitle();

  // The window starts as a task-bar button; the user restores it.
  ShowWindow(ui::kSwMinimize);

  if (!startup_file_.isEmpty()) {
    if (startup_entry_.isEmpty()) {
      OpenFile(startup_file_);
    } else {
      OpenPackageEntry(startup_file_, startup_entry_);
    }
    if (startup_handed_) BringUp();
  }
  return true;
}

void CTollgroveDlg::LayOutExtras() {
  if (splitter_ == nullptr) return;
  const ui::DialogUnits& u = units();
  const int status_height = u.ToPixelsY(kStatusHeight);
  const int status_top = height() - status_height;
  splitter_->setGeometry(0, 0, width(), status_top);
  const int margin = u.ToPixelsX(7);
  const int split = std::max(u.ToPixelsX(kTemplateWidth), pane_->width() + splitter_->handleWidth());
  status_line_->setGeometry(margin, status_top, split - margin, status_height - 2);
  // Room on the right for the size grip.
  cursor_line_->setGeometry(split, status_top, std::max(1, width() - split - 2 * margin), status_height - 2);
}

void CTollgroveDlg::LayOutPane() {
  if (pane_ == nullptr) return;
  const ui::DialogUnits& u = units();
  const int dx = std::max(0, pane_->width() - u.ToPixelsX(kPaneWidth));
  const int dy = std::max(0, pane_->height() - u.ToPixelsY(kTemplateHeight + kStripHeight));
  const int dy_points = dy * kPointShareNum / kPointShareDen;
  const int right_column = u.ToPixelsX(kRightColumn);
  QWidget* list = regionListBox.widget();
  QWidget* points = point_host_;
  const int points_bottom = u.ToPixelsY(135 + 52);
  for (const Placed& p : placed_) {
    QRect r = p.base;
    const bool right = r.x() >= right_column;
    if (right) {
      r.translate(dx, 0);
    } else if (p.widget == list || p.widget == filter_edit_ || p.widget == filter_count_) {
      r.setWidth(r.width() + dx);
    }
    if (p.widget == list) {
      r.setHeight(r.height() + dy);
    } else if (p.widget == filter_edit_ || p.widget == filter_count_ || p.widget == shown_name_) {
      r.translate(0, dy);
    } else if (p.widget == points) {
      r.setHeight(r.height() + dy_points);
    } else if (right && r.top() >= points_bottom) {
      // The music list and its label, under the point list.
      r.translate(0, dy_points);
      if (p.widget == music_host_) r.setHeight(r.height() + dy - dy_points);
    }
    if (p.widget->geometry() != r) p.widget->setGeometry(r);
  }
}

void CTollgroveDlg::resizeEvent(QResizeEvent* event) {
  ui::Dialog::resizeEvent(event);
  LayOutExtras();
}

bool CTollgroveDlg::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
      if (watched == pane_) LayOutPane();
      // The row views cover the controls they stand in.
      if (watched == point_host_ && point_view_ != nullptr) point_view_->setGeometry(point_host_->rect());
      if (watched == music_host_ && music_view_ != nullptr) music_view_->setGeometry(music_host_->rect());
      break;
    case QEvent::KeyPress:
      if (watched == filter_edit_ && FilterKey(static_cast<QKeyEvent*>(event))) return true;
      break;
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
      // Dropped from the desktop: the window comes up to show it.
      BringUp();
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
  if (point_model_ != nullptr) point_model_->Clear();
  if (music_model_ != nullptr) music_model_->Clear();
  if (shown_name_ != nullptr) shown_name_->SetText(QString());
  if (region_map_ != nullptr) region_map_->SetShown(-1, nullptr, false);
}

void CTollgroveDlg::AdoptSet(Precinct* set) {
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

  delete currentSet;
  currentSet = set;
}

QString CTollgroveDlg::OpenFolder() const {
  if (!open_path_.isEmpty()) return QFileInfo(open_path_).absolutePath();
  return last_folder_;
}

void CTollgroveDlg::OnOpen() {
  // Nothing changes until a file has been chosen: a cancel keeps the set.
  ui::OpenFileRequest request;
  request.filter = QString::fromUtf16(kRegionFilter);
  request.folder = OpenFolder();
  request.selected_filter = open_filter_;
  QString chosen_filter;
  request.chosen_filter = &chosen_filter;
  request.parent = this;
  QString path;
  const bool confirmed = ui::CurrentFileChooser()->ChooseOpenFile(request, &path);
  if (!chosen_filter.isEmpty()) open_filter_ = chosen_filter;
  if (!confirmed) return;
  last_folder_ = QFileInfo(path).absolutePath();
  OpenChosen(path);
}

void CTollgroveDlg::OpenFile(const QString& path) { OpenChosen(QFileInfo(path).absoluteFilePath()); }

void CTollgroveDlg::OpenChosen(const QString& full_path) {
  if (IsPackage(full_path) && QFileInfo(full_path).isFile()) {
    QString entry;
    if (PickPackageEntry(full_path, &entry) != Pick::kChosen) return;
    LoadChosenFile(full_path, entry);
    return;
  }
  LoadChosenFile(full_path, QString());
}

void CTollgroveDlg::OpenPackageEntry(const QString& package, const QString& entry) {
  LoadChosenFile(QFileInfo(package).absoluteFilePath(), entry);
}

void CTollgroveDlg::OpenHandedFile(const QString& path, const QString& entry) {
  if (!is_created()) {
    SetStartupFile(path, entry);
    startup_handed_ = true;
    return;
  }
  if (entry.isEmpty()) {
    OpenFile(path);
  } else {
    OpenPackageEntry(path, entry);
  }
  BringUp();
}

void CTollgroveDlg::BringUp() {
  ShowWindow(ui::kSwRestore);
  raise();
  activateWindow();
}

void CTollgroveDlg::ShowUnreadable(const QString& name, const QString& why) {
  AdoptSet(new (std::nothrow) Precinct());
  open_name_ = name;
  open_partial_ = true;
  SetStatus(why);
  UpdateTitle();
  if (region_map_ != nullptr) region_map_->SetFilterMatch({});
}

CTollgroveDlg::Pick CTollgroveDlg::PickPackageEntry(const QString& package, QString* entry) {
  const QString name = QFileInfo(package).fileName();
  VString narrow = ToNarrowString(Wide(package));
  std::vector<std::string> names;
  LoadDiagnosis why;
  if (!ListRegionEntries(narrow, &names, &why)) {
    open_path_ = package;
    ShowUnreadable(name, QString::fromUtf8(DescribeLoadProblemChinese(why)));
    return Pick::kFailed;
  }
  if (names.empty()) {
    open_path_ = package;
    ShowUnreadable(name, Text(u"资源包中没有区域文件（名称以 .clt 结尾的条目）"));
    return Pick::kFailed;
  }
  QStringList items;
  for (const std::string& n : names) {
    VWString w = ToWideString(n.c_str());
    items << QString::fromUtf16(static_cast<const char16_t*>(w));
  }
  int chosen = 0;
  if (items.size() > 1) {
    const bool picked =
        ui::CurrentFileChooser()->ChooseItem(Text(u"选择区域文件"), name, items, this, &chosen);
    // The user has just answered: a window left minimised would hide the answer.
    BringUp();
    if (!picked) return Pick::kCancelled;
  }
  *entry = items.value(chosen);
  return Pick::kChosen;
}

void CTollgroveDlg::LoadChosenFile(const QString& full_path, const QString& entry) {
  QString name = QFileInfo(full_path).fileName();
  if (!entry.isEmpty()) name += QStringLiteral(": ") + entry;

  // The set is read first; the one shown goes only when the new one is there.
  auto fresh = std::unique_ptr<Precinct>(new (std::nothrow) Precinct());
  if (fresh == nullptr) {
    SetStatus(Text(u"内存不足"));
    return;
  }
  open_path_ = full_path;

  // A path the code page cannot hold comes back with default characters in
  // it; opening that text could reach some other file, so nothing is loaded.
  VString narrow;
  const bool path_held = ToNarrowExact(Wide(full_path), static_cast<size_t>(full_path.size()), &narrow);
  VString narrow_entry;
  const bool entry_held = ToNarrowExact(Wide(entry), static_cast<size_t>(entry.size()), &narrow_entry);
  if (narrow.GetLength() == 0 || !path_held || !entry_held) {
    ShowUnreadable(name, Text(u"无法打开：路径中有代码页 936 不能表示的字符"));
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
  const bool complete = LoadRegionSource(*fresh, source, &why) && why.problem == LoadProblem::kNone;

  AdoptSet(fresh.release());
  // One copy of the names serves the list, the filter and the map.
  region_map_->SetRegions(currentSet);
  const MapShapes& shapes = region_map_->shapes();
  folded_names_.reserve(static_cast<size_t>(shapes.size()));
  for (int i = 0; i < shapes.size(); ++i) folded_names_.push_back(RegionFilter::FoldAscii(shapes.Name(i)));
  ApplyFilter();

  open_name_ = name;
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
  const RegionFilter filter(filter_edit_ != nullptr ? filter_edit_->text() : QString());
  listed_.clear();
  listed_.reserve(static_cast<size_t>(total));
  std::vector<bool> matches;
  if (!filter.empty() && currentSet != nullptr && currentSet->regions.size() == total) {
    matches.assign(static_cast<size_t>(total), false);
    for (int i = 0; i < total; ++i) {
      if (filter.Matches(*currentSet->regions[i], folded_names_[static_cast<size_t>(i)])) {
        listed_.push_back(i);
        matches[static_cast<size_t>(i)] = true;
      }
    }
  } else {
    for (int i = 0; i < total; ++i) listed_.push_back(i);
  }
  // The map dims what the filter leaves out.
  if (region_map_ != nullptr) region_map_->SetFilterMatch(std::move(matches));
  // Refilling moves the selection; the shown region keeps its values.
  const int keep = shown_index_;
  regionListBox.ResetContent();
  regionListBox.SetRedraw(false);
  for (int i : listed_) regionListBox.AddString(region_map_->shapes().Name(i));
  regionListBox.SetRedraw(true);
  if (filter_count_ != nullptr) {
    filter_count_->SetText(total == 0 && filter.empty()
                             ? QString()
                             : QStringLiteral("%1 / %2").arg(listed_.size()).arg(total));
  }
  if (keep >= 0) SelectRow(keep);
}

bool CTollgroveDlg::FilterKey(QKeyEvent* key) {
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // To the first match, and on into the list; never "打开".
      if (!listed_.empty()) {
        ShowRegionAt(listed_.front());
        if (QWidget* list = regionListBox.widget()) list->setFocus(Qt::OtherFocusReason);
      }
      return true;
    case Qt::Key_Escape:
      // A filter is cleared first; only an empty box lets Escape close the window.
      if (filter_edit_->text().isEmpty()) return false;
      filter_edit_->clear();
      return true;
    default:
      return false;
  }
}

void CTollgroveDlg::SetUpViewMode() {
  // The viewer saves nothing: its value boxes show and select, as the
  // region number's box always did, but take no typing.
  for (ui::Edit* e : {&number_edit_, &priority_edit_, &target_instance_edit_, &music_interval_edit_,
                      &loop_type_edit_, &instance_edit_, &domain_edit_, &respawn_x_edit_, &respawn_y_edit_,
                      &respawn_z_edit_}) {
    auto* edit = qobject_cast<QLineEdit*>(e->widget());
    if (edit == nullptr || edit->isReadOnly()) continue;
    edit->setReadOnly(true);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    edit->setPalette(p);
  }
  // Long names are shortened in the middle (their ends tell them apart);
  // the whole name is the row's tool tip.
  if (auto* list = qobject_cast<QAbstractItemView*>(regionListBox.widget())) {
    list->setTextElideMode(Qt::ElideMiddle);
  }
  // The template's list views would hold one item per row; views over
  // models that read the shown region take their places.
  point_host_ = GetDlgItem(IDC_POINT_VIEW);
  music_host_ = GetDlgItem(IDC_MUSIC_VIEW);
  if (point_host_ == nullptr || music_host_ == nullptr) return;
  point_model_ = new RowListModel({Text(u"编号"), Text(u"横向"), Text(u"高度"), Text(u"纵向")});
  music_model_ = new RowListModel({Text(u"编号"), Text(u"背景音乐")});
  point_view_ = MakeRowView(point_host_, point_model_);
  music_view_ = MakeRowView(music_host_, music_model_);
  QHeaderView* h = point_view_->horizontalHeader();
  h->resizeSection(0, IndexColumnWidth(point_view_));
  for (int c = 1; c < 4; ++c) h->resizeSection(c, 100);
  music_view_->horizontalHeader()->resizeSection(0, IndexColumnWidth(music_view_));
  music_view_->horizontalHeader()->resizeSection(1, 350);
}

QTableView* CTollgroveDlg::MakeRowView(QWidget* host, RowListModel* model) {
  // A table, not a tree: a tree view keeps a record of every row it lays
  // out (40 bytes a point), a table only the rows' heights.
  auto* view = new QTableView(host);
  model->setParent(view);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  if (auto* like = qobject_cast<QTreeView*>(host)) {
    view->setFrameShape(like->frameShape());
    view->horizontalHeader()->setHidden(like->isHeaderHidden());
    view->setSelectionMode(like->selectionMode());
    // Nothing of the host shows around the view.
    like->setFrameShape(QFrame::NoFrame);
    like->setHeaderHidden(true);
  }
  // Rows as a list view shows them: whole rows selected, no grid, no row
  // numbers, one line each.
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setShowGrid(false);
  view->setWordWrap(false);
  view->setCornerButtonEnabled(false);
  // Tab goes on to the next control, as from a list view, not along cells.
  view->setTabKeyNavigation(false);
  view->setTextElideMode(Qt::ElideMiddle);
  view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  QHeaderView* rows = view->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  // As high as a tree view's rows: the height of a line of text.
  rows->setMinimumSectionSize(1);
  rows->setDefaultSectionSize(view->fontMetrics().height());
  view->setModel(model);
  QHeaderView* header = view->horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  header->setSectionsClickable(true);
  // A click on a title sorts by that column, a second click the other way;
  // the header turns its indicator on a click before it reports the click.
  connect(header, &QHeaderView::sectionClicked, view, [header, model](int column) {
    header->setSortIndicatorShown(true);
    model->sort(column, header->sortIndicatorOrder());
  });
  view->setGeometry(host->rect());
  // The view takes the host's focus and its place in the tab order.
  view->setFocusPolicy(host->focusPolicy());
  QWidget::setTabOrder(host, view);
  host->setFocusProxy(view);
  return view;
}

void CTollgroveDlg::OnPkProtectClicked() {
  // A click does not change what the region holds.
  const bool on = currentSet != nullptr && shown_index_ >= 0 && shown_index_ < currentSet->regions.size() &&
                  currentSet->regions[shown_index_]->pkProtect;
  pk_protect_check_.SetCheck(on ? 1 : 0);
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
  // The last point shows first, point 0 at the bottom. Nothing is made per
  // row: the model formats a row's texts only when it is drawn, from the
  // region's own points (the rows are cleared before the set goes).
  if (point_model_ == nullptr || music_model_ == nullptr) return;
  const vsdk::vector<Point3>* points = &region->points;
  const int n = points->size();
  point_model_->SetRows(n, [points, n](int row, int column) {
    const int i = n - 1 - row;
    if (i < 0 || i >= n) return QString();
    const Point3& p = (*points)[i];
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
  }, [points, n](int row_a, int row_b, int column) {
    // Rows in the order of the clicked column: the index, or a coordinate.
    const int a = n - 1 - row_a;
    const int b = n - 1 - row_b;
    if (a < 0 || a >= n || b < 0 || b >= n || column <= 0 || column > 3) return a < b;
    const Point3& p = (*points)[a];
    const Point3& q = (*points)[b];
    const float pa = column == 1 ? p.x : column == 2 ? p.y : p.z;
    const float qa = column == 1 ? q.x : column == 2 ? q.y : q.z;
    return FloatBefore(pa, qa);
  });

  auto music = std::make_shared<std::vector<QString>>();
  for (int j = 0; j < region->musicList.GetSize(); ++j) {
    VWString name = ToWideString(*region->musicList[j]);
    music->push_back(QString::fromUtf16(static_cast<const char16_t*>(name)));
  }
  const int m = static_cast<int>(music->size());
  music_model_->SetRows(m, [music, m](int row, int column) {
    const int j = m - 1 - row;
    if (j < 0 || j >= m) return QString();
    return column == 0 ? QString::fromUtf16(FormatInt(j).text) : (*music)[static_cast<size_t>(j)];
  }, [music, m](int row_a, int row_b, int column) {
    const int a = m - 1 - row_a;
    const int b = m - 1 - row_b;
    if (a < 0 || a >= m || b < 0 || b >= m || column != 1) return a < b;
    return (*music)[static_cast<size_t>(a)].compare((*music)[static_cast<size_t>(b)], Qt::CaseInsensitive) < 0;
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
