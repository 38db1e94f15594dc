// VIdTable: a chained hash table from 32-bit file ids to values (record
// pointers). Bucket counts come from a fixed list of 28 primes; the table
// grows before an insertion that would hold more nodes than buckets.
//
// Layout: the first node of each chain lives in the bucket array itself and
// the rest in one contiguous overflow array linked by index, so a look-up of
// a key that is present usually reads one bucket and nothing else, and no
// node is a separate allocation. The bucket is found with a multiplication
// by a precomputed inverse instead of a division (the same remainder).
// Values must be trivially copyable (ids map to pointers and numbers).
//
// Owns its arrays (from the general allocation), not what the values point
// to. A pointer from Find holds until the next Insert, Grow or Clear. Not
// copyable. Not thread-safe for writers; finds may run concurrently.
#ifndef TOLLGROVE_SDK_PACK_ID_TABLE_H_
#define TOLLGROVE_SDK_PACK_ID_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

// The 28 bucket counts, ascending.
extern const uint32_t kIdTablePrimes[28];
// First prime of the list greater than n (the last prime when none is).
uint32_t IdTableNextPrime(uint64_t n);

template <typename V>
class VIdTable {
  static_assert(std::is_trivially_copyable<V>::value, "id table values are copied as bytes");

 public:
  // Starts with the first listed prime greater than hint buckets
  // (128 gives 193, 2048 gives 3079).
  explicit VIdTable(size_t hint) { Allocate(IdTableNextPrime(hint)); }
  ~VIdTable() {
    delete[] buckets_;
    delete[] overflow_;
  }
  VIdTable(const VIdTable&) = delete;
  VIdTable& operator=(const VIdTable&) = delete;

  // Makes room for needed nodes: when there are fewer buckets, moves every
  // node to a new array of the first prime greater than needed. False when
  // memory cannot be had (the table stays as it was).
  bool Grow(size_t needed) {
    if (bucket_count_ >= needed) return true;
    uint32_t count = IdTableNextPrime(needed);
    if (count <= bucket_count_) return true;
    VIdTable fresh(count, 0);
    if (fresh.buckets_ == nullptr) return false;
    for (uint32_t b = 0; b < bucket_count_; ++b) {
      const Node* node = &buckets_[b];
      if (node->link == kEmpty) continue;
      for (;;) {
        if (!fresh.Insert(node->key, node->value)) return false;  // only for memory
        if (node->link == kEnd) break;
        node = &overflow_[node->link - kFirst];
      }
    }
    Swap(&fresh);
    return true;
  }

  // Adds key -> value to its chain. False when the key is present (nothing
  // changes) or memory cannot be had.
  bool Insert(uint32_t key, const V& value) {
    if (buckets_ == nullptr) return false;
    Node* head = &buckets_[Bucket(key)];
    if (head->link == kEmpty) {
      *head = Node{value, key, kEnd};
      ++size_;
      return true;
    }
    for (const Node* node = head;; node = &overflow_[node->link - kFirst]) {
      if (node->key == key) return false;
      if (node->link == kEnd) break;
    }
    if (overflow_size_ == overflow_capacity_ && !GrowOverflow()) return false;
    // The new node heads its chain: the old head moves to the overflow array
    // and follows it, so finds and growth see the chain newest first.
    const uint32_t index = overflow_size_++;
    overflow_[index] = *head;
    *head = Node{value, key, index + kFirst};
    ++size_;
    return true;
  }

  // The value stored for key, or null.
  V* Find(uint32_t key) const {
    if (buckets_ == nullptr) return nullptr;
    Node* node = &buckets_[Bucket(key)];
    if (node->link == kEmpty) return nullptr;
    for (;;) {
      if (node->key == key) return &node->value;
      if (node->link == kEnd) return nullptr;
      node = &overflow_[node->link - kFirst];
    }
  }

  // Removes every node; the bucket array keeps its size.
  void Clear() {
    for (uint32_t b = 0; b < bucket_count_; ++b) buckets_[b].link = kEmpty;
    overflow_size_ = 0;
    size_ = 0;
  }

  size_t size() const { return size_; }
  uint32_t bucket_count() const { return bucket_count_; }

 private:
  // link: kEmpty (a bucket without nodes), kEnd (last of its chain), or
  // kFirst + the overflow index of the next node.
  static constexpr uint32_t kEmpty = 0;
  static constexpr uint32_t kEnd = 1;
  static constexpr uint32_t kFirst = 2;

  struct Node {
    V value;
    uint32_t key;
    uint32_t link;
  };

  // An empty table of count buckets (no buckets when memory cannot be had).
  VIdTable(uint32_t count, int) { Allocate(count); }

  void Allocate(uint32_t count) {
    buckets_ = new (std::nothrow) Node[count];
    bucket_count_ = buckets_ != nullptr ? count : 0;
    for (uint32_t b = 0; b < bucket_count_; ++b) buckets_[b].link = kEmpty;
    // The inverse that turns key % count into two multiplications.
    inverse_ = bucket_count_ != 0 ? UINT64_MAX / bucket_count_ + 1 : 0;
  }

  uint32_t Bucket(uint32_t key) const {
#ifdef __SIZEOF_INT128__
    const uint64_t low = inverse_ * key;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * bucket_count_) >> 64);
#else
    return key % bucket_count_;
#endif
  }

  // Doubles the overflow array (indexes stay valid). False without memory.
  bool GrowOverflow() {
    const uint32_t capacity = overflow_capacity_ != 0 ? overflow_capacity_ * 2 : 16;
    if (capacity <= overflow_capacity_ || capacity > UINT32_MAX - kFirst) return false;
    Node* fresh = new (std::nothrow) Node[capacity];
    if (fresh == nullptr) return false;
    for (uint32_t i = 0; i < overflow_size_; ++i) fresh[i] = overflow_[i];
    delete[] overflow_;
    overflow_ = fresh;
    overflow_capacity_ = capacity;
    return true;
  }

  void Swap(VIdTable* other) {
    Node* buckets = buckets_;
    buckets_ = other->buckets_;
    other->buckets_ = buckets;
    Node* overflow = overflow_;
    overflow_ = other->overflow_;
    other->overflow_ = overflow;
    uint32_t n = bucket_count_;
    bucket_count_ = other->bucket_count_;
    other->bucket_count_ = n;
    n = overflow_size_;
    overflow_size_ = other->overflow_size_;
    other->overflow_size_ = n;
    n = overflow_capacity_;
    overflow_capacity_ = other->overflow_capacity_;
    other->overflow_capacity_ = n;
    const uint64_t inverse = inverse_;
    inverse_ = other->inverse_;
    other->inverse_ = inverse;
    const size_t size = size_;
    size_ = other->size_;
    other->size_ = size;
  }

  Node* buckets_ = nullptr;
  Node* overflow_ = nullptr;
  uint64_t inverse_ = 0;
  uint32_t bucket_count_ = 0;
  uint32_t overflow_size_ = 0;
  uint32_t overflow_capacity_ = 0;
  size_t size_ = 0;
};

#endif  // TOLLGROVE_SDK_PACK_ID_TABLE_H_
