// ViewerHandOff: the files the desktop opens go to the one viewer of a user
// on a display. The first viewer window listens on a local socket in the
// user's runtime folder ($XDG_RUNTIME_DIR, which only the user may enter);
// a viewer started from the desktop with a file hands the file over
// (app/handoff_message.h) and ends, and the running viewer opens it and
// comes up. A viewer started from a shell, or one that finds no runtime
// folder or no viewer listening, shows its own window as before.
//
// Owns its server and the connections it reads. Not copyable.
#ifndef TOLLGROVE_APP_VIEWER_HANDOFF_H_
#define TOLLGROVE_APP_VIEWER_HANDOFF_H_

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

class ViewerHandOff : public QObject {
 public:
  // Called with each file handed over (and its package entry, or empty).
  using FileHandler = std::function<void(const QString& path, const QString& entry)>;

  explicit ViewerHandOff(QObject* parent = nullptr);
  ~ViewerHandOff() override;
  ViewerHandOff(const ViewerHandOff&) = delete;
  ViewerHandOff& operator=(const ViewerHandOff&) = delete;

  // The socket of this user and display, or empty when there is no runtime
  // folder open to the user alone, or no display.
  static QString SocketPath();
  // True when the desktop started this process: its launcher left a start-up
  // token (DESKTOP_STARTUP_ID on X11, XDG_ACTIVATION_TOKEN on Wayland).
  static bool StartedFromDesktop();
  // Hands `path` (made absolute) and `entry` to the viewer listening on
  // `socket`; true when it took them, within `wait_ms` milliseconds.
  static bool HandTo(const QString& socket, const QString& path, const QString& entry, int wait_ms);

  // Listens on `socket` and gives each file handed over to `on_file`, from
  // the event loop. False when another viewer listens there already or the
  // socket cannot be made.
  bool Listen(const QString& socket, FileHandler on_file);
  bool listening() const;

 private:
  void Accept();

  QLocalServer* server_ = nullptr;
  FileHandler on_file_;
};

#endif  // TOLLGROVE_APP_VIEWER_HANDOFF_H_
