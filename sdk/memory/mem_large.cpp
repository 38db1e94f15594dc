/*
 * Carves allocations out of one region, taken on the first Allocate, and passes what does not fit
 * to the owner or the memory manager. The region is a chain of nodes in address order, each a
 * header followed by its payload; a negative size marks a node in use. Allocate starts at rover_,
 * splits the node it picks and moves rover_ to the remainder, while Free merges free neighbours.
 * One critical section covers both until Release ends the region.
 */
#include "sdk/memory/mem_large.h"

#include <cstdlib>

#include "sdk/memory/critical_section_guard.h"
#include "sdk/memory/memory.h"

VMemLarge::VMemLarge() : owner_(nullptr), counters_{0, 0, 0} {}

VMemLarge::~VMemLarge() {}

VMemArena::VMemArena(int32_t region_size)
    : owner_(nullptr), region_(nullptr), rover_(nullptr), region_size_(region_size), reserved_(false),
      lock_live_(true) {
  PlatInitCriticalSection(&lock_);
}

VMemArena::~VMemArena() { Release(); }

void* VMemArena::Take(size_t size) {
  return owner_ != nullptr ? owner_->Alloc(size) : MemAlloc(size);
}

// Chooses by the owner_ of this moment, not the one Take saw, so owner_ must not change while a
// block is out.
void VMemArena::Give(void* p) {
  if (owner_ != nullptr) owner_->Free(p);
  else MemFree(p);
}

bool VMemArena::Reserve() {
  if (reserved_) return true;
  // A region no larger than a header would give a first node of zero or negative size, and
  // negative means used.
  if (region_size_ <= kNodeHeaderSize) return false;
  void* region = Take(static_cast<size_t>(region_size_));
  if (region == nullptr) return false;
  NODE* node = static_cast<NODE*>(region);
  node->size = region_size_ - kNodeHeaderSize;
  node->previous = nullptr;
  node->next = nullptr;
  region_ = node;
  rover_ = node;
  reserved_ = true;
  return true;
}

bool VMemArena::Contains(const void* p) const {
  if (region_ == nullptr) return false;
  const unsigned char* start = reinterpret_cast<const unsigned char*>(region_);
  const unsigned char* address = static_cast<const unsigned char*>(p);
  return address >= start && address < start + region_size_;
}

namespace {

using NODE = VMemArena::NODE;

unsigned char* Bytes(NODE* node) { return reinterpret_cast<unsigned char*>(node); }

// The nearest free node: first down the previous links, then up the next links.
NODE* NearestFree(NODE* from) {
  for (NODE* n = from->previous; n != nullptr; n = n->previous) {
    if (n->size >= 0) return n;
  }
  for (NODE* n = from->next; n != nullptr; n = n->next) {
    if (n->size >= 0) return n;
  }
  return nullptr;
}

}  // namespace

void* VMemArena::Allocate(size_t size) {
  CriticalSectionGuard guard(lock_live_ ? &lock_ : nullptr);
  if (!lock_live_) return Take(size);
  if (!reserved_ && !Reserve()) return nullptr;
  // Requests passed on here need no mark: Free tells them from region payloads by address. A null
  // rover_ means that no node is free.
  if (size == 0 || size > static_cast<size_t>(region_size_ - kNodeHeaderSize) || rover_ == nullptr) {
    return Take(size);
  }
  // Rounded to 16 so every node and payload stays aligned; the limit above
  // is a multiple of 16 only when the region size is, so re-check after rounding.
  const size_t rounded = (size + 15) & ~static_cast<size_t>(15);
  // With a limit of 1000, a request of 995 passes the first test but rounds to 1008, so it is
  // passed on with its original size.
  if (rounded > static_cast<size_t>(region_size_ - kNodeHeaderSize)) return Take(size);
  const int32_t request = static_cast<int32_t>(rounded);

  NODE* candidate = nullptr;
  if (rover_->size >= request) {
    candidate = rover_;
  } else {
    // Used nodes have negative sizes and so fail the comparison without a test of their own.
    for (NODE* n = rover_->previous; n != nullptr && candidate == nullptr; n = n->previous) {
      if (n->size > request) candidate = n;
    }
    for (NODE* n = rover_->next; n != nullptr && candidate == nullptr; n = n->next) {
      if (n->size > request) candidate = n;
    }
    if (candidate == nullptr) return Take(size);
  }

  candidate->size = -request;
  // The end comes from the next node's address, not from the candidate's size, so bytes that an
  // earlier fit left to no node can be regained here.
  unsigned char* start = Bytes(candidate) + kNodeHeaderSize + request;
  unsigned char* end = candidate->next != nullptr ? Bytes(candidate->next)
                                                  : Bytes(region_) + region_size_;
  if (start + kNodeHeaderSize >= end) {
    // No room for a node: the few bytes up to the next node belong to none.
    rover_ = NearestFree(candidate);
  } else {
    NODE* rest = reinterpret_cast<NODE*>(start);
    rest->size = static_cast<int32_t>(end - start) - kNodeHeaderSize;
    rest->previous = candidate;
    rest->next = candidate->next;
    if (rest->next != nullptr) rest->next->previous = rest;
    candidate->next = rest;
    rover_ = rest;
  }
  return Bytes(candidate) + kNodeHeaderSize;
}

void VMemArena::Free(void* p) {
  if (p == nullptr) return;
  CriticalSectionGuard guard(lock_live_ ? &lock_ : nullptr);
  if (!Contains(p)) {
    Give(p);
    return;
  }
  NODE* node = reinterpret_cast<NODE*>(static_cast<unsigned char*>(p) - kNodeHeaderSize);
  if (node->size >= 0) return;  // already free: a second free changes nothing
  node->size = -node->size;
  bool absorbed = false;
  NODE* previous = node->previous;
  if (previous != nullptr && previous->size >= 0) {
    // The swallowed header becomes payload too: a free 64 before a freed 32 grows to 96 plus one
    // header.
    previous->size += node->size + kNodeHeaderSize;
    previous->next = node->next;
    if (node->next != nullptr) node->next->previous = previous;
    node = previous;
    absorbed = true;
  }
  NODE* next = node->next;
  if (next != nullptr && next->size >= 0) {
    node->size += next->size + kNodeHeaderSize;
    node->next = next->next;
    if (next->next != nullptr) next->next->previous = node;
    absorbed = true;
  }
  // A merge may have swallowed the header rover_ pointed at, so it must move to the merged node.
  if (rover_ == nullptr || absorbed) rover_ = node;
}

// Takes no lock, so no other thread may be inside the arena. The two flags make a second call,
// such as the destructor's, do nothing; afterwards Allocate goes straight to Take.
void VMemArena::Release() {
  if (reserved_) {
    Give(region_);
    region_ = nullptr;
    rover_ = nullptr;
    reserved_ = false;
  }
  if (lock_live_) {
    PlatDeleteCriticalSection(&lock_);
    lock_live_ = false;
  }
}
