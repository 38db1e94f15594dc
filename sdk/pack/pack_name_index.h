// PackNameIndex: the file paths of a package's directory tree in a hash
// table, so that finding a file is one probe and one comparison instead of a
// binary search on every level of the tree. A key is a tree path: the name's
// non-empty components, ASCII letters folded to lower case, joined by '\'
// (the form the tree's own look-up compares). A value is an entry index.
//
// Open addressing with linear probing, at most half full; a removal shifts
// the keys behind it back, so there are no tombstones. A slot is eight bytes:
// the key's file id (MakeFileId), which the look-up already has from
// preparing the name, so a probe compares ids before bytes and finds its
// home without hashing again, and where its record lies. A record (the index,
// the key's length and bytes) is copied into blocks the index owns; the
// bytes of a removed key stay until Clear, or until dead bytes outweigh live
// ones and the records are packed into fresh blocks.
//
// Owns its slots and key blocks (from the general allocation). Not copyable.
// Find may run on several threads at once; every change must run alone.
#ifndef TOLLGROVE_SDK_PACK_PACK_NAME_INDEX_H_
#define TOLLGROVE_SDK_PACK_PACK_NAME_INDEX_H_

#include <cstddef>
#include <cstdint>

class PackNameIndex {
 public:
  PackNameIndex() = default;
  ~PackNameIndex();
  PackNameIndex(const PackNameIndex&) = delete;
  PackNameIndex& operator=(const PackNameIndex&) = delete;

  // Room for count keys without growing. False without memory (the index
  // stays as it was).
  bool Reserve(size_t count);
  // Makes key (NUL-terminated, at most 259 bytes) give index: adds it, or
  // changes the index it gives. False without memory; nothing changes then.
  bool Set(const char* key, int index);
  // The same for a key of length bytes whose id (MakeFileId) is known.
  bool Set(const char* key, size_t length, uint32_t id, int index);
  // Starts loading the slot a key of that id probes first, for a Set or Find
  // that follows other work (the slots of a large index miss the cache).
  void Prefetch(uint32_t id) const {
    if (capacity_ != 0) __builtin_prefetch(&slots_[Home(id)]);
  }
  // Removes key (NUL-terminated). False when it is not there.
  bool Remove(const char* key);
  // The index that key (length bytes, id = MakeFileId of it) gives, or -1.
  int Find(const char* key, size_t length, uint32_t id) const;
  // Removes every key and frees the slots and key blocks.
  void Clear();

  size_t size() const { return size_; }
  // Bytes of removed keys still held in the blocks.
  size_t dead_bytes() const { return dead_bytes_; }

 private:
  // record: 0 for an empty slot, else the block number (from 1) times
  // kBlockBytes plus the record's offset in it.
  struct Slot {
    uint32_t id;
    uint32_t record;
  };

  // The slot a key of that id probes first.
  size_t Home(uint32_t id) const;
  // The record a slot names: the index (4 bytes), the key's length (2 bytes,
  // low first) and its bytes.
  uint8_t* Record(uint32_t record) const;
  // Whether the record holds key.
  static bool Holds(const uint8_t* record, const char* key, size_t length);
  // The slot holding key, or -1.
  ptrdiff_t Locate(const char* key, size_t length, uint32_t id) const;
  // Moves every key to a slot array of capacity slots (a power of two).
  bool Rehash(size_t capacity);
  // A new record of index and key; 0 without memory.
  uint32_t StoreRecord(int index, const char* key, size_t length);
  // Copies the live records into fresh blocks and frees the old ones (kept as
  // they are when memory runs short).
  void Compact();
  // Frees blocks[0 .. count) and the array.
  static void FreeBlocks(uint8_t** blocks, uint32_t count);

  Slot* slots_ = nullptr;
  size_t capacity_ = 0;  // slots; 0 or a power of two
  int shift_ = 64;       // 64 - log2(capacity_)
  size_t size_ = 0;
  uint8_t** blocks_ = nullptr;  // the record blocks, the last one filling
  uint32_t block_count_ = 0;
  uint32_t block_room_ = 0;  // length of the blocks_ array
  uint32_t last_used_ = 0;   // bytes used in the last block
  size_t live_bytes_ = 0;
  size_t dead_bytes_ = 0;
};

#endif  // TOLLGROVE_SDK_PACK_PACK_NAME_INDEX_H_
