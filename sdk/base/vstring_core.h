// The copy-on-write string operations, written once for both character
// types. VString (char) and VWString (char16_t) forward to VStringCore with
// their own traits: text functions, the shared empty buffer, formatting.
// Private to sdk/base.
//
// Every operation works on a reference to the string's character pointer.
// New buffers are always built before the old one is dropped, so an argument
// that points into the string's own text stays valid while it is read.
#ifndef TOLLGROVE_SDK_BASE_VSTRING_CORE_H_
#define TOLLGROVE_SDK_BASE_VSTRING_CORE_H_

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "sdk/base/crt_format.h"
#include "sdk/base/vstring_buffer.h"
#include "sdk/memory/memory.h"

template <typename Char, typename Traits>
struct VStringCore {
  static Char* EmptyChars() { return Traits::EmptyChars(); }
  static VStringHeader* H(const Char* p) { return VStringHeaderOf(p); }
  static bool IsShared(const Char* p) { return p == EmptyChars(); }

  // A buffer for length n (count 1, length n, the class's capacity); the
  // characters and the terminator are the caller's. Null on failure.
  static Char* AllocBuffer(int64_t n) {
    if (n < 0) n = 0;
    if (n > INT32_MAX - 1) return nullptr;
    const int32_t capacity = VStringCapacityFor(static_cast<int32_t>(n));
    void* block = MemAlloc(VStringBlockBytes<Char>(capacity));
    if (block == nullptr) return nullptr;
    VStringHeader* h = static_cast<VStringHeader*>(block);
    h->refs = 1;
    h->length = static_cast<int32_t>(n);
    h->capacity = capacity;
    return reinterpret_cast<Char*>(h + 1);
  }

  // Count 0: nothing; 1: freed; any other count: decremented. (A locked
  // buffer is unlocked by its owner first; one dropped while locked is left
  // alone, since its raw pointer may still be in use.)
  static void ReleaseStringBuffer(Char* p) {
    VStringHeader* h = H(p);
    if (h->refs == 0) return;
    if (h->refs == 1) {
      MemFree(h);
    } else {
      --h->refs;
    }
  }

  // Drops a reference the way assignment does: below 2 released, else decremented.
  static void Drop(Char* p) {
    VStringHeader* h = H(p);
    if (h->refs < 2) {
      ReleaseStringBuffer(p);
    } else {
      --h->refs;
    }
  }

  // A buffer for the n characters of a text (not yet copied); null for n = 0,
  // for a length that does not fit or when no memory can be had.
  static Char* NewTextBuffer(size_t n) {
    if (n == 0 || n > static_cast<size_t>(INT32_MAX - 1)) return nullptr;
    return AllocBuffer(static_cast<int64_t>(n));
  }

  // Copy of exactly n characters (NULs included); 0 gives the shared empty buffer.
  static Char* AllocThenCopy(const Char* src, int64_t n) {
    if (n <= 0) return EmptyChars();
    Char* p = AllocBuffer(n);
    if (p == nullptr) return EmptyChars();
    std::memcpy(p, src, static_cast<size_t>(n) * sizeof(Char));
    p[n] = 0;
    return p;
  }

  // (a, la) followed by (b, lb).
  static Char* Concat(const Char* a, int64_t la, const Char* b, int64_t lb) {
    if (lb <= 0) return AllocThenCopy(a, la);
    Char* p = AllocBuffer(la + lb);
    if (p == nullptr) return EmptyChars();
    if (la > 0) std::memcpy(p, a, static_cast<size_t>(la) * sizeof(Char));
    std::memcpy(p + la, b, static_cast<size_t>(lb) * sizeof(Char));
    p[la + lb] = 0;
    return p;
  }

  // Copies n characters; short texts (up to 16 bytes) are read whole before
  // anything is written, so an overlapping source is safe, and skip the
  // library call.
  static void MoveForward(Char* dst, const Char* src, int64_t n) {
    const size_t bytes = static_cast<size_t>(n) * sizeof(Char);
    unsigned char* d = reinterpret_cast<unsigned char*>(dst);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    if (bytes >= 8 && bytes <= 16) {
      uint64_t head, tail;
      std::memcpy(&head, s, 8);
      std::memcpy(&tail, s + bytes - 8, 8);
      std::memcpy(d, &head, 8);
      std::memcpy(d + bytes - 8, &tail, 8);
    } else if (bytes >= 4 && bytes < 8) {
      uint32_t head, tail;
      std::memcpy(&head, s, 4);
      std::memcpy(&tail, s + bytes - 4, 4);
      std::memcpy(d, &head, 4);
      std::memcpy(d + bytes - 4, &tail, 4);
    } else if (bytes < 4) {
      unsigned char b[3];
      for (size_t i = 0; i < bytes; ++i) b[i] = s[i];
      for (size_t i = 0; i < bytes; ++i) d[i] = b[i];
    } else {
      std::memmove(dst, src, bytes);
    }
  }

