// Growable arrays of plain values (VArray) and of typed pointers (VPtrArray).
//
// Storage comes from the SDK memory manager and grows by a fixed step (16
// elements unless changed through SetSize), so an array filled with Add grows
// to 16, 32, 48 ... elements. Allocation failures are reported through the
// debug output ("<!> VArray::Allocate, Not enough memory!") and a false
// result. Index arguments are not checked: 0 <= index, 0 <= n and
// index + n <= GetSize() are the caller's to ensure.
//
// Ownership: an array owns its storage only. A VPtrArray (or VArray of
// pointers) never owns what its elements point to; destroying it frees only
// the pointer storage. Arrays are not copyable. No lock: one thread at a time.
#ifndef TOLLGROVE_SDK_BASE_VARRAY_H_
#define TOLLGROVE_SDK_BASE_VARRAY_H_

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "sdk/log/debug_output.h"
#include "sdk/memory/memory.h"

// T is the element type, ARG_T the type elements are passed in (T or T&).
// Elements are moved between blocks byte-wise, so T must be trivially
// copyable (pointers and plain records such as NAMEBUFFER).
template <class T, class ARG_T>
class VArray {
  static_assert(std::is_trivially_copyable_v<T>,
                "VArray holds plain values only");

 public:
  // Empty, no storage, grow step 16.
  VArray() : data_(nullptr), count_(0), capacity_(0), growBy_(16) {}
  // Frees the storage (not what pointer elements point to).
  virtual ~VArray() { RemoveAll(true); }

  VArray(const VArray&) = delete;
  VArray& operator=(const VArray&) = delete;

  // Appends value, growing by the grow step when full; returns the new
  // element's index, or -1 (nothing stored) when the storage cannot grow.
  int Add(ARG_T value) {
    // Copied first: value may live in the block that growing frees.
    const T copy = value;
    if (count_ >= capacity_) {
      if (!Allocate(growBy_) || count_ >= capacity_) return -1;
    }
    data_[count_] = copy;
    return count_++;
  }

  // Grows the capacity by n elements (n >= 0); false (array unchanged) when
  // the block cannot be had.
  bool Allocate(int n) {
    VASSERT(n >= 0);
    if (n < 0) return false;
    if (n == 0) return true;
    T* block = AllocBlock(static_cast<int64_t>(capacity_) + n);
    if (block == nullptr) {
      DebugPrint(1, "VArray::Allocate, Not enough memory!");
      return false;
    }
    Replace(block, capacity_ + n);
    return true;
  }

  // Sets the count. A nonzero grow_by replaces the grow step. Size 0 frees
  // the storage; a size within the capacity only changes the count (new
  // elements hold whatever the storage holds); a larger size allocates exactly
  // new_size elements. False (array unchanged) when that block cannot be had
  // or new_size is negative.
  bool SetSize(int new_size, int grow_by = 0) {
    if (new_size < 0) return false;
    if (grow_by != 0) growBy_ = grow_by;
    if (new_size == 0) {
      RemoveAll(true);
      return true;
    }
    if (new_size <= capacity_) {
      count_ = new_size;
      return true;
    }
    T* block = AllocBlock(new_size);
    if (block == nullptr) {
      DebugPrint(1, "VArray::SetSize, Not enough memory!");
      return false;
    }
    Replace(block, new_size);
    count_ = new_size;
    return true;
  }

  // Removes n elements from index, moving the later ones down; keeps the storage.
  void RemoveAt(int index, int n = 1) {
    const int tail = count_ - index - n;
    if (tail > 0) {
      std::memmove(static_cast<void*>(data_ + index),
                   static_cast<const void*>(data_ + index + n),
                   static_cast<size_t>(tail) * sizeof(T));
    }
    count_ -= n;
  }

  // Count 0; with free_storage the block goes back to the memory manager.
  void RemoveAll(bool free_storage = true) {
    if (free_storage) {
      MemFree(data_);
      data_ = nullptr;
      capacity_ = 0;
    }
    count_ = 0;
  }

  int GetSize() const { return count_; }
  // Elements the storage can hold.
  int capacity() const { return capacity_; }
  // Elements added by each automatic growth.
  int grow_by() const { return growBy_; }
  // The storage (null while nothing is allocated).
  T* data() { return data_; }
  const T* data() const { return data_; }

  // Element index; not checked.
  T& operator[](int index) { return data_[index]; }
  const T& operator[](int index) const { return data_[index]; }

 private:
  // A block for n elements, or null. Sizes beyond 32 bits (or a count beyond
  // 31 bits) cannot be had: nothing is requested for them.
  static T* AllocBlock(int64_t n) {
    if (n <= 0 || n > INT32_MAX) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T);
    if (bytes > UINT32_MAX) return nullptr;
    return static_cast<T*>(MemAlloc(static_cast<size_t>(bytes)));
  }

  // Copies the count elements into block (capacity new_capacity) and frees the old one.
  void Replace(T* block, int new_capacity) {
    if (count_ > 0) {
      std::memcpy(static_cast<void*>(block), static_cast<const void*>(data_),
                  static_cast<size_t>(count_) * sizeof(T));
    }
    MemFree(data_);
    data_ = block;
    capacity_ = new_capacity;
  }

  T* data_;       // storage, null while nothing is allocated
  int32_t count_;     // elements in use
  int32_t capacity_;  // elements the storage can hold
  int32_t growBy_;    // elements added by each automatic growth
};

// Array of typed pointers (TPtr is a pointer type, e.g. VPtrArray<MARK*>),
// forwarding to a contained VArray<void*, void*>. Never owns the pointees.
template <class TPtr>
class VPtrArray {
  static_assert(std::is_pointer_v<TPtr>, "VPtrArray holds pointers");

 public:
  VPtrArray() {}
  // Frees the pointer storage only.
  virtual ~VPtrArray() {}

  VPtrArray(const VPtrArray&) = delete;
  VPtrArray& operator=(const VPtrArray&) = delete;

  // Appends value; returns its index, or -1 when the storage cannot grow.
  int Add(TPtr value) { return array_.Add(ToVoid(value)); }
  void RemoveAt(int index, int n = 1) { array_.RemoveAt(index, n); }
  void RemoveAll(bool free_storage = true) { array_.RemoveAll(free_storage); }
  bool SetSize(int new_size, int grow_by = 0) {
    return array_.SetSize(new_size, grow_by);
  }
  int GetSize() const { return array_.GetSize(); }
  int capacity() const { return array_.capacity(); }
  int grow_by() const { return array_.grow_by(); }

  // Element index; not checked.
  TPtr operator[](int index) const { return static_cast<TPtr>(array_[index]); }
  // Replaces element index; not checked.
  void SetAt(int index, TPtr value) { array_[index] = ToVoid(value); }

 private:
  static void* ToVoid(TPtr p) {
    return const_cast<void*>(static_cast<const volatile void*>(p));
  }

  VArray<void*, void*> array_;
};

#endif  // TOLLGROVE_SDK_BASE_VARRAY_H_
