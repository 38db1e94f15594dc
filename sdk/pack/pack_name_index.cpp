#include "sdk/pack/pack_name_index.h"

#include <cstring>

#include "sdk/memory/memory.h"
#include "sdk/pack/pack_names.h"

namespace {

// Bytes of keys per block: about 2,000 paths of 30 characters.
constexpr uint32_t kBlockBytes = 64 * 1024 - 64;
// The longest key a package name gives (259 bytes) and its length prefix.
constexpr size_t kMaxKey = 259;
constexpr size_t kSmallest = 16;

size_t KeyLength(const uint8_t* stored) { return stored[0] | (size_t{stored[1]} << 8); }

}  // namespace

// A block of keys; the bytes follow the header.
struct PackNameIndex::Block {
  Block* next;
  uint32_t used;
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

PackNameIndex::~PackNameIndex() {
  FreeBlocks(blocks_);
  MemFree(slots_);
}

void PackNameIndex::FreeBlocks(Block* block) {
  while (block != nullptr) {
    Block* next = block->next;
    MemFree(block);
    block = next;
  }
}

size_t PackNameIndex::Home(uint32_t id) const {
  // File ids are CRCs, whose low bits follow the names' last bytes closely;
  // the multiplication spreads every bit of the id into the top ones.
  return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> shift_);
}

ptrdiff_t PackNameIndex::Locate(const char* key, size_t length, uint32_t id) const {
  if (capacity_ == 0) return -1;
  const size_t mask = capacity_ - 1;
  for (size_t i = Home(id);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.key == nullptr) return -1;
    if (slot.id == id && KeyLength(slot.key) == length &&
        std::memcmp(slot.key + 2, key, length) == 0) {
      return static_cast<ptrdiff_t>(i);
    }
  }
}

int PackNameIndex::Find(const char* key, size_t length, uint32_t id) const {
  const ptrdiff_t at = Locate(key, length, id);
  return at < 0 ? -1 : slots_[at].index;
}

bool PackNameIndex::Rehash(size_t capacity) {
  Slot* fresh = static_cast<Slot*>(MemAlloc(capacity * sizeof(Slot)));
  if (fresh == nullptr) return false;
  std::memset(fresh, 0, capacity * sizeof(Slot));
  int shift = 64;
  for (size_t c = capacity; c > 1; c >>= 1) --shift;
  Slot* old = slots_;
  const size_t old_capacity = capacity_;
  slots_ = fresh;
  capacity_ = capacity;
  shift_ = shift;
  const size_t mask = capacity - 1;
  for (size_t i = 0; i < old_capacity; ++i) {
    if (old[i].key == nullptr) continue;
    size_t at = Home(old[i].id);
    while (slots_[at].key != nullptr) at = (at + 1) & mask;
    slots_[at] = old[i];
  }
  MemFree(old);
  return true;
}

bool PackNameIndex::Reserve(size_t count) {
  size_t capacity = capacity_ != 0 ? capacity_ : kSmallest;
  while (capacity < 2 * count) capacity *= 2;
  return capacity == capacity_ || Rehash(capacity);
}

const uint8_t* PackNameIndex::StoreKey(const char* key, size_t length) {
  const size_t need = 2 + length;
  if (blocks_ == nullptr || blocks_->used + need > kBlockBytes) {
    Block* block = static_cast<Block*>(MemAlloc(sizeof(Block) + kBlockBytes));
    if (block == nullptr) return nullptr;
    block->next = blocks_;
    block->used = 0;
    blocks_ = block;
  }
  uint8_t* stored = blocks_->bytes() + blocks_->used;
  stored[0] = static_cast<uint8_t>(length);
  stored[1] = static_cast<uint8_t>(length >> 8);
  std::memcpy(stored + 2, key, length);
  blocks_->used += static_cast<uint32_t>(need);
  live_bytes_ += need;
  return stored;
}

bool PackNameIndex::Set(const char* key, int index) {
  const size_t length = strnlen(key, kMaxKey + 1);
  if (length > kMaxKey) return false;
  return Set(key, length, MakeFileId(key), index);
}

bool PackNameIndex::Set(const char* key, size_t length, uint32_t id, int index) {
  if (length > kMaxKey) return false;
  // One walk: the key's slot when it is there, else the empty slot ending
  // its run, which is where it goes (unless the slots must grow first).
  size_t i = 0;
  if (capacity_ != 0) {
    const size_t mask = capacity_ - 1;
    for (i = Home(id); slots_[i].key != nullptr; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.id == id && KeyLength(slot.key) == length &&
          std::memcmp(slot.key + 2, key, length) == 0) {
        slots_[i].index = index;
        return true;
      }
    }
  }
  if (2 * (size_ + 1) > capacity_) {
    if (!Rehash(capacity_ != 0 ? 2 * capacity_ : kSmallest)) return false;
    const size_t mask = capacity_ - 1;
    for (i = Home(id); slots_[i].key != nullptr; i = (i + 1) & mask) {
    }
  }
  const uint8_t* stored = StoreKey(key, length);
  if (stored == nullptr) return false;
  slots_[i] = Slot{stored, id, index};
  ++size_;
  return true;
}

bool PackNameIndex::Remove(const char* key) {
  const size_t length = strnlen(key, kMaxKey + 1);
  const ptrdiff_t at = Locate(key, length, MakeFileId(key));
  if (at < 0) return false;
  live_bytes_ -= 2 + length;
  dead_bytes_ += 2 + length;
  --size_;
  // Backward shift: every key of the run behind the hole that may sit in it
  // (its home is not between the hole and its slot) moves up, so probes
  // still reach every key without passing an empty slot.
  const size_t mask = capacity_ - 1;
  size_t hole = static_cast<size_t>(at);
  for (size_t j = (hole + 1) & mask; slots_[j].key != nullptr; j = (j + 1) & mask) {
    const size_t home = Home(slots_[j].id);
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = Slot{nullptr, 0, 0};
  if (dead_bytes_ > live_bytes_ && dead_bytes_ >= kBlockBytes) Compact();
  return true;
}

void PackNameIndex::Compact() {
  Block* old = blocks_;
  blocks_ = nullptr;
  const size_t live = live_bytes_;
  live_bytes_ = 0;
  for (size_t i = 0; i < capacity_; ++i) {
    if (slots_[i].key == nullptr) continue;
    const uint8_t* copy =
        StoreKey(reinterpret_cast<const char*>(slots_[i].key + 2), KeyLength(slots_[i].key));
    if (copy == nullptr) {
      // Short of memory: slots point into both chains, so both are kept and
      // the keys already copied count as dead where they were.
      Block* last = blocks_;
      if (last == nullptr) {
        blocks_ = old;
      } else {
        while (last->next != nullptr) last = last->next;
        last->next = old;
      }
      dead_bytes_ += live_bytes_;
      live_bytes_ = live;
      return;
    }
    slots_[i].key = copy;
  }
  FreeBlocks(old);
  dead_bytes_ = 0;
}

void PackNameIndex::Clear() {
  if (slots_ != nullptr) std::memset(slots_, 0, capacity_ * sizeof(Slot));
  size_ = 0;
  FreeBlocks(blocks_);
  blocks_ = nullptr;
  live_bytes_ = 0;
  dead_bytes_ = 0;
}