  static int64_t TextLength(const Char* s) { return s == nullptr ? 0 : Traits::Length(s); }

  // ---- construction ---------------------------------------------------------

  static Char* CopyOf(Char* s) {
    if (IsShared(s)) return EmptyChars();
    VStringHeader* h = H(s);
    if (h->refs < 0) return AllocThenCopy(s, h->length);
    ++h->refs;
    return s;
  }

  static Char* Repeat(Char ch, int n) {
    if (n < 0) n = 0;
    Char* p = AllocBuffer(n);
    if (p == nullptr) return EmptyChars();
    for (int i = 0; i < n; ++i) p[i] = ch;
    p[n] = 0;
    return p;
  }

  static void Destroy(Char*& p) {
    VStringHeader* h = H(p);
    if (h->refs < 0) h->refs = 1;
    ReleaseStringBuffer(p);
    p = EmptyChars();
  }

  // ---- concatenation ----------------------------------------------------------

  static Char* StringThenChar(const Char* a, int64_t la, Char ch) {
    if (ch == 0) return AllocThenCopy(a, la);
    return Concat(a, la, &ch, 1);
  }

  static Char* CharThenString(Char ch, const Char* b, int64_t lb) {
    if (ch == 0) return EmptyChars();
    return Concat(&ch, 1, b, lb);
  }

  // ---- assignment ---------------------------------------------------------------

  static void AssignString(Char*& p, Char* s) {
    if (p == s) return;
    if (IsShared(s)) {
      ReleaseStringBuffer(p);
      p = EmptyChars();
      return;
    }
    VStringHeader* hs = H(s);
    if (hs->refs < 0) {
      VStringHeader* h = H(p);
      if (!IsShared(p) && h->refs < 2 && h->capacity >= hs->length) {
        std::memcpy(p, s, static_cast<size_t>(hs->length) * sizeof(Char));
        p[hs->length] = 0;
        h->length = hs->length;
      } else {
        Char* copy = AllocThenCopy(s, hs->length);
        Drop(p);
        p = copy;
      }
      return;
    }
    ++hs->refs;
    ReleaseStringBuffer(p);
    p = s;
  }

  // Assignment of the n characters at s (s == null or n == 0: the empty string).
  static void AssignText(Char*& p, const Char* s, int64_t n) {
    if (s == nullptr || n <= 0) {
      ReleaseStringBuffer(p);
      p = EmptyChars();
      return;
    }
    VStringHeader* h = H(p);
    if (h->refs < 2 && h->capacity >= n) {
      MoveForward(p, s, n);
      p[n] = 0;
      h->length = static_cast<int32_t>(n);
      return;
    }
    Char* copy = AllocThenCopy(s, n);
    Drop(p);
    p = copy;
  }

  static void AssignChar(Char*& p, Char ch) {
    if (ch == 0) {
      ReleaseStringBuffer(p);
      p = EmptyChars();
      return;
    }
    if (IsShared(p)) {
      p = AllocBuffer(1);
      if (p == nullptr) {
        p = EmptyChars();
        return;
      }
    } else if (H(p)->refs < 2) {
      H(p)->refs = 1;
    } else {
      --H(p)->refs;
      p = AllocBuffer(1);
      if (p == nullptr) {
        p = EmptyChars();
        return;
      }
    }
    p[0] = ch;
    p[1] = 0;
    H(p)->length = 1;
  }

  // ---- append -------------------------------------------------------------------

  static void Append(Char*& p, const Char* s, int64_t n) {
    if (n <= 0) return;
    VStringHeader* h = H(p);
    if (h->refs >= 2) {
      --h->refs;  // the other sharers keep the old text alive while it is read
      p = Concat(p, h->length, s, n);
      return;
    }
    if (h->capacity >= h->length + n) {
      MoveForward(p + h->length, s, n);
      h->length += static_cast<int32_t>(n);
      p[h->length] = 0;
      return;
    }
    Char* old = p;
    p = Concat(old, h->length, s, n);
    ReleaseStringBuffer(old);
  }

  // ---- comparison ---------------------------------------------------------------

  static int Compare(const Char* p, const Char* s) {
    if (s == p) return 0;
    if (s == nullptr) s = EmptyChars();
    using U = typename Traits::Unsigned;
    for (size_t i = 0;; ++i) {
      const U a = static_cast<U>(p[i]);
      const U b = static_cast<U>(s[i]);
      if (a != b) return a < b ? -1 : 1;
      if (a == 0) return 0;
    }
  }

  static int CompareNoCase(const Char* p, const Char* s) {
    if (s == p) return 0;
    if (s == nullptr) s = EmptyChars();
    return Traits::CompareNoCase(p, s);
  }

