/*
 * Passes a file from a newly started viewer to one already running, over a local socket.
 * SocketPath names the socket, or gives an empty name that makes both HandTo and Listen return
 * false. HandTo sends one encoded message and blocks until a one-byte answer comes; on the other
 * side Listen claims the name, and Accept gathers bytes until the message is whole, answers, and
 * leaves the handler to the event loop, which must be running.
 */
#include "app/viewer_handoff.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <memory>
#include <string>

#include "app/handoff_message.h"

namespace {

// How long a running viewer waits for the rest of a message.
constexpr int kReadLimitMs = 2000;

// `text` with only letters, digits, '.', '-' and '_' kept, the rest '_'.
QString SafeName(const QString& text) {
  QString out;
  for (QChar c : text) {
    const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                       (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                       (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                       c == QLatin1Char('-') || c == QLatin1Char('_');
    // A DISPLAY of ":0" gives "_0". A '/' is replaced too, so the result stays one file name
    // inside the runtime folder.
    out += plain ? c : QLatin1Char('_');
  }
  return out;
}

}  // namespace

ViewerHandOff::ViewerHandOff(QObject* parent) : QObject(parent) {}

ViewerHandOff::~ViewerHandOff() = default;

QString ViewerHandOff::SocketPath() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
  if (runtime.isEmpty() || display.isEmpty()) return QString();
  // The folder must be the user's alone: a socket anyone may reach would
  // let another user hand this viewer files.
  const QFileInfo folder(runtime);
  const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  // isDir follows links, so a link is refused by its own check. Mode 0700 passes; 0750 does not.
  if (!folder.isDir() || folder.isSymLink() || (folder.permissions() & others) != 0) return QString();
  return QDir(runtime).filePath(QStringLiteral("tollgrove-viewer-") + SafeName(display));
}

bool ViewerHandOff::StartedFromDesktop() {
  return !qEnvironmentVariableIsEmpty("DESKTOP_STARTUP_ID") ||
         !qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN");
}

bool ViewerHandOff::HandTo(const QString& socket, const QString& path, const QString& entry, int wait_ms) {
  if (socket.isEmpty()) return false;
  // Made absolute here, as the running viewer may have another working directory.
  const std::string message = EncodeHandOff(QFileInfo(path).absoluteFilePath().toStdString(), entry.toStdString());
  if (message.empty()) return false;
  QLocalSocket peer;
  peer.connectToServer(socket);
  if (!peer.waitForConnected(wait_ms)) return false;
  peer.write(message.data(), static_cast<qint64>(message.size()));
  if (!peer.waitForBytesWritten(wait_ms)) return false;
  // The answer may already be buffered after the write; waiting for more bytes then would only
  // time out.
  while (peer.bytesAvailable() < 1) {
    if (!peer.waitForReadyRead(wait_ms)) return false;
  }
  char answer = 0;
  return peer.read(&answer, 1) == 1 && answer == kHandOffTaken;
}

bool ViewerHandOff::Listen(const QString& socket, FileHandler on_file) {
  if (socket.isEmpty() || server_ != nullptr) return false;
  {
    // A viewer that answers owns the name; a socket nobody answers on is
    // what an ended viewer left, and goes.
    QLocalSocket probe;
    probe.connectToServer(socket);
    if (probe.waitForConnected(200)) return false;
  }
  // Only after the probe: removing the name of a live viewer would cut it off from new senders.
  QLocalServer::removeServer(socket);
  auto server = std::make_unique<QLocalServer>(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // On failure the unique_ptr deletes the server and `server_` stays null, so Listen can be called
  // again.
  if (!server->listen(socket)) return false;
  server_ = server.release();
  on_file_ = std::move(on_file);
  connect(server_, &QLocalServer::newConnection, this, &ViewerHandOff::Accept);
  return true;
}

bool ViewerHandOff::listening() const { return server_ != nullptr && server_->isListening(); }

void ViewerHandOff::Accept() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    // Kept across readyRead calls, since a message may come in pieces and is parsed from its start
    // each time.
    auto received = std::make_shared<std::string>();
    auto* limit = new QTimer(peer);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, peer, &QLocalSocket::abort);
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer, received] {
      const QByteArray bytes = peer->readAll();
      received->append(bytes.constData(), static_cast<size_t>(bytes.size()));
      std::string path, entry;
      switch (ParseHandOff(*received, &path, &entry)) {
        case HandOffRead::kNeedMore:
          return;
        case HandOffRead::kInvalid:
          peer->abort();
          return;
        case HandOffRead::kDone:
          break;
      }
      peer->write(&kHandOffTaken, 1);
      peer->flush();
      peer->disconnectFromServer();
      // Opened from the loop, not inside the socket's signal: opening may
      // ask which entry of a package to show.
      const QString p = QString::fromStdString(path);
      const QString e = QString::fromStdString(entry);
      // With `this` as context, the call is dropped if the object is gone by then.
      QTimer::singleShot(0, this, [this, p, e] {
        if (on_file_) on_file_(p, e);
      });
    });
    // Started once and not restarted by new bytes, so the limit covers the whole message.
    limit->start(kReadLimitMs);
  }
}
