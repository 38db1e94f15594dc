// VWString: the SDK's string of UTF-16 code units (char16_t).
//
// A VWString holds one pointer to the first character of a counted buffer
// (reference count, length, capacity: three signed 32-bit integers, then the
// characters and a zero unit). Copies share one buffer until one of them changes it
// (copy-on-write). An empty string points at one static shared empty buffer
// that is never written or freed. A buffer taken with LockBuffer has count -1
// and is never shared: copying such a string duplicates its characters.
//
// It has the design of VString (vstring.h) with 16-bit characters; lengths
// and capacities count char16_t units. Its shared empty buffer is its own.
// Buffers come from MemAlloc in capacity classes of 63, 127, 255 and 511
// characters (140, 268, 524 and 1036 bytes); longer texts get exactly what
// they need. Reference counts are plain integers: a string and every string sharing
// its buffer are used by one thread at a time. The shared empty buffer may be
// read from any thread.
//
// Caller rule: a locked string is unlocked with UnlockBuffer before it is
// assigned, appended to, cut, formatted or emptied (the destructor unlocks).
//
// Allocation failure: an operation whose new buffer cannot be had leaves the
// string empty; GetBuffer and LockBuffer then return null.
#ifndef TOLLGROVE_SDK_BASE_VWSTRING_H_
#define TOLLGROVE_SDK_BASE_VWSTRING_H_

#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "sdk/base/vstring_buffer.h"

class VWString {
 public:
  // The shared empty buffer.
  VWString();
  // Shares s's buffer (count + 1); a locked s is copied; an empty s gives the empty string.
  VWString(const VWString& s);
  // Copy of a zero-terminated text; null counts as an empty text.
  // The length is measured inline, so a literal's is known at compile time.
  VWString(const char16_t* s)  // NOLINT: implicit like the SDK's users expect
      : chars_(FromText(s, s == nullptr ? 0 : VStringUnitLength(s))) {}
  // Copy of exactly n units of s (zero units included); n = 0 gives the empty string.
  VWString(const char16_t* s, int n);
  // A new buffer of length n filled with ch (a buffer is allocated even for n = 0).
  VWString(char16_t ch, int n);
  // Unlocks a locked buffer, then drops the reference.
  ~VWString();

  // Assignment forms; each returns the string itself.
  VWString& operator=(const VWString& s);
  VWString& operator=(const char16_t* s) {
    const size_t n = s == nullptr ? 0 : VStringUnitLength(s);
    if (!VStringAssignInPlace(chars_, s, n)) AssignText(s, n);
    return *this;
  }
  VWString& operator=(char16_t ch);

  // Append forms; appending nothing changes nothing; appending a string to itself is allowed.
  VWString& operator+=(char16_t ch);
  VWString& operator+=(const char16_t* s) {
    const size_t n = s == nullptr ? 0 : VStringUnitLength(s);
    if (!VStringAppendInPlace(chars_, s, n)) AppendText(s, n);
    return *this;
  }
  VWString& operator+=(const VWString& s) {
    if (!VStringAppendInPlace(chars_, s.chars_, static_cast<size_t>(VStringHeaderOf(s.chars_)->length))) {
      AppendText(s.chars_, static_cast<size_t>(VStringHeaderOf(s.chars_)->length));
    }
    return *this;
  }

  // Concatenations; a null pointer counts as an empty text.
  friend VWString operator+(const VWString& a, const VWString& b);
  friend VWString operator+(const VWString& a, const char16_t* b);
  friend VWString operator+(const char16_t* a, const VWString& b);
  // String then character: a zero character gives an unshared copy of a.
  friend VWString operator+(const VWString& a, char16_t ch);
  // Character then string: a zero character gives the empty string.
  friend VWString operator+(char16_t ch, const VWString& b);

  // Drops the buffer and takes the shared empty buffer.
  void Empty();

