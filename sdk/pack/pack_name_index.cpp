#include "sdk/pack/pack_name_index.h"

#include <cstring>

#include "sdk/memory/memory.h"
#include "sdk/pack/pack_names.h"

namespace {

// Bytes of records per block (about 2,000 paths of 30 characters); a record
// reference is the block number times this plus the offset.
constexpr uint32_t kBlockBytes = 1u << 16;
// The longest key a package name gives (259 bytes).
constexpr size_t kMaxKey = 259;
constexpr size_t kRecordHead = 6;  // index, length
constexpr size_t kSmallest = 16;

size_t KeyLength(const uint8_t* record) { return record[4] | (size_t{record[5]} << 8); }

int RecordIndex(const uint8_t* record) {
  int32_t index;
  std::memcpy(&index, record, 4);
  return index;
}

}  // namespace

PackNameIndex::~PackNameIndex() { Clear(); }

void PackNameIndex::FreeBlocks(uint8_t** blocks, uint32_t count) {
  for (uint32_t b = 0; b < count; ++b) MemFree(blocks[b]);
  MemFree(blocks);
}

uint8_t* PackNameIndex::Record(uint32_t record) const {
  return blocks_[(record >> 16) - 1] + (record & (kBlockBytes - 1));
}

bool PackNameIndex::Holds(const uint8_t* record, const char* key, size_t length) {
  return KeyLength(record) == length && std::memcmp(record + kRecordHead, key, length) == 0;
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
    if (slot.record == 0) return -1;
    if (slot.id == id && Holds(Record(slot.record), key, length)) {
      return static_cast<ptrdiff_t>(i);
    }
  }
}

int PackNameIndex::Find(const char* key, size_t length, uint32_t id) const {
  const ptrdiff_t at = Locate(key, length, id);
  return at < 0 ? -1 : RecordIndex(Record(slots_[at].record));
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
    if (old[i].record == 0) continue;
    size_t at = Home(old[i].id);
    while (slots_[at].record != 0) at = (at + 1) & mask;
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

uint32_t PackNameIndex::StoreRecord(int index, const char* key, size_t length) {
  const uint32_t need = static_cast<uint32_t>(kRecordHead + length);
  if (block_count_ == 0 || last_used_ + need > kBlockBytes) {
    if (block_count_ == 0xFFFF) return 0;  // no block number left
    if (block_count_ == block_room_) {
      const uint32_t room = block_room_ != 0 ? 2 * block_room_ : 8;
      uint8_t** grown = static_cast<uint8_t**>(MemAlloc(room * sizeof(uint8_t*)));
      if (grown == nullptr) return 0;
      if (block_count_ != 0) std::memcpy(grown, blocks_, block_count_ * sizeof(uint8_t*));
      MemFree(blocks_);
      blocks_ = grown;
      block_room_ = room;
    }
    uint8_t* block = static_cast<uint8_t*>(MemAlloc(kBlockBytes));
    if (block == nullptr) return 0;
    blocks_[block_count_++] = block;
    last_used_ = 0;
  }
  uint8_t* record = blocks_[block_count_ - 1] + last_used_;
  const int32_t value = index;
  std::memcpy(record, &value, 4);
  record[4] = static_cast<uint8_t>(length);
  record[5] = static_cast<uint8_t>(length >> 8);
  std::memcpy(record + kRecordHead, key, length);
  const uint32_t reference = (block_count_ << 16) | last_used_;
  last_used_ += need;
  live_bytes_ += need;
  return reference;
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
    for (i = Home(id); slots_[i].record != 0; i = (i + 1) & mask) {
      if (slots_[i].id != id) continue;
      uint8_t* record = Record(slots_[i].record);
      if (Holds(record, key, length)) {
        const int32_t value = index;
        std::memcpy(record, &value, 4);
        return true;
      }
    }
  }
  if (2 * (size_ + 1) > capacity_) {
    if (!Rehash(capacity_ != 0 ? 2 * capacity_ : kSmallest)) return false;
    const size_t mask = capacity_ - 1;
    for (i = Home(id); slots_[i].record != 0; i = (i + 1) & mask) {
    }
  }
  const uint32_t record = StoreRecord(index, key, length);
  if (record == 0) return false;
  slots_[i] = Slot{id, record};
  ++size_;
  return true;
}

bool PackNameIndex::Remove(const char* key) {
  const size_t length = strnlen(key, kMaxKey + 1);
  const ptrdiff_t at = Locate(key, length, MakeFileId(key));
  if (at < 0) return false;
  live_bytes_ -= kRecordHead + length;
  dead_bytes_ += kRecordHead + length;
  --size_;
  // Backward shift: every key of the run behind the hole that may sit in it
  // (its home is not between the hole and its slot) moves up, so probes
  // still reach every key without passing an empty slot.
  const size_t mask = capacity_ - 1;
  size_t hole = static_cast<size_t>(at);
  for (size_t j = (hole + 1) & mask; slots_[j].record != 0; j = (j + 1) & mask) {
    const size_t home = Home(slots_[j].id);
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  slots_[hole] = Slot{0, 0};
  if (dead_bytes_ > live_bytes_ && dead_bytes_ >= kBlockBytes) Compact();
  return true;
}

void PackNameIndex::Compact() {
  uint8_t** old = blocks_;
  const uint32_t old_count = block_count_;
  const uint32_t old_room = block_room_;
  const uint32_t old_used = last_used_;
  const size_t live = live_bytes_;
  blocks_ = nullptr;
  block_count_ = 0;
  block_room_ = 0;
  last_used_ = 0;
  live_bytes_ = 0;
  // The copies are made first; the slots change only when all of them fitted.
  auto old_record = [&](uint32_t record) {
    return old[(record >> 16) - 1] + (record & (kBlockBytes - 1));
  };
  bool fitted = true;
  for (size_t i = 0; i < capacity_ && fitted; ++i) {
    if (slots_[i].record == 0) continue;
    const uint8_t* record = old_record(slots_[i].record);
    fitted = StoreRecord(RecordIndex(record), reinterpret_cast<const char*>(record + kRecordHead),
                         KeyLength(record)) != 0;
  }
  if (!fitted) {
    FreeBlocks(blocks_, block_count_);
    blocks_ = old;
    block_count_ = old_count;
    block_room_ = old_room;
    last_used_ = old_used;
    live_bytes_ = live;
    return;
  }
  // The records went in slot order, so a second walk hands them out.
  uint32_t block = 1;
  uint32_t offset = 0;
  for (size_t i = 0; i < capacity_; ++i) {
    if (slots_[i].record == 0) continue;
    const size_t need = kRecordHead + KeyLength(old_record(slots_[i].record));
    if (offset + need > kBlockBytes) {
      ++block;
      offset = 0;
    }
    slots_[i].record = (block << 16) | offset;
    offset += static_cast<uint32_t>(need);
  }
  FreeBlocks(old, old_count);
  dead_bytes_ = 0;
}

void PackNameIndex::Clear() {
  // A closed package keeps nothing: the slots go too (a rebuild reserves anew).
  MemFree(slots_);
  slots_ = nullptr;
  capacity_ = 0;
  shift_ = 64;
  size_ = 0;
  FreeBlocks(blocks_, block_count_);
  blocks_ = nullptr;
  block_count_ = 0;
  block_room_ = 0;
  last_used_ = 0;
  live_bytes_ = 0;
  dead_bytes_ = 0;
}
