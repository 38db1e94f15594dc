// Test-only helpers for the window listener and sender: a private
// XDG_RUNTIME_DIR for the window sockets, receiving one record, and the socket
// file a dead receiver leaves behind. Included by tests only; the folder's
// library never sees it.
#ifndef TOLLGROVE_SDK_PLATFORM_TESTING_WINDOW_TEST_UTIL_H_
#define TOLLGROVE_SDK_PLATFORM_TESTING_WINDOW_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#endif

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "sdk/platform/platform.h"
#include "sdk/testing/environment.h"
#include "sdk/testing/temp_dir.h"

namespace tollgrove_testing {

// A fixture whose tests run with XDG_RUNTIME_DIR pointing at a fresh temporary
// folder (named after prefix), so window sockets never meet a real receiver.
// The previous value is restored and the folder removed after each test.
class RuntimeDirTest : public testing::Test {
 protected:
  explicit RuntimeDirTest(const char* prefix) : prefix_(prefix) {}

  void SetUp() override {
    const char* old = getenv("XDG_RUNTIME_DIR");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    temp_ = std::make_unique<tgtest::TempDir>(prefix_);
    ASSERT_FALSE(temp_->path().empty());
    dir_ = temp_->path();
    tgtest::SetEnv("XDG_RUNTIME_DIR", dir_);
  }
  void TearDown() override {
    // SetUp stopped (or was skipped) before changing anything.
    if (dir_.empty()) return;
    if (had_old_) {
      tgtest::SetEnv("XDG_RUNTIME_DIR", old_);
    } else {
      tgtest::UnsetEnv("XDG_RUNTIME_DIR");
    }
    temp_->Remove();
  }

  std::string dir_;  // the temporary runtime folder

 private:
  std::unique_ptr<tgtest::TempDir> temp_;
  std::string prefix_;
  std::string old_;
  bool had_old_ = false;
};

// One record as the listener received it; bytes holds what fitted the buffer.
struct ReceivedRecord {
  bool ok = false;
  int32_t kind = 0;
  uint32_t size = 0;
  std::string bytes;
};

// Waits up to timeout_ms for one record on listener into a buffer of capacity
// bytes, and answers the sender with answer.
inline ReceivedRecord ReceiveRecord(PlatWindowListener listener, uint32_t capacity,
                                    int32_t answer, int timeout_ms = 10000) {
  ReceivedRecord r;
  std::string buffer(capacity, '\0');
  r.ok = PlatReceiveCopyData(listener, timeout_ms, &r.kind, buffer.data(), capacity,
                             &r.size, answer);
  if (r.ok) r.bytes = buffer.substr(0, r.size < capacity ? r.size : capacity);
  return r;
}

#ifndef _WIN32
// Leaves a socket file at path that nobody listens on, as a receiver that died
// does. Returns bind()'s result: 0 when the file was made.
inline int BindStaleSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  const int result = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  close(fd);
  return result;
}
#endif

}  // namespace tollgrove_testing

#endif  // TOLLGROVE_SDK_PLATFORM_TESTING_WINDOW_TEST_UTIL_H_