  // Ordinal comparison of unsigned 16-bit units: exactly -1, 0 or 1. 0 for the own pointer.
  int Compare(const char16_t* s) const;
  // _wcsicmp of the two texts (only the sign matters). 0 for the own pointer.
  int CompareNoCase(const char16_t* s) const;
  // Same units and same end (length + 1 units compared); s must not be null.
  bool operator==(const char16_t* s) const;
  // Same buffer, or same length and same units.
  bool operator==(const VWString& s) const;

  // Number of characters in use.
  int GetLength() const;
  // True only for the shared empty buffer (an owned buffer of length 0 is not empty).
  bool IsEmpty() const;
  // The zero-terminated text.
  operator const char16_t*() const { return chars_; }
  // Writable character i after unsharing; i must lie in [0, length).
  char16_t& operator[](int i);
  // Read access to character i; i must lie in [0, length].
  char16_t operator[](int i) const { return chars_[i]; }

  // A writable pointer to a buffer of at least min_capacity characters (0 counts
  // as 1); null for a negative capacity. End the edit with ReleaseBuffer.
  char16_t* GetBuffer(int min_capacity);
  // Ends a GetBuffer edit (only when the count is 1): -1 measures up to the first
  // zero, 0 takes the empty string, a length in (0, capacity] is set and terminated.
  void ReleaseBuffer(int new_length = -1);
  // A pointer into an own buffer marked locked (count -1); null for the empty
  // string or a buffer already locked.
  char16_t* LockBuffer();
  // Recounts the length up to the first zero and sets the count to 1 (locked only).
  void UnlockBuffer();

  // ASCII case conversion in place (_wcsupr / _wcslwr); both return the character pointer.
  const char16_t* MakeUpper();
  const char16_t* MakeLower();

  // Removes the leading run of whitespace (units 1..32), of ch, or of units in set.
  void TrimLeft();
  void TrimLeft(char16_t ch);
  void TrimLeft(const char16_t* set);
  // Removes the trailing run the same way.
  void TrimRight();
  void TrimRight(char16_t ch);
  void TrimRight(const char16_t* set);
  // Removes n characters from the front / the end (n <= 0: nothing).
  void CutLeft(int n);
  void CutRight(int n);

  // First index i >= start of ch, or -1.
  int Find(char16_t ch, int start = 0) const;
  // wcsstr from index start (0 <= start < length), as an index from the start, or -1.
  int Find(const char16_t* sub, int start = 0) const;
  // wcsrchr: the last ch (zero finds the terminator at index length), or -1.
  int ReverseFind(char16_t ch) const;
  // 0 when any unit of set occurs in the string, else -1 (not a position).
  int FindOneOf(const char16_t* set) const;

  // printf-style formatting over 16-bit text (vcrt::_vswprintf: %s takes a
  // const char16_t*, %S a narrow text; C-locale numbers); returns the string itself.
  VWString& Format(const char16_t* format, ...);
  VWString& FormatV(const char16_t* format, va_list args);

  // Upper estimate of the characters the format will produce; walks args like
  // the formatting does (args itself is not consumed: a copy is walked).
  static int EstimateFormatLength(const char16_t* format, va_list args);

 private:
  // A new buffer holding the n characters at s; the empty string for n = 0 or
  // when no buffer can be had. The copy is inline (constant n for a literal).
  static char16_t* FromText(const char16_t* s, size_t n) {
    char16_t* p = NewTextBuffer(n);
    if (p == nullptr) return EmptyText();
    std::memcpy(p, s, n * sizeof(char16_t));
    p[n] = 0;
    return p;
  }
  // The general paths behind the inline text operations.
  static char16_t* NewTextBuffer(size_t n);
  static char16_t* EmptyText();
  void AssignText(const char16_t* s, size_t n);
  void AppendText(const char16_t* s, size_t n);

  char16_t* chars_;
};

#endif  // TOLLGROVE_SDK_BASE_VWSTRING_H_