  // The length + 1 characters, terminator included, without reading past the
  // terminator of s when s is shorter.
  static bool EqualsText(const Char* p, const Char* s) {
    if (s == nullptr) return false;
    const int32_t n = H(p)->length;
    for (int32_t i = 0; i <= n; ++i) {
      if (p[i] != s[i]) return false;
      if (s[i] == 0 && i < n) return false;
    }
    return true;
  }

  static bool EqualsString(const Char* p, const Char* s) {
    if (p == s) return true;
    const int32_t n = H(p)->length;
    if (n != H(s)->length) return false;
    return std::memcmp(p, s, static_cast<size_t>(n) * sizeof(Char)) == 0;
  }

  // ---- editing --------------------------------------------------------------------

  // Gives the string a buffer of its own (count 1) when it is shared.
  static void Unshare(Char*& p) {
    VStringHeader* h = H(p);
    if (h->refs > 1) {
      --h->refs;
      p = AllocThenCopy(p, h->length);
    }
  }

  // A buffer for n characters holding the old text and length.
  static Char* Regrow(const Char* old, int32_t old_length, int64_t n) {
    Char* p = AllocBuffer(n);
    if (p == nullptr) return nullptr;
    if (old_length > 0) std::memcpy(p, old, static_cast<size_t>(old_length) * sizeof(Char));
    p[old_length] = 0;
    H(p)->length = old_length;
    return p;
  }

  static Char* GetBuffer(Char*& p, int min_capacity) {
    if (min_capacity < 0) return nullptr;
    if (min_capacity == 0) min_capacity = 1;
    VStringHeader* h = H(p);
    if (IsShared(p)) {
      Char* q = AllocBuffer(min_capacity);
      if (q == nullptr) return nullptr;
      q[0] = 0;
      H(q)->length = 0;
      p = q;
    } else if (h->refs > 1) {
      Char* q = h->length >= min_capacity ? AllocThenCopy(p, h->length)
                                          : Regrow(p, h->length, min_capacity);
      if (q == nullptr || IsShared(q)) return nullptr;
      --h->refs;
      p = q;
    } else if (h->capacity < min_capacity) {
      Char* q = Regrow(p, h->length, min_capacity);
      if (q == nullptr) return nullptr;
      ReleaseStringBuffer(p);
      p = q;
    }
    return p;
  }

  static void ReleaseBuffer(Char*& p, int new_length) {
    VStringHeader* h = H(p);
    if (h->refs != 1) return;
    if (new_length == -1) {
      // Measured within the buffer: an edit that wrote no terminator ends at capacity.
      new_length = static_cast<int>(Traits::BoundedLength(p, static_cast<size_t>(h->capacity)));
    }
    if (new_length < 0 || new_length > h->capacity) return;
    if (new_length == 0) {
      ReleaseStringBuffer(p);
      p = EmptyChars();
      return;
    }
    h->length = new_length;
    p[new_length] = 0;
  }

  static Char* LockBuffer(Char*& p) {
    VStringHeader* h = H(p);
    if (h->refs <= 0) return nullptr;
    if (h->refs > 1) {
      // A private copy; an empty text still gets a buffer of its own, since
      // the shared empty buffer must never be marked locked.
      Char* q = Regrow(p, h->length, h->length);
      if (q == nullptr) return nullptr;
      --h->refs;
      p = q;
    }
    H(p)->refs = -1;
    return p;
  }

  static void UnlockBuffer(Char* p) {
    VStringHeader* h = H(p);
    if (h->refs >= 0) return;
    h->length = static_cast<int32_t>(Traits::BoundedLength(p, static_cast<size_t>(h->capacity)));
    p[h->length] = 0;
    h->refs = 1;
  }

  // ---- trimming and cutting ---------------------------------------------------------

  static bool IsSpace(Char c) {
    const auto u = static_cast<typename Traits::Unsigned>(c);
    return u >= 1 && u <= 32;
  }

  static bool InSet(Char c, const Char* set) {
    if (c == 0) return false;
    for (; *set != 0; ++set) {
      if (*set == c) return true;
    }
    return false;
  }

  template <typename Match>
  static int LeadingRun(const Char* p, Match match) {
    const int32_t n = H(p)->length;
    int32_t i = 0;
    while (i < n && match(p[i])) ++i;
    return i;
  }

  template <typename Match>
  static int TrailingRun(const Char* p, Match match) {
    const int32_t n = H(p)->length;
    int32_t i = n;
    while (i > 0 && match(p[i - 1])) --i;
    return n - i;
  }

