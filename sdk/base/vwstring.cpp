// VWString on the shared copy-on-write core (vstring_core.h).
#include "sdk/base/vwstring.h"

#include <cstring>

#include "sdk/base/crt.h"
#include "sdk/base/crt_format.h"
#include "sdk/base/vstring_core.h"

namespace {

// The process's one shared empty wide buffer, distinct from the narrow one: zero-initialised, never written.
VStringEmptyBlock<char16_t> g_empty_wide = {{0, 0, 0}, {0, 0, 0, 0}};

// Supplies VStringCore with what depends on the 16-bit unit: the empty buffer, measuring,
// comparing, searching and formatting. The sharing and copying logic stays in the core, so the
// methods below mostly hand chars_ over to it.
struct WideTraits {
  using Unsigned = char16_t;
  // IsEmpty compares against this address, so it has to stay the same for the life of the process.
  static char16_t* EmptyChars() { return g_empty_wide.chars; }
  static int64_t Length(const char16_t* s) { return static_cast<int64_t>(vcrt::wcslen(s)); }
  // The limit is tested before the unit is read, so s[limit] is not touched. A text with no zero
  // among its first limit units gives limit: "abc" gives 2 for limit 2 and 3 for limit 10.
  static size_t BoundedLength(const char16_t* s, size_t limit) {
    size_t n = 0;
    while (n < limit && s[n] != 0) ++n;
    return n;
  }
  static int CompareNoCase(const char16_t* a, const char16_t* b) { return vcrt::_wcsicmp(a, b); }
  static const char16_t* StrStr(const char16_t* s, const char16_t* sub) {
    return vcrt::wcsstr(s, sub);
  }
  static const char16_t* StrRChr(const char16_t* s, char16_t c) { return vcrt::wcsrchr(s, c); }
  static int64_t Estimate(const char16_t* format, va_list args, vcrt_internal::WatchedText* watch) {
    return vcrt_internal::EstimateWide(format, args, watch);
  }
  static int64_t FormatBounded(char16_t* buffer, size_t capacity, const char16_t* format,
                               va_list args) {
    return vcrt_internal::FormatWide(buffer, capacity, format, args);
  }
};

using Core = VStringCore<char16_t, WideTraits>;

}  // namespace

VWString::VWString() : chars_(Core::EmptyChars()) {}

VWString::VWString(const VWString& s) : chars_(Core::CopyOf(s.chars_)) {}

char16_t* VWString::NewTextBuffer(size_t n) { return Core::NewTextBuffer(n); }

char16_t* VWString::EmptyText() { return Core::EmptyChars(); }

// Slow path of assignment from a text, taken when VStringAssignInPlace reports that it did not do
// the work.
void VWString::AssignText(const char16_t* s, size_t n) {
  Core::AssignText(chars_, s, static_cast<int64_t>(n));
}

// Slow path of the inline += forms. The text may be this string's own characters, as in s += s.
void VWString::AppendText(const char16_t* s, size_t n) { Core::Append(chars_, s, static_cast<int64_t>(n)); }

// Null is sorted out before AllocThenCopy sees it, so n has no effect for a null text.
VWString::VWString(const char16_t* s, int n)
    : chars_(s == nullptr ? Core::EmptyChars() : Core::AllocThenCopy(s, n)) {}

VWString::VWString(char16_t ch, int n) : chars_(Core::Repeat(ch, n)) {}

// Destroy is used here, not the ReleaseStringBuffer of Empty, because a string may still be locked
// when it dies.
VWString::~VWString() { Core::Destroy(chars_); }

VWString& VWString::operator=(const VWString& s) {
  Core::AssignString(chars_, s.chars_);
  return *this;
}

VWString& VWString::operator=(char16_t ch) {
  Core::AssignChar(chars_, ch);
  return *this;
}

VWString& VWString::operator+=(char16_t ch) {
  // A zero unit would end the text early for readers that stop at the terminator, so it is not
  // appended.
  if (ch != 0) Core::Append(chars_, &ch, 1);
  return *this;
}

VWString operator+(const VWString& a, const VWString& b) {
  VWString r;
  // r starts on the static empty buffer, which is not freed, so its pointer can be overwritten
  // without a release. The same holds in the other concatenations below.
  r.chars_ = Core::Concat(a.chars_, a.GetLength(), b.chars_, b.GetLength());
  return r;
}

VWString operator+(const VWString& a, const char16_t* b) {
  VWString r;
  r.chars_ = Core::Concat(a.chars_, a.GetLength(), b, Core::TextLength(b));
  return r;
}

VWString operator+(const char16_t* a, const VWString& b) {
  VWString r;
  r.chars_ = Core::Concat(a, Core::TextLength(a), b.chars_, b.GetLength());
  return r;
}

VWString operator+(const VWString& a, char16_t ch) {
  VWString r;
  r.chars_ = Core::StringThenChar(a.chars_, a.GetLength(), ch);
  return r;
}

VWString operator+(char16_t ch, const VWString& b) {
  VWString r;
  r.chars_ = Core::CharThenString(ch, b.chars_, b.GetLength());
  return r;
}

