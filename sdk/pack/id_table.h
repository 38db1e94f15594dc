// VIdTable: a chained hash table from 32-bit file ids to values (record
// pointers). Bucket counts come from a fixed list of 28 primes; the table
// grows before an insertion that would hold more nodes than buckets.
// Owns its nodes (from the general allocation), not what the values point to.
// Not copyable. Not thread-safe for writers; finds may run concurrently.
#ifndef TOLLGROVE_SDK_PACK_ID_TABLE_H_
#define TOLLGROVE_SDK_PACK_ID_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <new>

// The 28 bucket counts, ascending.
extern const uint32_t kIdTablePrimes[28];
// First prime of the list greater than n (the last prime when none is).
uint32_t IdTableNextPrime(uint64_t n);

template <typename V>
class VIdTable {
 public:
  // Starts with the first listed prime greater than hint buckets
  // (128 gives 193, 2048 gives 3079).
  explicit VIdTable(size_t hint) { Allocate(IdTableNextPrime(hint)); }
  ~VIdTable() {
    Clear();
    delete[] buckets_;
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
    Node** fresh = new (std::nothrow) Node*[count]();
    if (fresh == nullptr) return false;
    for (uint32_t b = 0; b < bucket_count_; ++b) {
      Node* node = buckets_[b];
      while (node != nullptr) {
        Node* next = node->next;
        uint32_t to = node->key % count;
        node->next = fresh[to];
        fresh[to] = node;
        node = next;
      }
    }
    delete[] buckets_;
    buckets_ = fresh;
    bucket_count_ = count;
    return true;
  }

  // Adds key -> value at the head of its chain. False when the key is
  // present (nothing changes) or memory cannot be had.
  bool Insert(uint32_t key, const V& value) {
    if (buckets_ == nullptr) return false;
    uint32_t b = key % bucket_count_;
    for (Node* node = buckets_[b]; node != nullptr; node = node->next) {
      if (node->key == key) return false;
    }
    Node* node = new (std::nothrow) Node{buckets_[b], value, key};
    if (node == nullptr) return false;
    buckets_[b] = node;
    ++size_;
    return true;
  }

  // The value stored for key, or null.
  V* Find(uint32_t key) const {
    if (buckets_ == nullptr) return nullptr;
    for (Node* node = buckets_[key % bucket_count_]; node != nullptr; node = node->next) {
      if (node->key == key) return &node->value;
    }
    return nullptr;
  }

  // Removes every node; the bucket array keeps its size.
  void Clear() {
    for (uint32_t b = 0; b < bucket_count_; ++b) {
      Node* node = buckets_[b];
      while (node != nullptr) {
        Node* next = node->next;
        delete node;
        node = next;
      }
      buckets_[b] = nullptr;
    }
    size_ = 0;
  }

  size_t size() const { return size_; }
  uint32_t bucket_count() const { return bucket_count_; }

 private:
  struct Node {
    Node* next;
    V value;
    uint32_t key;
  };

  void Allocate(uint32_t count) {
    buckets_ = new (std::nothrow) Node*[count]();
    bucket_count_ = buckets_ != nullptr ? count : 0;
  }

  Node** buckets_ = nullptr;
  uint32_t bucket_count_ = 0;
  size_t size_ = 0;
};

#endif  // TOLLGROVE_SDK_PACK_ID_TABLE_H_
