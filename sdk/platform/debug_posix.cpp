// Debug output and the debug window on POSIX.
//
// The debugger output is standard error. A debug "window" is a Unix-domain
// stream socket named after its title (UTF-8) in $XDG_RUNTIME_DIR, or else in
// the per-user folder /tmp/tollgrove-<uid> (0700, ours). One record on the
// wire: kind (int32 LE), byte count (uint32 LE), the bytes; the receiver
// answers with an int32 LE. Every wait is bounded so that a receiver that
// stops answering cannot hang the sender.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sdk/platform/platform.h"
#include "sdk/text/utf16.h"

namespace {

// How long a sender waits for the receiver to take and answer one record.
constexpr int kSendTimeoutMs = 5000;

// ---- where windows live -----------------------------------------------------

// The folder holding the window sockets: $XDG_RUNTIME_DIR when it is an
// absolute directory, else /tmp/tollgrove-<uid>, accepted only when it is a
// real directory owned by us and closed to others. Only a receiver (create)
// makes the folder; a sender that finds none finds no window.
bool WindowDirectory(bool create, char* out, size_t capacity) {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg != nullptr && xdg[0] == '/' && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) {
    int n = snprintf(out, capacity, "%s", xdg);
    return n > 0 && static_cast<size_t>(n) < capacity;
  }
  const uid_t uid = geteuid();
  int n = snprintf(out, capacity, "/tmp/tollgrove-%u", static_cast<unsigned>(uid));
  if (n <= 0 || static_cast<size_t>(n) >= capacity) return false;
  if (create && mkdir(out, 0700) != 0 && errno != EEXIST) return false;
  if (lstat(out, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) return false;
  if ((st.st_mode & 077) != 0 && (!create || chmod(out, 0700) != 0)) return false;
  return true;
}

// The socket address of the window titled title. The title must make one
// file name: not empty, not "." or "..", no '/'.
bool WindowAddress(const char16_t* title, bool create, sockaddr_un* addr) {
  if (title == nullptr || title[0] == 0) return false;
  char name[sizeof(addr->sun_path)];
  if (!vtext::Utf16ToUtf8(title, name, sizeof(name))) return false;
  if (std::strchr(name, '/') != nullptr || std::strcmp(name, ".") == 0 ||
      std::strcmp(name, "..") == 0) {
    return false;
  }
  char dir[sizeof(addr->sun_path)];
  if (!WindowDirectory(create, dir, sizeof(dir))) return false;
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  int n = snprintf(addr->sun_path, sizeof(addr->sun_path), "%s/%s", dir, name);
  return n > 0 && static_cast<size_t>(n) < sizeof(addr->sun_path);
}

// ---- bounded I/O ------------------------------------------------------------

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int Remaining(int64_t deadline) {
  int64_t left = deadline - NowMs();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits until fd is ready for events or the deadline passes. EINTR retries.
bool WaitFor(int fd, short events, int64_t deadline) {
  for (;;) {
    pollfd p = {fd, events, 0};
    int r = poll(&p, 1, Remaining(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool SendAll(int fd, const void* data, size_t size, int64_t deadline) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Reads exactly size bytes; data null discards them. False on EOF, error or time-out.
bool ReceiveAll(int fd, void* data, size_t size, int64_t deadline) {
  char scratch[4096];
  char* p = static_cast<char*>(data);
  while (size > 0) {
    char* into = p != nullptr ? p : scratch;
    size_t want = p != nullptr ? size : (size < sizeof(scratch) ? size : sizeof(scratch));
    ssize_t n = recv(fd, into, want, 0);
    if (n > 0) {
      if (p != nullptr) p += n;
      size -= static_cast<size_t>(n);
    } else if (n == 0) {
      return false;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd, POLLIN, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

void PutLE32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t GetLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// ---- receiver state -----------------------------------------------------------

struct Listener {
  int listen_fd;
  int conn_fd;       // the sender being served, or -1
  dev_t dev;         // identity of our socket file, so Destroy removes only it
  ino_t ino;
  sockaddr_un addr;
};

// Reads one record from conn and answers it. False when the sender went away
// or stalled; the connection is then done.
bool ServeRecord(int conn, int64_t deadline, int32_t* kind, void* buffer,
                 uint32_t capacity, uint32_t* size, int32_t answer) {
  unsigned char header[8];
  if (!ReceiveAll(conn, header, sizeof(header), deadline)) return false;
  const uint32_t count = GetLE32(header + 4);
  const uint32_t kept = count < capacity ? count : capacity;
  if (kept > 0 && !ReceiveAll(conn, buffer, kept, deadline)) return false;
  if (count > kept && !ReceiveAll(conn, nullptr, count - kept, deadline)) return false;
  unsigned char reply[4];
  PutLE32(reply, static_cast<uint32_t>(answer));
  if (!SendAll(conn, reply, sizeof(reply), deadline)) return false;
  if (kind != nullptr) *kind = static_cast<int32_t>(GetLE32(header));
  if (size != nullptr) *size = count;
  return true;
}

}  // namespace

// ---- debug output ---------------------------------------------------------------

void PlatOutputDebugString(const char* text) {
  if (text == nullptr) return;
  const char* p = text;
  size_t left = std::strlen(text);
  // One write in practice; the loop only finishes a write cut short.
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// ---- sender ---------------------------------------------------------------------

PlatWindow PlatFindWindow(const char16_t* title) {
  sockaddr_un addr;
  if (!WindowAddress(title, false, &addr)) return PLAT_NO_WINDOW;
  // Non-blocking, so a receiver with a full backlog counts as absent instead
  // of blocking the caller.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return PLAT_NO_WINDOW;
  int r;
  do {
    r = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    close(fd);
    return PLAT_NO_WINDOW;
  }
  return fd;
}

bool PlatSendCopyData(PlatWindow window, int32_t kind, const void* data,
                      uint32_t size, int32_t* answer) {
  if (window == PLAT_NO_WINDOW || window < 0) return false;
  if (data == nullptr && size != 0) return false;
  const int fd = static_cast<int>(window);
  const int64_t deadline = NowMs() + kSendTimeoutMs;
  unsigned char header[8];
  PutLE32(header, static_cast<uint32_t>(kind));
  PutLE32(header + 4, size);
  if (!SendAll(fd, header, sizeof(header), deadline)) return false;
  if (size > 0 && !SendAll(fd, data, size, deadline)) return false;
  unsigned char reply[4];
  if (!ReceiveAll(fd, reply, sizeof(reply), deadline)) return false;
  if (answer != nullptr) *answer = static_cast<int32_t>(GetLE32(reply));
  return true;
}

void PlatCloseWindow(PlatWindow window) {
  if (window != PLAT_NO_WINDOW && window >= 0) close(static_cast<int>(window));
}

// ---- receiver -------------------------------------------------------------------

PlatWindowListener PlatCreateWindowListener(const char16_t* title) {
  Listener* l = static_cast<Listener*>(malloc(sizeof(Listener)));
  if (l == nullptr) return 0;
  l->conn_fd = -1;
  if (!WindowAddress(title, true, &l->addr)) {
    free(l);
    return 0;
  }
  // A socket file left by a receiver that died is replaced; a live receiver
  // or a file of another kind is left alone.
  struct stat st;
  if (lstat(l->addr.sun_path, &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      free(l);
      return 0;
    }
    // Live when a connect succeeds (or only finds the backlog full).
    bool live = true;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0) {
      live = connect(fd, reinterpret_cast<const sockaddr*>(&l->addr), sizeof(l->addr)) == 0 ||
             errno == EAGAIN;
      close(fd);
    }
    if (live) {
      free(l);
      return 0;
    }
    unlink(l->addr.sun_path);
  }
  l->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (l->listen_fd < 0) {
    free(l);
    return 0;
  }
  if (bind(l->listen_fd, reinterpret_cast<const sockaddr*>(&l->addr), sizeof(l->addr)) != 0) {
    close(l->listen_fd);
    free(l);
    return 0;
  }
  if (chmod(l->addr.sun_path, 0600) != 0 || lstat(l->addr.sun_path, &st) != 0 ||
      listen(l->listen_fd, 16) != 0) {
    unlink(l->addr.sun_path);
    close(l->listen_fd);
    free(l);
    return 0;
  }
  l->dev = st.st_dev;
  l->ino = st.st_ino;
  return reinterpret_cast<PlatWindowListener>(l);
}

bool PlatReceiveCopyData(PlatWindowListener listener, int timeout_ms,
                         int32_t* kind, void* buffer, uint32_t capacity,
                         uint32_t* size, int32_t answer) {
  Listener* l = reinterpret_cast<Listener*>(listener);
  if (l == nullptr || (buffer == nullptr && capacity != 0)) return false;
  const int64_t deadline = NowMs() + (timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    pollfd p[2] = {{l->listen_fd, POLLIN, 0}, {l->conn_fd, POLLIN, 0}};
    const nfds_t count = l->conn_fd >= 0 ? 2 : 1;
    int r = poll(p, count, Remaining(deadline));
    if (r == 0) return false;
    // A signal ends the wait, so a receiver loop can notice a stop request.
    if (r < 0) return false;
    if (count == 2 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (ServeRecord(l->conn_fd, deadline, kind, buffer, capacity, size, answer)) {
        return true;
      }
      close(l->conn_fd);
      l->conn_fd = -1;
      continue;
    }
    if ((p[0].revents & POLLIN) != 0) {
      int fd = accept4(l->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        // One sender at a time; a new one replaces an idle one.
        if (l->conn_fd >= 0) close(l->conn_fd);
        l->conn_fd = fd;
      }
    }
    if (Remaining(deadline) == 0 && l->conn_fd < 0) return false;
  }
}

void PlatDestroyWindowListener(PlatWindowListener listener) {
  Listener* l = reinterpret_cast<Listener*>(listener);
  if (l == nullptr) return;
  if (l->conn_fd >= 0) close(l->conn_fd);
  close(l->listen_fd);
  struct stat st;
  if (lstat(l->addr.sun_path, &st) == 0 && st.st_dev == l->dev && st.st_ino == l->ino) {
    unlink(l->addr.sun_path);
  }
  free(l);
}
