// VString: the SDK's string of 8-bit characters in the process code page.
//
// A VString holds one pointer to the first character of a counted buffer
// (reference count, length, capacity: three signed 32-bit integers, then the
// characters and a NUL). Copies share one buffer until one of them changes it
// (copy-on-write). An empty string points at one static shared empty buffer
// that is never written or freed. A buffer taken with LockBuffer has count -1
// and is never shared: copying such a string duplicates its characters.
//
// Buffers come from MemAlloc in capacity classes of 63, 127, 255 and 511
// characters (76, 140, 268 and 524 bytes); longer texts get exactly what they
// need. Reference counts are plain integers: a string and every string sharing
// its buffer are used by one thread at a time. The shared empty buffer may be
// read from any thread.
//
// Caller rule: a locked string is unlocked with UnlockBuffer before it is
// assigned, appended to, cut, formatted or emptied (the destructor unlocks).
//
// Allocation failure: an operation whose new buffer cannot be had leaves the
// string empty; GetBuffer and LockBuffer then return null.
#ifndef TOLLGROVE_SDK_BASE_VSTRING_H_
#define TOLLGROVE_SDK_BASE_VSTRING_H_

#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "sdk/base/vstring_buffer.h"

class VString {
 public:
  // The shared empty buffer.
  VString();
  // Shares s's buffer (count + 1); a locked s is copied; an empty s gives the empty string.
  VString(const VString& s);
  // Copy of a zero-terminated text; null counts as an empty text.
  // The length is measured inline, so a literal's is known at compile time.
  VString(const char* s)  // NOLINT: implicit like the SDK's users expect
      : chars_(FromText(s, s == nullptr ? 0 : __builtin_strlen(s))) {}
  // Copy of exactly n bytes of s (NUL bytes included); n = 0 gives the empty string.
  VString(const char* s, int n);
  // A new buffer of length n filled with ch (a buffer is allocated even for n = 0).
  VString(char ch, int n);
  // Unlocks a locked buffer, then drops the reference.
  ~VString();

  // Assignment forms; each returns the string itself.
  VString& operator=(const VString& s);
  VString& operator=(const char* s) {
    const size_t n = s == nullptr ? 0 : __builtin_strlen(s);
    if (!VStringAssignInPlace(chars_, s, n)) AssignText(s, n);
    return *this;
  }
  VString& operator=(char ch);

  // Append forms; appending nothing changes nothing; appending a string to itself is allowed.
  VString& operator+=(char ch);
  VString& operator+=(const char* s) {
    const size_t n = s == nullptr ? 0 : __builtin_strlen(s);
    if (!VStringAppendInPlace(chars_, s, n)) AppendText(s, n);
    return *this;
  }
  VString& operator+=(const VString& s) {
    if (!VStringAppendInPlace(chars_, s.chars_, static_cast<size_t>(VStringHeaderOf(s.chars_)->length))) {
      AppendText(s.chars_, static_cast<size_t>(VStringHeaderOf(s.chars_)->length));
    }
    return *this;
  }

  // Concatenations; a null pointer counts as an empty text.
  friend VString operator+(const VString& a, const VString& b);
  friend VString operator+(const VString& a, const char* b);
  friend VString operator+(const char* a, const VString& b);
  // String then character: a NUL character gives an unshared copy of a.
  friend VString operator+(const VString& a, char ch);
  // Character then string: a NUL character gives the empty string.
  friend VString operator+(char ch, const VString& b);

  // Drops the buffer and takes the shared empty buffer.
  void Empty();

  // Ordinal comparison of unsigned bytes: exactly -1, 0 or 1. 0 for the own pointer.
  int Compare(const char* s) const;
  // _stricmp of the two texts (only the sign matters). 0 for the own pointer.
  int CompareNoCase(const char* s) const;
  // Same bytes and same end (length + 1 bytes compared); s must not be null.
  bool operator==(const char* s) const;
  // Same buffer, or same length and same bytes.
  bool operator==(const VString& s) const;

  // Number of characters in use.
  int GetLength() const;
  // True only for the shared empty buffer (an owned buffer of length 0 is not empty).
  bool IsEmpty() const;
  // The NUL-terminated text.
  operator const char*() const { return chars_; }
  // Writable character i after unsharing; i must lie in [0, length).
  char& operator[](int i);
  // Read access to character i; i must lie in [0, length].
  char operator[](int i) const { return chars_[i]; }

  // A writable pointer to a buffer of at least min_capacity characters (0 counts
  // as 1); null for a negative capacity. End the edit with ReleaseBuffer.
  char* GetBuffer(int min_capacity);
  // Ends a GetBuffer edit (only when the count is 1): -1 measures up to the first
  // NUL, 0 takes the empty string, a length in (0, capacity] is set and terminated.
  void ReleaseBuffer(int new_length = -1);
  // A pointer into an own buffer marked locked (count -1); null for the empty
  // string or a buffer already locked.
  char* LockBuffer();
  // Recounts the length up to the first NUL and sets the count to 1 (locked only).
  void UnlockBuffer();

  // ASCII case conversion in place, leaving double-byte characters of the code
  // page alone; both return the character pointer.
  const char* MakeUpper();
  const char* MakeLower();

  // Removes the leading run of whitespace (bytes 1..32), of ch, or of bytes in set.
  void TrimLeft();
  void TrimLeft(char ch);
  void TrimLeft(const char* set);
  // Removes the trailing run the same way.
  void TrimRight();
  void TrimRight(char ch);
  void TrimRight(const char* set);
  // Removes n characters from the front / the end (n <= 0: nothing).
  void CutLeft(int n);
  void CutRight(int n);

  // First index i >= start of ch, or -1.
  int Find(char ch, int start = 0) const;
  // strstr from index start (0 <= start < length), as an index from the start, or -1.
  int Find(const char* sub, int start = 0) const;
  // strrchr: the last ch (NUL finds the terminator at index length), or -1.
  int ReverseFind(char ch) const;
  // 0 when any byte of set occurs in the string, else -1 (not a position).
  int FindOneOf(const char* set) const;

  // printf-style formatting (the SDK's grammar: I64, %S wide text, C-locale
  // numbers) into the string; returns the string itself.
  VString& Format(const char* format, ...);
  VString& FormatV(const char* format, va_list args);

  // Upper estimate of the characters the format will produce; walks args like
  // the formatting does (args itself is not consumed: a copy is walked).
  static int EstimateFormatLength(const char* format, va_list args);

 private:
  // A new buffer holding the n characters at s; the empty string for n = 0 or
  // when no buffer can be had. The copy is inline (constant n for a literal).
  static char* FromText(const char* s, size_t n) {
    char* p = NewTextBuffer(n);
    if (p == nullptr) return EmptyText();
    std::memcpy(p, s, n * sizeof(char));
    p[n] = 0;
    return p;
  }
  // The general paths behind the inline text operations.
  static char* NewTextBuffer(size_t n);
  static char* EmptyText();
  void AssignText(const char* s, size_t n);
  void AppendText(const char* s, size_t n);

  char* chars_;
};

#endif  // TOLLGROVE_SDK_BASE_VSTRING_H_