  // Cuts n characters off the left or the right end: in place when the
  // buffer is not shared, else into a copy of what is kept.
  static void Cut(Char*& p, int n, bool from_left) {
    VStringHeader* h = H(p);
    if (h->length == 0 || n <= 0) return;
    if (n >= h->length) {
      ReleaseStringBuffer(p);
      p = EmptyChars();
      return;
    }
    const int32_t rest = h->length - n;
    const Char* kept = from_left ? p + n : p;
    if (h->refs < 2) {
      if (from_left) std::memmove(p, kept, static_cast<size_t>(rest) * sizeof(Char));
      p[rest] = 0;
      h->length = rest;
    } else {
      --h->refs;
      p = AllocThenCopy(kept, rest);
    }
  }

  static void CutLeft(Char*& p, int n) { Cut(p, n, true); }
  static void CutRight(Char*& p, int n) { Cut(p, n, false); }

  // ---- search -------------------------------------------------------------------

  static int FindChar(const Char* p, Char ch, int start) {
    const int32_t n = H(p)->length;
    if (n == 0 || start < 0) return -1;
    for (int32_t i = start; i < n; ++i) {
      if (p[i] == ch) return i;
    }
    return -1;
  }

  static int FindText(const Char* p, const Char* sub, int start) {
    const int32_t n = H(p)->length;
    if (n <= 0 || start < 0 || start >= n || sub == nullptr) return -1;
    const Char* hit = Traits::StrStr(p + start, sub);
    return hit == nullptr ? -1 : static_cast<int>(hit - p);
  }

  static int ReverseFind(const Char* p, Char ch) {
    if (H(p)->length == 0) return -1;
    const Char* hit = Traits::StrRChr(p, ch);
    return hit == nullptr ? -1 : static_cast<int>(hit - p);
  }

  static int FindOneOf(const Char* p, const Char* set) {
    if (H(p)->length == 0 || set == nullptr) return -1;
    for (const Char* c = p; *c != 0; ++c) {
      if (InSet(*c, set)) return 0;
    }
    return -1;
  }

  // ---- case -----------------------------------------------------------------------

  template <typename Convert>
  static const Char* ChangeCase(Char*& p, Convert convert) {
    if (H(p)->length == 0) return p;
    Unshare(p);
    if (!IsShared(p)) convert(p);
    return p;
  }

  // ---- formatting -------------------------------------------------------------------

  static void FormatV(Char*& p, const Char* format, va_list args) {
    // Formatting in place would overwrite text it still has to read when the
    // format lies in the buffer, or a string argument points there
    // (s.Format("%s %s", s, s)); the estimate's walk tells the latter.
    VStringHeader* h = H(p);
    vcrt_internal::WatchedText own = {
        p, reinterpret_cast<const unsigned char*>(p) + (static_cast<size_t>(h->capacity) + 1) * sizeof(Char),
        false};
    va_list walk;
    va_copy(walk, args);
    int64_t n = Traits::Estimate(format, walk, &own);
    va_end(walk);
    if (n < 0) n = 0;
    if (n > INT32_MAX - 2) n = INT32_MAX - 2;

    Char* target = p;
    bool fresh = false;
    if (!(h->refs < 2 && h->capacity >= n + 1) || own.touched || own.Holds(format)) {
      target = AllocBuffer(n + 1);
      if (target == nullptr) {
        // The estimate was too large to allocate: measure the text exactly.
        va_copy(walk, args);
        n = Traits::FormatBounded(nullptr, 0, format, walk);
        va_end(walk);
        target = AllocBuffer(n < 0 ? 0 : n);
        if (target == nullptr) {
          Drop(p);
          p = EmptyChars();
          return;
        }
      }
      fresh = true;
    }
    int32_t capacity = H(target)->capacity;
    va_copy(walk, args);
    int64_t needed = Traits::FormatBounded(target, static_cast<size_t>(capacity) + 1, format, walk);
    va_end(walk);
    if (needed > capacity) {
      // Output the estimate does not cover (a directive outside the grammar
      // or an argument longer than counted): format again into a buffer of
      // the exact size instead of writing past this one.
      Char* bigger = AllocBuffer(needed);
      if (fresh) MemFree(H(target));
      if (bigger == nullptr) {
        Drop(p);
        p = EmptyChars();
        return;
      }
      target = bigger;
      fresh = true;
      capacity = H(target)->capacity;
      va_copy(walk, args);
      Traits::FormatBounded(target, static_cast<size_t>(capacity) + 1, format, walk);
      va_end(walk);
    }
    if (needed < 0) target[0] = 0;
    if (fresh) {
      Drop(p);
      p = target;
    }
    H(p)->length = static_cast<int32_t>(Traits::BoundedLength(p, static_cast<size_t>(capacity)));
    p[H(p)->length] = 0;
  }
};

#endif  // TOLLGROVE_SDK_BASE_VSTRING_CORE_H_
