// Critical sections and spin-lock primitives on Linux.
//
// The critical section is a futex lock with an owner and a recursion count:
// the Win32 rules (the owner may enter again, one leave per enter) at the
// cost of one atomic operation to enter and one to leave, without the type
// dispatch of a recursive pthread mutex.
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <new>

#include "sdk/platform/platform.h"

namespace {

struct CriticalSection {
  std::atomic<int32_t> state;        // 0 free, 1 held, 2 held and a thread may wait
  int32_t count;                     // enters of the owner not yet left
  std::atomic<const void*> owner;    // the owning thread's marker, null when free
};
static_assert(sizeof(CriticalSection) <= sizeof(PlatCriticalSection::storage),
              "PlatCriticalSection storage too small");
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t), "futex word must be 32 bits");

// Its address tells the threads apart.
thread_local char t_marker;

CriticalSection* Of(PlatCriticalSection* cs) {
  return std::launder(reinterpret_cast<CriticalSection*>(cs->storage));
}

void FutexWait(std::atomic<int32_t>* word, int32_t expected) {
  syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr,
          nullptr, 0);
}

void FutexWake(std::atomic<int32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

void PlatInitCriticalSection(PlatCriticalSection* cs) {
  CriticalSection* section = new (cs->storage) CriticalSection;
  section->state.store(0, std::memory_order_relaxed);
  section->count = 0;
  section->owner.store(nullptr, std::memory_order_relaxed);
}

void PlatDeleteCriticalSection(PlatCriticalSection* cs) { Of(cs)->~CriticalSection(); }

void PlatEnterCriticalSection(PlatCriticalSection* cs) {
  CriticalSection* section = Of(cs);
  const void* self = &t_marker;
  // Only this thread ever stores its own marker, so a relaxed read is exact.
  if (section->owner.load(std::memory_order_relaxed) == self) {
    ++section->count;
    return;
  }
  int32_t seen = 0;
  if (!section->state.compare_exchange_strong(seen, 1, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
    // Contended: mark "may wait" and sleep until the holder leaves.
    if (seen != 2) seen = section->state.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
      FutexWait(&section->state, 2);
      seen = section->state.exchange(2, std::memory_order_acquire);
    }
  }
  section->owner.store(self, std::memory_order_relaxed);
  section->count = 1;
}

bool PlatTryEnterCriticalSection(PlatCriticalSection* cs) {
  CriticalSection* section = Of(cs);
  const void* self = &t_marker;
  if (section->owner.load(std::memory_order_relaxed) == self) {
    ++section->count;
    return true;
  }
  int32_t seen = 0;
  if (!section->state.compare_exchange_strong(seen, 1, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
    return false;
  }
  section->owner.store(self, std::memory_order_relaxed);
  section->count = 1;
  return true;
}

void PlatLeaveCriticalSection(PlatCriticalSection* cs) {
  CriticalSection* section = Of(cs);
  if (--section->count != 0) return;
  section->owner.store(nullptr, std::memory_order_relaxed);
  if (section->state.exchange(0, std::memory_order_release) == 2) FutexWake(&section->state);
}

void PlatYieldTimeSlice() { sched_yield(); }
