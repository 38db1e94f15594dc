// The debug-window receiver against arbitrary bytes from a sender: each input
// is written raw into a fresh connection, which is then closed, and the
// receiver must take a record or refuse it without reading past its buffer.
// fuzz-libs: tollgrove_platform
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "sdk/platform/platform.h"

namespace {

const char16_t kTitle[] = u"Velkaris Debug Window";

PlatWindowListener Listener() {
  static PlatWindowListener listener = [] {
    static char dir[] = "/tmp/debugwin_fuzz_XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    setenv("XDG_RUNTIME_DIR", dir, 1);
    PlatWindowListener l = PlatCreateWindowListener(kTitle);
    if (l == PLAT_NO_LISTENER) abort();
    return l;
  }();
  return listener;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PlatWindowListener listener = Listener();
  PlatWindow window = PlatFindWindow(kTitle);
  if (window == PLAT_NO_WINDOW) abort();
  const int fd = static_cast<int>(window);
  // Small inputs fit the socket buffer, so no second thread is needed.
  if (size > 0 && send(fd, data, size < 65536 ? size : 65536, MSG_NOSIGNAL) < 0) abort();
  shutdown(fd, SHUT_WR);
  // The first bytes of the input choose the receiver's buffer size.
  const uint32_t capacity = size > 0 ? data[0] % 64 : 0;
  char* buffer = static_cast<char*>(malloc(capacity == 0 ? 1 : capacity));
  int32_t kind = 0;
  uint32_t got = 0;
  while (PlatReceiveCopyData(listener, 0, &kind, buffer, capacity, &got, 1)) {
    if (got < capacity) std::memset(buffer, 0, got);
  }
  free(buffer);
  PlatCloseWindow(window);
  return 0;
}
