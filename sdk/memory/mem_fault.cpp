/*
 * Counts allocations, fails the chosen ones and keeps the addresses of live blocks in a hash
 * table. MemFaultArm prepares the table and resets the counters, the allocation and free entry
 * points update them, and the query functions read them, also after disarming. One spin lock
 * guards this state and is released before the memory manager is called.
 */
#include "sdk/memory/mem_fault.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "sdk/memory/memory.h"

std::atomic<int> g_mem_fault_state{0};

namespace {

constexpr int kArmed = 1;
constexpr int kRecording = 2;
// Open addressing over block addresses; a removed slot becomes a tombstone.
constexpr size_t kSlots = size_t{1} << 21;
// Half the slots, so Remember's search always meets an empty slot or a tombstone and ends.
constexpr size_t kMostLive = size_t{1} << 20;
// Block addresses are multiples of 16, so 1 cannot be one; 0 marks a slot not used since arming.
const uintptr_t kTombstone = 1;

std::atomic_flag g_lock = ATOMIC_FLAG_INIT;
int64_t g_target = 0;
bool g_persistent = false;
int64_t g_count = 0;
bool g_triggered = false;
uintptr_t* g_slots = nullptr;  // from the runtime heap, never from the manager
int64_t g_live = 0;
// Stays set until the next arming, since blocks left out of the table make the live count unknown.
bool g_overflow = false;

// Not recursive: a thread that takes it twice spins forever.
class SpinGuard {
 public:
  SpinGuard() {
    while (g_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~SpinGuard() { g_lock.clear(std::memory_order_release); }
};

// Drops the four low bits, zero in aligned addresses, then scatters the rest; the mask needs
// kSlots to be a power of two.
size_t SlotOf(uintptr_t key) { return static_cast<size_t>((key >> 4) * 0x9E3779B97F4A7C15ull) & (kSlots - 1); }

void Remember(const void* p) {
  if (p == nullptr || g_slots == nullptr) return;
  if (g_live >= static_cast<int64_t>(kMostLive)) {
    g_overflow = true;
    return;
  }
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  size_t at = SlotOf(key);
  while (g_slots[at] != 0 && g_slots[at] != kTombstone) at = (at + 1) & (kSlots - 1);
  g_slots[at] = key;
  ++g_live;
}

void Forget(const void* p) {
  if (p == nullptr || g_slots == nullptr || g_live == 0) return;
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  size_t at = SlotOf(key);
  // Tombstones are stepped over and an empty slot ends the search. The probe limit ends it when no
  // empty slot is left. An address not on record, such as a block from before arming, changes
  // nothing.
  for (size_t probes = 0; probes < kSlots && g_slots[at] != 0; ++probes) {
    if (g_slots[at] == key) {
      // Writing 0 here would cut off keys stored further along the same probe run.
      g_slots[at] = kTombstone;
      --g_live;
      return;
    }
    at = (at + 1) & (kSlots - 1);
  }
}

// Counts one allocation; true when it must fail. Caller holds the lock.
bool Refuse() {
  if ((g_mem_fault_state.load(std::memory_order_relaxed) & kArmed) == 0) return false;
  ++g_count;
  // With a target of 3, allocations 1 and 2 pass and 3 fails; 4 fails only in persistent mode.
  bool fail = g_target >= 1 && (g_count == g_target || (g_persistent && g_count > g_target));
  if (fail) g_triggered = true;
  return fail;
}

bool Counting() { return (g_mem_fault_state.load(std::memory_order_relaxed) & kArmed) != 0; }

// The lock is not held while the manager allocates: setting up the temporary
// arena allocates through the front end again.
template <typename Allocate>
void* CountedAllocation(Allocate allocate) {
  {
    SpinGuard guard;
    if (Refuse()) return nullptr;
  }
  void* p = allocate();
  SpinGuard guard;
  // Checked again because disarming may have happened while the lock was free.
  if (Counting()) Remember(p);
  return p;
}

}  // namespace

void MemFaultArm(int64_t n, bool persistent) {
  SpinGuard guard;
  if (g_slots == nullptr) g_slots = static_cast<uintptr_t*>(std::calloc(kSlots, sizeof(uintptr_t)));
  else std::memset(g_slots, 0, kSlots * sizeof(uintptr_t));
  g_target = n;
  g_persistent = persistent;
  g_count = 0;
  g_triggered = false;
  g_live = 0;
  g_overflow = false;
  g_mem_fault_state.store(kArmed | kRecording, std::memory_order_relaxed);
}

void MemFaultDisarm() {
  SpinGuard guard;
  // The state stays non-zero, so MemFaultArmed still holds and later frees still reach Forget.
  g_mem_fault_state.store(kRecording, std::memory_order_relaxed);
}

int64_t MemFaultAllocations() {
  SpinGuard guard;
  return g_count;
}

bool MemFaultTriggered() {
  SpinGuard guard;
  return g_triggered;
}

int64_t MemFaultLiveBlocks() {
  SpinGuard guard;
  return g_overflow ? -1 : g_live;
}

bool MemFaultCoversNew() {
  // Fails the next allocation, so a null probe shows that new came through here. Arming discards
  // earlier counts and records.
  MemFaultArm(1, false);
  char* probe = new (std::nothrow) char;
  MemFaultDisarm();
  bool covered = probe == nullptr;
  delete probe;
  return covered;
}

void* MemFaultAlloc(size_t size) {
  return CountedAllocation([size] { return MemGetManager()->Alloc(size); });
}

void* MemFaultAllocTemp(size_t size) {
  return CountedAllocation([size] { return MemGetManager()->AllocTemp(size); });
}

void* MemFaultRealloc(void* p, size_t size) {
  if (p == nullptr) return MemFaultAlloc(size);
  if (size == 0) {
    MemFree(p);
    return nullptr;
  }
  const size_t old_size = VMemoryMan::GetSize(p);
  // A request that fits keeps its block and is not counted as an allocation.
  if (size <= old_size) return p;
  void* q = MemFaultAlloc(size);
  // The old block stays valid and still belongs to the caller.
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, old_size);
  MemFree(p);
  return q;
}

void MemFaultFree(void* p) {
  {
    SpinGuard guard;
    // Forgotten before it is freed: afterwards another thread could receive the same address, and
    // its new record would be removed instead.
    Forget(p);
  }
  MemGetManager()->Free(p);
}

void MemFaultFreeTemp(void* p) {
  {
    SpinGuard guard;
    Forget(p);
  }
  MemGetManager()->FreeTemp(p);
}
