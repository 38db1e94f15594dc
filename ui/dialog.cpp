#include "ui/dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QWindow>
#include <new>

#include "ui/data_exchange.h"
#include "ui/dialog_font.h"
#include "ui/list_box_widget.h"
#include "ui/resources.h"
#include "ui/system_menu.h"
#include "ui/text_line.h"

namespace ui {

namespace {

// Restored-window commands of the system menu.
constexpr int kScMinimize = 0xF020;
constexpr int kScRestore = 0xF120;

// Size of a static icon: the system's icon size, whatever the template says.
constexpr int kIconSize = 32;

QString FromWide(const char16_t* text) {
  return text != nullptr ? QString::fromUtf16(text) : QString();
}

// A label's text with '&' access-key marks removed ("&&" shows one '&').
QString StripPrefix(const QString& text) {
  // "&File" becomes "File" and "A && B" becomes "A & B"; a single '&' at the very end is dropped.
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
        out += QLatin1Char('&');
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// Records the template id and builds nothing: GetDlgItem finds no control until Create has run.
Dialog::Dialog(int templateId, QWidget* parent) : QDialog(parent), template_id_(templateId) {}

// The system menu is made without a Qt parent, so it is deleted here; the controls are children of
// the dialog and go with it.
Dialog::~Dialog() { delete system_menu_; }

// A second call after success returns true without building again. False means that the template
// was not found, or that the system menu or a control could not be made.
bool Dialog::Create() {
  if (created_) return true;
  template_ = FindDialogTemplate(template_id_);
  if (template_ == nullptr) return false;
  const DialogTemplate& t = *template_;

  // Window kind and title-bar buttons from the styles.
  Qt::WindowFlags flags = (t.ex_style & kDsExAppWindow) != 0 || parentWidget() == nullptr
                              ? Qt::Window
                              : Qt::Dialog;
  // Without this hint Qt adds its default title-bar buttons; with it the window gets those
  // requested below.
  flags |= Qt::CustomizeWindowHint;
  if (t.style & kDsCaption) flags |= Qt::WindowTitleHint;
  if (t.style & kDsSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (t.style & kDsMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  if (t.style & kDsMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
  setWindowFlags(flags);
  setWindowTitle(FromWide(t.caption));
  setSizeGripEnabled(false);

  QFont font = (t.style & kDsSetFont) != 0 ? MakeDialogFont(t.font_name, t.point_size)
                                           : MakeDialogFont(nullptr, 9);
  setFont(font);
  // The units derive from the font just chosen, so they must be set before the client size and the
  // control positions are converted to pixels.
  units_ = DialogUnits::FromFont(font);

  QSize client(units_.ToPixelsX(t.cx), units_.ToPixelsY(t.cy));
  if (t.style & kDsThickFrame) {
    resize(client);
  } else {
    setFixedSize(client);
  }

  // Made before OnInitDialog runs, so an override can already reach it through GetSystemMenu.
  if (t.style & kDsSysMenu) {
    system_menu_ = new (std::nothrow) SystemMenu();
    if (system_menu_ == nullptr) return false;
  }

  for (int i = 0; i < t.control_count; ++i) {
    const ControlTemplate& c = t.controls[i];
    QWidget* w = CreateControl(c);
    if (w == nullptr) return false;
    if (c.kind == ControlKind::kDefPushButton) default_id_ = c.id;
    // Controls with kIdStatic are shown but cannot be looked up. When two controls share an id,
    // the first in the template keeps it and GetDlgItem returns that one.
    if (c.id != kIdStatic && !controls_.contains(c.id)) controls_.insert(c.id, w);
  }
  // Set before OnInitDialog, so a call to Create from inside it returns at once instead of
  // building the controls twice.
  created_ = true;

  // An override returns false when it has placed the focus itself; the search for the first
  // visible, enabled tab stop is then skipped.
  if (OnInitDialog()) {
    // The first tab stop takes the focus, as the dialog manager does.
    for (int i = 0; i < t.control_count; ++i) {
      const ControlTemplate& c = t.controls[i];
      if ((c.style & kTabStop) == 0 || (c.style & kVisible) == 0) continue;
      QWidget* w = GetDlgItem(c.id);
      if (w != nullptr && w->isEnabled()) {
        w->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }
  return true;
}

// Makes one child widget and connects its signals to SendCommand, then applies position, focus
// policy and visibility common to the kinds. Returns null when allocation fails or the kind has no
// case, which makes Create fail.
QWidget* Dialog::CreateControl(const ControlTemplate& c) {
  QWidget* w = nullptr;
  const QString text = FromWide(c.text);
  // The lambdas below capture this copy by value, so they do not depend on the template reference
  // after the call returns.
  const int id = c.id;
  switch (c.kind) {
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton: {
      QPushButton* b = new (std::nothrow) QPushButton(text, this);
      if (b == nullptr) return nullptr;
      // Enter is routed by the dialog itself (default button or focused button).
      b->setAutoDefault(false);
      // Gives the button its default look; the id that Enter triggers is kept separately in
      // default_id_.
      b->setDefault(c.kind == ControlKind::kDefPushButton);
      connect(b, &QPushButton::clicked, this, [this, id] { SendCommand(id, Notification::kClicked); });
      w = b;
      break;
    }
    case ControlKind::kListBox: {
      ListBoxWidget* l = new (std::nothrow) ListBoxWidget((c.style & kSort) != 0, this);
      if (l == nullptr) return nullptr;
      l->setVerticalScrollBarPolicy((c.style & kVScroll) != 0 ? Qt::ScrollBarAsNeeded
                                                              : Qt::ScrollBarAlwaysOff);
      l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      if ((c.style & kBorder) == 0) l->setFrameShape(QFrame::NoFrame);
      // Without kNotify neither signal is connected, so the list box sends the dialog no commands.
      if (c.style & kNotify) {
        l->on_double_click = [this, id] { SendCommand(id, Notification::kDoubleClicked); };
        // The selection, not the current row: a click moves the current row
        // before it selects, so the selection is what the handler reads.
        connect(l->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this, id](const QItemSelection&, const QItemSelection&) {
                  SendCommand(id, Notification::kSelChange);
                });
      }
      w = l;
      break;
    }
    case ControlKind::kGroupBox: {
      QGroupBox* g = new (std::nothrow) QGroupBox(StripPrefix(text), this);
      if (g == nullptr) return nullptr;
      g->setFocusPolicy(Qt::NoFocus);
      // The frame sits behind the controls it surrounds.
      g->setAttribute(Qt::WA_TransparentForMouseEvents);
      w = g;
      break;
    }
    case ControlKind::kLabel: {
      QLabel* l = new (std::nothrow)
          QLabel((c.style & kNoPrefix) != 0 ? text : StripPrefix(text), this);
      if (l == nullptr) return nullptr;
      // Keeps Qt from guessing rich text, so a label containing markup characters shows them as
      // written.
      l->setTextFormat(Qt::PlainText);
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      l->setWordWrap(true);
      l->setFocusPolicy(Qt::NoFocus);
      w = l;
      break;
    }
    case ControlKind::kIcon: {
      QLabel* l = new (std::nothrow) QLabel(this);
      if (l == nullptr) return nullptr;
      l->setPixmap(LoadIcon(c.resource_id).pixmap(kIconSize, kIconSize));
      l->setFocusPolicy(Qt::NoFocus);
      w = l;
      break;
    }
    case ControlKind::kEdit: {
      QLineEdit* e = new (std::nothrow) QLineEdit(text, this);
      if (e == nullptr) return nullptr;
      e->setFrame((c.style & kBorder) != 0);
      if (c.style & kReadOnly) {
        e->setReadOnly(true);
        // Read-only edit boxes show the window colour, as on Windows.
        QPalette p = e->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Window));
        e->setPalette(p);
      }
      // textEdited fires for the user's typing but not for setText, so UpdateData(false) does not
      // trigger kEditChange handlers.
      connect(e, &QLineEdit::textEdited, this,
              [this, id](const QString&) { SendCommand(id, Notification::kEditChange); });
      w = e;
      break;
    }
    case ControlKind::kAutoCheckBox: {
      QCheckBox* b = new (std::nothrow) QCheckBox(text, this);
      if (b == nullptr) return nullptr;
      // clicked is not emitted by setChecked, so filling the box through UpdateData sends no
      // command.
      connect(b, &QCheckBox::clicked, this, [this, id] { SendCommand(id, Notification::kClicked); });
      w = b;
      break;
    }
    case ControlKind::kListView: {
      QTreeWidget* v = new (std::nothrow) QTreeWidget(this);
      if (v == nullptr) return nullptr;
      v->setRootIsDecorated(false);
      v->setItemsExpandable(false);
      // Lets the view measure one row instead of every row, which matters for the very long lists
      // that ListView::SetItems allows.
      v->setUniformRowHeights(true);
      v->setAllColumnsShowFocus(true);
      v->setSelectionMode(QAbstractItemView::ExtendedSelection);
      // Qt's one column stays here with an empty title; ListView counts it as none until the first
      // InsertColumn takes it over.
      v->setColumnCount(1);
      v->setHeaderLabels(QStringList{QString()});
      v->header()->setStretchLastSection(false);
      v->header()->setSectionsMovable(false);
      v->setHeaderHidden((c.style & kReportView) == 0);
      if ((c.style & kBorder) == 0) v->setFrameShape(QFrame::NoFrame);
      w = v;
      break;
    }
  }
  if (w == nullptr) return nullptr;

  w->setGeometry(units_.ToPixels(c.x, c.y, c.cx, c.cy));
  if (c.kind == ControlKind::kIcon) {
    w->resize(kIconSize, kIconSize);
  }
  if (c.kind != ControlKind::kLabel && c.kind != ControlKind::kGroupBox &&
      c.kind != ControlKind::kIcon) {
    // Without a tab stop a control still takes the focus when clicked.
    w->setFocusPolicy((c.style & kTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
  }
  // An explicit hide is remembered by Qt, so the control stays hidden when the dialog itself is
  // shown.
  if ((c.style & kVisible) == 0) w->setVisible(false);
  return w;
}

int Dialog::DoModal() {
  if (!Create()) return -1;
  result_ = -1;
  if (template_->ex_style & kDsExAppWindow) {
    // An application window is the program's own window, not a dialog over
    // one: QDialog::exec() would make it application-modal, which X11 window
    // managers read as _NET_WM_STATE_MODAL. It runs its own loop instead,
    // blocking no other window, until EndDialog.
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    if (isVisible()) loop.exec(QEventLoop::DialogExec);
    return result_;
  }
  setModal(true);
  exec();
  return result_;
}

// While ending_ is set, closeEvent accepts a close event at once instead of turning it into
// another Cancel. The result is stored first, so it is in place when done() ends the modal loop.
void Dialog::EndDialog(int result) {
  result_ = result;
  ending_ = true;
  done(result);
  ending_ = false;
}

QWidget* Dialog::GetDlgItem(int id) const { return controls_.value(id, nullptr); }

// Values already moved when a later binding fails are not rolled back, so after false the members
// may be partly updated.
bool Dialog::UpdateData(bool saving) {
  DataExchange dx(this, saving);
  DoDataExchange(&dx);
  return dx.ok();
}

void Dialog::ShowWindow(int command) {
  switch (command) {
    case kSwHide:
      hide();
      break;
    case kSwMinimize:
      if (!isVisible() && !testAttribute(Qt::WA_Moved)) {
        // Placed first, centred as the dialog would place itself when shown:
        // placing a window whose state is already set makes X11 map it
        // normal instead of iconic.
        if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
      }
      // Before the first show this only marks the state; showing keeps it,
      // so the window starts iconified.
      setWindowState((windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized);
      if (isVisible()) showMinimized();
      break;
    case kSwRestore:
    case kSwShowNormal:
    default:
      // Clears the minimized and maximized bits and keeps other state. A visible window needs no
      // further call for kSwShowNormal, while kSwRestore calls showNormal in either case.
      setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
      if (!isVisible() || command == kSwRestore) showNormal();
      break;
  }
}

bool Dialog::IsIconic() const { return (windowState() & Qt::WindowMinimized) != 0; }

SystemMenu* Dialog::GetSystemMenu() { return system_menu_; }

void Dialog::SetIcon(const QIcon& icon, bool big) {
  if (big) {
    big_icon_ = icon;
  } else {
    small_icon_ = icon;
  }
  // One icon serves title bar and task bar; the big one wins.
  setWindowIcon(!big_icon_.isNull() ? big_icon_ : small_icon_);
}

QIcon Dialog::GetIcon(bool big) const { return big ? big_icon_ : small_icon_; }

// The first entry matching both id and code runs and ends the search, so an entry for kIdOk
// replaces OnOK altogether. Notifications other than clicks are dropped when no entry matches.
void Dialog::SendCommand(int id, Notification code) {
  for (const CommandEntry& e : GetCommandTable()) {
    if (e.id == id && e.code == code) {
      e.handler(this);
      return;
    }
  }
  if (code != Notification::kClicked) return;
  if (id == kIdOk) {
    OnOK();
  } else if (id == kIdCancel) {
    OnCancel();
  }
}

// The caller deletes the returned menu, as ShowSystemMenuAt does; null means that the dialog has
// no system menu.
QMenu* Dialog::BuildSystemMenu() {
  return system_menu_ != nullptr ? system_menu_->BuildMenu(this) : nullptr;
}

// Sends QDialog's own rejection through the command table, so a Cancel handler there decides.
// OnCancel ends with done(), not reject(), so this does not call itself again.
void Dialog::reject() { SendCommand(kIdCancel, Notification::kClicked); }

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::DoDataExchange(DataExchange*) {}

std::span<const CommandEntry> Dialog::GetCommandTable() const { return {}; }

void Dialog::OnSysCommand(int id) {
  // The low four bits are masked off before comparing: 0xF123 & 0xFFF0 is 0xF120, which is
  // Restore.
  switch (id & 0xFFF0) {
    case kScClose:
      // The close command becomes Cancel, as the dialog manager does.
      SendCommand(kIdCancel, Notification::kClicked);
      break;
    case kScMove:
      // The native window handle is null until the window has been created, and then the move
      // request is ignored.
      if (windowHandle() != nullptr) windowHandle()->startSystemMove();
      break;
    case kScMinimize:
      ShowWindow(kSwMinimize);
      break;
    case kScRestore:
      ShowWindow(kSwRestore);
      break;
    default:
      break;
  }
}

// When a binding fails, for instance on a bad number, the dialog stays open; OnCancel skips the
// exchange and leaves the members as they are.
void Dialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(kIdOk);
}

void Dialog::OnCancel() { EndDialog(kIdCancel); }

void Dialog::keyPressEvent(QKeyEvent* event) {
  // Enter on the numeric keypad carries KeypadModifier; removing it lets that key pass the
  // NoModifier test below.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (mods == Qt::NoModifier) {
        // A focused push button answers Enter; otherwise the default button.
        int id = default_id_;
        QWidget* focus = focusWidget();
        if (qobject_cast<QPushButton*>(focus) != nullptr) {
          // The reverse lookup yields kIdStatic for a button that is not registered, and Enter
          // then goes to the default button.
          int focusedId = controls_.key(focus, kIdStatic);
          if (focusedId != kIdStatic) id = focusedId;
        }
        event->accept();
        SendCommand(id, Notification::kClicked);
        return;
      }
      break;
    case Qt::Key_Escape:
      if (mods == Qt::NoModifier) {
        event->accept();
        SendCommand(kIdCancel, Notification::kClicked);
        return;
      }
      break;
    case Qt::Key_Space:
      if (mods == Qt::AltModifier && system_menu_ != nullptr) {
        event->accept();
        ShowSystemMenuAt(mapToGlobal(QPoint(0, 0)));
        return;
      }
      break;
    default:
      break;
  }
  // Calls QWidget's handler and skips QDialog's, whose own Enter and Escape handling would compete
  // with the routing above.
  QWidget::keyPressEvent(event);
}

void Dialog::contextMenuEvent(QContextMenuEvent* event) {
  if (system_menu_ == nullptr) {
    event->ignore();
    return;
  }
  if (event->reason() == QContextMenuEvent::Mouse) {
    // Only the dialog's background: the dialog itself, a label, a frame, a
    // drawn text line, or a part that holds controls and says it is
    // background (property "uiBackground").
    QWidget* child = childAt(event->pos());
    if (child != nullptr && qobject_cast<QLabel*>(child) == nullptr &&
        qobject_cast<QGroupBox*>(child) == nullptr && qobject_cast<TextLine*>(child) == nullptr &&
        !child->property("uiBackground").toBool()) {
      event->ignore();
      return;
    }
  }
  event->accept();
  QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                          : mapToGlobal(QPoint(0, 0));
  ShowSystemMenuAt(at);
}

void Dialog::ShowSystemMenuAt(const QPoint& globalPos) {
  QMenu* menu = BuildSystemMenu();
  if (menu == nullptr) return;
  QAction* chosen = menu->exec(globalPos);
  // The chosen action belongs to the menu, so its id is read before the menu is deleted; 0 stands
  // for a dismissed menu. The command runs last because it may end the dialog.
  int id = chosen != nullptr ? chosen->data().toInt() : 0;
  delete menu;
  if (id != 0) OnSysCommand(id);
}

// Cancel may be handled by a table entry that keeps the dialog open, so visibility is tested
// afterwards: still visible means that the close is refused. A dialog that is ending or already
// hidden accepts at once.
void Dialog::closeEvent(QCloseEvent* event) {
  if (ending_ || !isVisible()) {
    event->accept();
    return;
  }
  // The window's close button is the system menu's Close.
  OnSysCommand(kScClose);
  if (isVisible()) {
    event->ignore();
  } else {
    event->accept();
  }
}

}  // namespace ui
