// The counted buffer behind VString and VWString, and the operations both
// string classes share. Private to sdk/base (and its tests).
//
// A buffer is one MemAlloc block: a 12-byte header (reference count, length,
// capacity, signed 32-bit each) followed by capacity + 1 characters. A string
// points at the first character; the header is found 12 bytes before it.
// Count 0 marks the shared empty buffer (static, never written or freed),
// 1 a sole owner, n > 1 n sharers, -1 a buffer locked by LockBuffer.
#ifndef TOLLGROVE_SDK_BASE_VSTRING_BUFFER_H_
#define TOLLGROVE_SDK_BASE_VSTRING_BUFFER_H_

#include <cstddef>
#include <cstdint>

struct VStringHeader {
  int32_t refs;
  int32_t length;
  int32_t capacity;
};
static_assert(sizeof(VStringHeader) == 12, "the buffer header is three 32-bit integers");

// The static shared empty buffer of one character type.
template <typename Char>
struct VStringEmptyBlock {
  VStringHeader header;
  Char chars[4];
};

// Header of the buffer whose first character is chars.
template <typename Char>
inline VStringHeader* VStringHeaderOf(const Char* chars) {
  return reinterpret_cast<VStringHeader*>(
      const_cast<char*>(reinterpret_cast<const char*>(chars)) - sizeof(VStringHeader));
}

// Capacity of the class that serves a request for length n.
inline int32_t VStringCapacityFor(int32_t n) {
  if (n < 64) return 63;
  if (n < 128) return 127;
  if (n < 256) return 255;
  if (n < 512) return 511;
  return n;
}

// Bytes requested from the memory manager for a buffer of that capacity.
template <typename Char>
inline size_t VStringBlockBytes(int32_t capacity) {
  return sizeof(VStringHeader) + (static_cast<size_t>(capacity) + 1) * sizeof(Char);
}

// The in-place fast paths of assigning and appending a counted text, inline in
// the string headers so that a literal's length is known where it is copied.
// Each returns false, changing nothing, when the buffer is shared (count 2 or
// more), is the shared empty buffer or is too small; the caller then takes
// the general path. memmove: the text may lie inside the string's own buffer.

// Replaces the text of p by the n > 0 characters at s.
template <typename Char>
inline bool VStringAssignInPlace(Char* p, const Char* s, size_t n) {
  VStringHeader* h = VStringHeaderOf(p);
  if (n == 0 || h->refs >= 2 || static_cast<size_t>(h->capacity) < n) return false;
  __builtin_memmove(p, s, n * sizeof(Char));
  p[n] = 0;
  h->length = static_cast<int32_t>(n);
  return true;
}

// Appends the n characters at s to the text of p (n = 0: nothing, true).
template <typename Char>
inline bool VStringAppendInPlace(Char* p, const Char* s, size_t n) {
  if (n == 0) return true;
  VStringHeader* h = VStringHeaderOf(p);
  const int32_t length = h->length;
  if (h->refs >= 2 || static_cast<size_t>(h->capacity - length) < n) return false;
  __builtin_memmove(p + length, s, n * sizeof(Char));
  h->length = length + static_cast<int32_t>(n);
  p[length + n] = 0;
  return true;
}

// Length of a zero-terminated text of 16-bit units. Four units a round: one
// taken branch per unit would hold the loop to the processor's rate of taken
// branches. Never reads past the terminator.
constexpr size_t VStringUnitLength(const char16_t* s) {
  size_t n = 0;
  for (;; n += 4) {
    if (s[n] == 0) return n;
    if (s[n + 1] == 0) return n + 1;
    if (s[n + 2] == 0) return n + 2;
    if (s[n + 3] == 0) return n + 3;
  }
}

#endif  // TOLLGROVE_SDK_BASE_VSTRING_BUFFER_H_
