/*
 * Keeps a thread's latest messages in a thread-local ring: ErrorSinkAdd fills it, ErrorSinkMessage
 * turns an age-ordered index into a slot, and VErrorSinkLog::Log records a line before passing it
 * to VLog.
 */
#include "sdk/file/error_sink.h"

#include <cstring>

namespace {

// Plain storage, so a thread's ring needs no construction or destruction.
struct SinkRing {
  char messages[kErrorSinkCapacity][kErrorSinkMessageSize];
  int first;  // index of the oldest message
  int count;
};

thread_local SinkRing t_ring;

}  // namespace

void ErrorSinkAdd(const char* text) {
  SinkRing& ring = t_ring;
  int slot;
  if (ring.count < kErrorSinkCapacity) {
    slot = (ring.first + ring.count) % kErrorSinkCapacity;
    ++ring.count;
  } else {
    // When full, the oldest slot is reused and first moves on, wrapping from 15 to 0.
    slot = ring.first;
    ring.first = (ring.first + 1) % kErrorSinkCapacity;
  }
  const char* source = text != nullptr ? text : "";
  std::strncpy(ring.messages[slot], source, kErrorSinkMessageSize - 1);
  // strncpy adds no zero when the source fills all 511 bytes.
  ring.messages[slot][kErrorSinkMessageSize - 1] = '\0';
}

int ErrorSinkCount() { return t_ring.count; }

const char* ErrorSinkMessage(int index) {
  const SinkRing& ring = t_ring;
  if (index < 0 || index >= ring.count) return nullptr;
  return ring.messages[(ring.first + index) % kErrorSinkCapacity];
}

void ErrorSinkClear() {
  t_ring.first = 0;
  t_ring.count = 0;
}

bool VErrorSinkLog::Log(const char* text) {
  ErrorSinkAdd(text);
  return VLog::Log(text);
}
