// Allocation-failure injection for tests: once armed, the Nth allocation of
// the memory manager's front end (MemAlloc, MemRealloc growing, MemAllocTemp,
// and so the global operator new when it is replaced) returns null, and in the
// persistent mode every allocation after it as well. While armed, every block
// handed out is remembered until it is freed, so a test can tell that a
// failed operation gave back everything it took.
//
// Off, the cost in the front end is one relaxed load and a branch predicted
// not taken. Arm and disarm while no other thread allocates; while armed the
// counting takes a spin lock, so several threads may allocate.
//
//   for (int n = 1;; ++n) {
//     MemFaultArm(n, false);
//     bool ok = Operation();
//     MemFaultDisarm();
//     ASSERT_EQ(MemFaultLiveBlocks(), 0);   // after the operation's cleanup
//     if (ok && !MemFaultTriggered()) break;
//   }
#ifndef TOLLGROVE_SDK_MEMORY_MEM_FAULT_H_
#define TOLLGROVE_SDK_MEMORY_MEM_FAULT_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

// Non-zero once injection was armed (read by the front end on every
// allocation and free): bit 0 while armed, bit 1 while blocks are recorded.
extern std::atomic<int> g_mem_fault_state;

inline bool MemFaultArmed() {
  return __builtin_expect(g_mem_fault_state.load(std::memory_order_relaxed) != 0, 0);
}

// Arms injection: allocation number n (1 = the next one) fails; with
// persistent, every later one fails too. Resets the counts and the record of
// live blocks. n < 1 counts and records without failing anything.
void MemFaultArm(int64_t n, bool persistent);
// Stops failing and counting. The record of live blocks stays readable until
// the next MemFaultArm; blocks freed after disarming are still taken off it.
void MemFaultDisarm();
// Allocations asked for since arming (failed ones included).
int64_t MemFaultAllocations();
// Whether some allocation was failed since arming.
bool MemFaultTriggered();
// Blocks handed out since arming that are not freed yet. -1 when more blocks
// were live at once than the record can hold (1 << 20).
int64_t MemFaultLiveBlocks();
// Whether the global operator new reaches the memory manager (and so is
// failed too); false in builds that keep the runtime's own new.
bool MemFaultCoversNew();

// The front end's entry points while armed (memory.cpp).
void* MemFaultAlloc(size_t size);
void* MemFaultAllocTemp(size_t size);
void* MemFaultRealloc(void* p, size_t size);
// Takes p off the record (a free while armed or after), then frees it.
void MemFaultFree(void* p);
void MemFaultFreeTemp(void* p);

#endif  // TOLLGROVE_SDK_MEMORY_MEM_FAULT_H_
