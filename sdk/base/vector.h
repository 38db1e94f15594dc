// The SDK's sequence container, vsdk::vector (never confused with std::vector).
//
// Storage comes from the memory manager's object allocation (operator new,
// nothrow form) and grows, when full, to r + size / 2 + 2 elements with
// r = size + 1 (5 while r is at most 4): 5, 10, 18, 30, 48, 75 ... from empty.
// operator[] asserts "pos >=0 && pos < _cur_size" (also in release builds);
// a failed growth reports "newdata" (to the assertion handler, else as debug
// output, never ending the program: memory running short is a result, not a
// programming error) and leaves the vector as it was; push_back says so.
// erase and clear keep the storage; only the destructor returns it.
//
// Ownership: the vector owns its elements' storage; a vector of pointers never
// owns what they point to. Copies are deep. No lock: one thread at a time.
#ifndef TOLLGROVE_SDK_BASE_VECTOR_H_
#define TOLLGROVE_SDK_BASE_VECTOR_H_

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "sdk/log/debug_output.h"

namespace vsdk {

template <class T>
class vector {
 public:
  typedef T value_type;
  typedef T* iterator;
  typedef const T* const_iterator;

  // Empty: no storage, all fields zero.
  vector() : _begin(nullptr), _end(nullptr), _capacity(0), _cur_size(0) {}

  // n copies of value in storage for exactly n elements (none when n <= 0).
  vector(int n, const T& value) : vector() {
    if (n <= 0) return;
    T* data = AllocStorage(n);
    if (data == nullptr) return;
    for (int i = 0; i < n; ++i) new (data + i) T(value);
    _begin = data;
    _capacity = n;
    _cur_size = n;
    _end = _begin + n;
  }

  // Deep copy with capacity equal to other's size.
  vector(const vector& other) : vector() { CopyFrom(other); }
  vector& operator=(const vector& other) {
    if (this != &other) {
      vector copy(other);
      swap(copy);
    }
    return *this;
  }

  // Destroys the elements and returns the storage.
  ~vector() {
    clear();
    ::operator delete(static_cast<void*>(_begin));
  }

  // Appends a copy of value, growing when full; false (and nothing appended)
  // when the growth failed.
  bool push_back(const T& value) {
    if (_cur_size == _capacity) {
      const int r = _cur_size + 1;
      const int64_t wanted =
          r > 4 ? static_cast<int64_t>(r) + _cur_size / 2 + 2 : 5;
      T* data = AllocStorage(wanted);
      if (data == nullptr) return false;
      for (int i = 0; i < _cur_size; ++i) new (data + i) T(_begin[i]);
      // Built before the old elements go: value may be one of them.
      new (data + _cur_size) T(value);
      DestroyRange(_begin, _end);
      ::operator delete(static_cast<void*>(_begin));
      _begin = data;
      _capacity = static_cast<int32_t>(wanted);
      _end = _begin + _cur_size;
    } else {
      new (_end) T(value);
    }
    ++_cur_size;
    ++_end;
    return true;
  }

  // Element pos; asserts the index (compared without sign) is below the size.
  T& operator[](int pos) {
    CheckIndex(pos);
    return _begin[pos];
  }
  const T& operator[](int pos) const {
    CheckIndex(pos);
    return _begin[pos];
  }

  int size() const { return _cur_size; }
  int capacity() const { return _capacity; }
  bool empty() const { return _cur_size == 0; }
  T* begin() { return _begin; }
  T* end() { return _end; }
  const T* begin() const { return _begin; }
  const T* end() const { return _end; }

  // Removes the element at position; returns a pointer to the same index
  // (now the next element). An empty vector returns end().
  T* erase(T* position) {
    if (_cur_size == 0 || position >= _end) return _end;
    for (T* p = position; p + 1 < _end; ++p) *p = *(p + 1);
    --_end;
    _end->~T();
    --_cur_size;
    return position;
  }

  // Removes [first, last), moving the later elements down; returns first.
  T* erase(T* first, T* last) {
    if (first == last) return first;
    T* dst = first;
    for (T* src = last; src < _end; ++src, ++dst) *dst = *src;
    DestroyRange(dst, _end);
    const int removed = static_cast<int>(_end - dst);
    _cur_size -= removed;
    _end -= removed;
    return first;
  }

  // Removes every element; keeps the storage.
  void clear() { erase(_begin, _end); }

  // Exchanges all four fields with other.
  void swap(vector& other) {
    std::swap(_begin, other._begin);
    std::swap(_end, other._end);
    std::swap(_capacity, other._capacity);
    std::swap(_cur_size, other._cur_size);
  }

 private:
  void CheckIndex(int pos) const {
    if (static_cast<uint32_t>(pos) >= static_cast<uint32_t>(_cur_size)) {
      AssertFailed("pos >=0 && pos < _cur_size", __FILE__, __LINE__);
      // No element to hand back: a handler that returns cannot make it safe.
      std::abort();
    }
  }

  // Storage for n elements, or null after reporting "newdata". Byte sizes
  // beyond 32 bits are not requested (the memory manager cannot serve them).
  static T* AllocStorage(int64_t n) {
    void* data = nullptr;
    if (n > 0 && n <= INT32_MAX &&
        static_cast<uint64_t>(n) * sizeof(T) <= UINT32_MAX) {
      data = ::operator new(static_cast<size_t>(n) * sizeof(T), std::nothrow);
    }
    if (data == nullptr) AssertRecoverable("newdata", __FILE__, __LINE__);
    return static_cast<T*>(data);
  }

  static void DestroyRange(T* first, T* last) {
    for (T* p = first; p < last; ++p) p->~T();
  }

  void CopyFrom(const vector& other) {
    if (other._cur_size == 0) return;
    T* data = AllocStorage(other._cur_size);
    if (data == nullptr) return;
    for (int i = 0; i < other._cur_size; ++i) new (data + i) T(other._begin[i]);
    _begin = data;
    _capacity = other._cur_size;
    _cur_size = other._cur_size;
    _end = _begin + _cur_size;
  }

  T* _begin;          // storage, null while nothing is allocated
  T* _end;            // _begin + _cur_size
  int32_t _capacity;  // elements the storage can hold
  int32_t _cur_size;  // elements in use
};

}  // namespace vsdk

#endif  // TOLLGROVE_SDK_BASE_VECTOR_H_