void VWString::Empty() {
  // The reference has to be dropped before chars_ is overwritten, since chars_ is this string's
  // one way to reach the buffer.
  Core::ReleaseStringBuffer(chars_);
  chars_ = Core::EmptyChars();
}

int VWString::Compare(const char16_t* s) const { return Core::Compare(chars_, s); }

int VWString::CompareNoCase(const char16_t* s) const { return Core::CompareNoCase(chars_, s); }

bool VWString::operator==(const char16_t* s) const { return Core::EqualsText(chars_, s); }

bool VWString::operator==(const VWString& s) const { return Core::EqualsString(chars_, s.chars_); }

// Reads the length stored in front of the characters, so the text is not scanned and embedded
// zeros count. After writing through GetBuffer or LockBuffer the value is out of date until
// ReleaseBuffer or UnlockBuffer sets it.
int VWString::GetLength() const { return VStringHeaderOf(chars_)->length; }

// Tests the pointer, not the length: VWString(u'a', 0) has GetLength() 0 and is still not empty
// here.
bool VWString::IsEmpty() const { return chars_ == Core::EmptyChars(); }

char16_t& VWString::operator[](int i) {
  // Without this, a write through the returned reference would also change the other strings that
  // share the buffer.
  Core::Unshare(chars_);
  if (Core::IsShared(chars_)) {
    // No buffer could be had: hand out a harmless cell rather than the shared buffer.
    static thread_local char16_t dummy;
    // The cell is reused by later failing calls on the same thread, so it is cleared to keep an
    // earlier write from being read back.
    dummy = 0;
    return dummy;
  }
  return chars_[i];
}

char16_t* VWString::GetBuffer(int min_capacity) { return Core::GetBuffer(chars_, min_capacity); }

void VWString::ReleaseBuffer(int new_length) { Core::ReleaseBuffer(chars_, new_length); }

char16_t* VWString::LockBuffer() { return Core::LockBuffer(chars_); }

void VWString::UnlockBuffer() { Core::UnlockBuffer(chars_); }

const char16_t* VWString::MakeUpper() {
  // The callback gets just the pointer and no length, so conversion depends on the terminating
  // zero.
  return Core::ChangeCase(chars_, [](char16_t* p) { vcrt::_wcsupr(p); });
}

const char16_t* VWString::MakeLower() {
  return Core::ChangeCase(chars_, [](char16_t* p) { vcrt::_wcslwr(p); });
}

void VWString::TrimLeft() {
  if (GetLength() == 0) return;
  // Trimming takes two steps: LeadingRun counts the matching units and CutLeft removes them. "
  // \tab" gives a run of 2 and leaves "ab"; a run of 0 changes nothing.
  CutLeft(Core::LeadingRun(chars_, [](char16_t c) { return Core::IsSpace(c); }));
}

void VWString::TrimLeft(char16_t ch) {
  if (GetLength() == 0) return;
  CutLeft(Core::LeadingRun(chars_, [ch](char16_t c) { return c == ch; }));
}

void VWString::TrimLeft(const char16_t* set) {
  // A null set means nothing to trim; the test also keeps null away from InSet.
  if (GetLength() == 0 || set == nullptr) return;
  CutLeft(Core::LeadingRun(chars_, [set](char16_t c) { return Core::InSet(c, set); }));
}

void VWString::TrimRight() {
  if (GetLength() == 0) return;
  // Mirror of TrimLeft: "ab \t" has a trailing run of 2, which CutRight takes off the end.
  CutRight(Core::TrailingRun(chars_, [](char16_t c) { return Core::IsSpace(c); }));
}

void VWString::TrimRight(char16_t ch) {
  if (GetLength() == 0) return;
  CutRight(Core::TrailingRun(chars_, [ch](char16_t c) { return c == ch; }));
}

void VWString::TrimRight(const char16_t* set) {
  if (GetLength() == 0 || set == nullptr) return;
  CutRight(Core::TrailingRun(chars_, [set](char16_t c) { return Core::InSet(c, set); }));
}

void VWString::CutLeft(int n) { Core::CutLeft(chars_, n); }

void VWString::CutRight(int n) { Core::CutRight(chars_, n); }

int VWString::Find(char16_t ch, int start) const { return Core::FindChar(chars_, ch, start); }

int VWString::Find(const char16_t* sub, int start) const { return Core::FindText(chars_, sub, start); }

int VWString::ReverseFind(char16_t ch) const { return Core::ReverseFind(chars_, ch); }

int VWString::FindOneOf(const char16_t* set) const { return Core::FindOneOf(chars_, set); }

VWString& VWString::Format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  // Arguments may point into this string's own text, so the old characters must stay readable
  // until the new text has been produced.
  Core::FormatV(chars_, format, args);
  va_end(args);
  return *this;
}

VWString& VWString::FormatV(const char16_t* format, va_list args) {
  // The caller still owns args and calls va_end; it must not walk args again after this call
  // without a fresh start or copy.
  Core::FormatV(chars_, format, args);
  return *this;
}

int VWString::EstimateFormatLength(const char16_t* format, va_list args) {
  const int64_t n = vcrt_internal::EstimateWide(format, args);
  // The estimate is 64-bit and is capped, not cut: 3000000000 becomes 2147483647, where a plain
  // cast would give -1294967296.
  return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}
