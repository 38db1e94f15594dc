// Debug output and the debug window on POSIX.
//
// The debugger output is standard error. A debug "window" is a Unix-domain
// stream socket named after its title (UTF-8) in $XDG_RUNTIME_DIR, or else in
// the per-user folder /tmp/tollgrove-<uid> (0700, ours). One record on the
// wire: kind (int32 LE), byte count (uint32 LE), the bytes; the receiver
// answers with an int32 LE. Every wait is bounded so that a receiver that
// stops answering cannot hang the sender.
//
// The receiver serves many senders at once: one poll over the listening
// socket and every connection, each connection read without blocking into a
// record reader of its own, so a sender that stalls holds up nobody. Memory
// and descriptors are bounded: at most kMaxSenders connections (more wait in
// the listen backlog, and under that pressure the longest-idle connection
// makes room), at most PLAT_DEBUG_RECORD_KEEP bytes kept per record.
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
#include <new>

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

// Reads exactly size bytes. False on EOF, error or time-out.
bool ReceiveAll(int fd, void* data, size_t size, int64_t deadline) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = recv(fd, p, size, 0);
    if (n > 0) {
      p += n;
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

// Connections served at once; more wait in the listen backlog.
constexpr int kMaxSenders = 128;
// When every place is taken and a sender waits, a connection idle this long
// is closed to make room: a real sender finishes a record in far less.
constexpr int kEvictIdleMs = 1000;
// Bytes read from one connection per pass, so one busy sender cannot starve
// the others.
constexpr size_t kPassBudget = 256 * 1024;

struct Sender {
  int fd = -1;           // -1: a free place
  int64_t active_ms = 0; // when it last sent bytes or was answered
  PlatDebugRecordReader reader;
};

struct Listener {
  int listen_fd = -1;
  dev_t dev = 0;         // identity of our socket file, so Destroy removes only it
  ino_t ino = 0;
  sockaddr_un addr = {};
  int count = 0;         // senders connected
  int next = 0;          // where the fair search for a complete record starts
  int64_t accept_pause_until = 0;  // after running out of descriptors
  Sender senders[kMaxSenders];
};

void CloseSender(Listener* l, Sender* s) {
  close(s->fd);
  s->fd = -1;
  // A record cut short goes with its sender; the place starts afresh.
  s->reader.~PlatDebugRecordReader();
  new (&s->reader) PlatDebugRecordReader();
  --l->count;
}

// Reads what the sender has sent, up to the end of its current record and
// at most kPassBudget bytes. Closes it on end of stream or error.
void ReadSender(Listener* l, Sender* s, int64_t now) {
  unsigned char chunk[16384];
  size_t budget = kPassBudget;
  while (budget > 0 && !s->reader.complete()) {
    size_t want = s->reader.Wanted();
    if (want > sizeof(chunk)) want = sizeof(chunk);
    const ssize_t n = recv(s->fd, chunk, want, 0);
    if (n > 0) {
      s->active_ms = now;
      budget -= static_cast<size_t>(n) < budget ? static_cast<size_t>(n) : budget;
      s->reader.Feed(chunk, static_cast<size_t>(n));
      if (s->reader.failed()) {
        CloseSender(l, s);
        return;
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      CloseSender(l, s);  // gone (a record cut short is lost with it) or broken
      return;
    }
  }
}

// The connected sender idle longest, not counting one whose record waits
// to be taken; null when none.
Sender* LongestIdle(Listener* l) {
  Sender* oldest = nullptr;
  for (Sender& s : l->senders) {
    if (s.fd < 0 || s.reader.complete()) continue;
    if (oldest == nullptr || s.active_ms < oldest->active_ms) oldest = &s;
  }
  return oldest;
}

// Takes waiting connections while there is room; a new one is read at once,
// so a zero time-out still sees what it sent.
void AcceptSenders(Listener* l, int64_t now) {
  while (l->count < kMaxSenders) {
    const int fd = accept4(l->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: the listening socket stays ready, so
      // wait a little instead of spinning on it.
      if (errno != EAGAIN && errno != EWOULDBLOCK) l->accept_pause_until = now + 100;
      return;
    }
    Sender* s = nullptr;
    for (Sender& place : l->senders) {
      if (place.fd < 0) {
        s = &place;
        break;
      }
    }
    s->fd = fd;
    s->active_ms = now;
    ++l->count;
    ReadSender(l, s, now);
  }
}

// Hands over one complete record, the senders taken in turn, and answers it.
bool DeliverRecord(Listener* l, int32_t* kind, void* buffer, uint32_t capacity,
                   uint32_t* size, int32_t answer) {
  for (int i = 0; i < kMaxSenders; ++i) {
    Sender* s = &l->senders[(l->next + i) % kMaxSenders];
    if (s->fd < 0 || !s->reader.complete()) continue;
    l->next = static_cast<int>(s - l->senders + 1) % kMaxSenders;
    const PlatDebugRecordReader& r = s->reader;
    const uint32_t kept = r.kept() < capacity ? r.kept() : capacity;
    if (kept > 0) std::memcpy(buffer, r.text(), kept);
    if (kind != nullptr) *kind = r.kind();
    if (size != nullptr) *size = r.size();
    s->reader.Next();
    s->active_ms = NowMs();
    unsigned char reply[4];
    PutLE32(reply, static_cast<uint32_t>(answer));
    // Four bytes fit a socket's buffer unless the sender sends records
    // without reading the answers; such a sender is dropped.
    ssize_t n;
    do {
      n = send(s->fd, reply, sizeof(reply), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof(reply))) CloseSender(l, s);
    return true;
  }
  return false;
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
  void* raw = malloc(sizeof(Listener));
  if (raw == nullptr) return PLAT_NO_LISTENER;
  Listener* l = new (raw) Listener();
  auto fail = [l] {
    l->~Listener();
    free(l);
    return PLAT_NO_LISTENER;
  };
  if (!WindowAddress(title, true, &l->addr)) return fail();
  // A socket file left by a receiver that died is replaced; a live receiver
  // or a file of another kind is left alone.
  struct stat st;
  if (lstat(l->addr.sun_path, &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail();
    // Live when a connect succeeds (or only finds the backlog full).
    bool live = true;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0) {
      live = connect(fd, reinterpret_cast<const sockaddr*>(&l->addr), sizeof(l->addr)) == 0 ||
             errno == EAGAIN;
      close(fd);
    }
    if (live) return fail();
    unlink(l->addr.sun_path);
  }
  l->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (l->listen_fd < 0) return fail();
  if (bind(l->listen_fd, reinterpret_cast<const sockaddr*>(&l->addr), sizeof(l->addr)) != 0) {
    close(l->listen_fd);
    return fail();
  }
  // A deep backlog: a sender finding it full counts the window as absent.
  if (chmod(l->addr.sun_path, 0600) != 0 || lstat(l->addr.sun_path, &st) != 0 ||
      listen(l->listen_fd, SOMAXCONN) != 0) {
    unlink(l->addr.sun_path);
    close(l->listen_fd);
    return fail();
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
  if (capacity > PLAT_DEBUG_RECORD_KEEP) capacity = PLAT_DEBUG_RECORD_KEEP;
  const int64_t deadline = NowMs() + (timeout_ms < 0 ? 0 : timeout_ms);
  pollfd fds[1 + kMaxSenders];
  Sender* polled[1 + kMaxSenders];
  // At least one pass, so a zero time-out still takes what has arrived.
  for (bool first = true;; first = false) {
    if (DeliverRecord(l, kind, buffer, capacity, size, answer)) return true;
    int wait = Remaining(deadline);
    if (wait == 0 && !first) return false;
    const int64_t now = NowMs();
    nfds_t n = 0;
    // The listening socket while there is room, or room can be made.
    bool take_new = now >= l->accept_pause_until;
    if (take_new && l->count >= kMaxSenders) {
      Sender* oldest = LongestIdle(l);
      const int64_t evictable = oldest != nullptr ? oldest->active_ms + kEvictIdleMs : -1;
      take_new = oldest != nullptr && evictable <= now;
      if (!take_new && oldest != nullptr && evictable - now < wait) {
        wait = static_cast<int>(evictable - now);
      }
    } else if (!take_new && l->accept_pause_until - now < wait) {
      wait = static_cast<int>(l->accept_pause_until - now);
    }
    if (take_new) fds[n++] = {l->listen_fd, POLLIN, 0};
    const nfds_t first_sender = n;
    for (Sender& s : l->senders) {
      // A sender whose record waits to be taken is not read further.
      if (s.fd < 0 || s.reader.complete()) continue;
      polled[n] = &s;
      fds[n++] = {s.fd, POLLIN, 0};
    }
    const int r = poll(fds, n, wait);
    // A signal ends the wait, so a receiver loop can notice a stop request.
    if (r < 0) return false;
    if (r == 0) continue;
    const int64_t woke = NowMs();
    for (nfds_t i = first_sender; i < n; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
        ReadSender(l, polled[i], woke);
      }
    }
    if (take_new && (fds[0].revents & POLLIN) != 0) {
      if (l->count >= kMaxSenders) {
        Sender* oldest = LongestIdle(l);
        if (oldest != nullptr && oldest->active_ms + kEvictIdleMs <= woke) CloseSender(l, oldest);
      }
      AcceptSenders(l, woke);
    }
  }
}

void PlatDestroyWindowListener(PlatWindowListener listener) {
  Listener* l = reinterpret_cast<Listener*>(listener);
  if (l == nullptr) return;
  for (Sender& s : l->senders) {
    if (s.fd >= 0) close(s.fd);
  }
  close(l->listen_fd);
  struct stat st;
  if (lstat(l->addr.sun_path, &st) == 0 && st.st_dev == l->dev && st.st_ino == l->ino) {
    unlink(l->addr.sun_path);
  }
  l->~Listener();
  free(l);
}
