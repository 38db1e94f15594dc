// VString on the shared copy-on-write core (vstring_core.h).
#include "sdk/base/vstring.h"

#include <cstring>

#include "sdk/base/crt.h"
#include "sdk/base/crt_format.h"
#include "sdk/base/vstring_core.h"

namespace {

// The process's one shared empty narrow buffer: zero-initialised, never written.
VStringEmptyBlock<char> g_empty_narrow = {{0, 0, 0}, {0, 0, 0, 0}};

// Supplies the char-specific parts of VStringCore. Unsigned makes bytes from 0x80 up compare as
// 128 to 255 even where char is signed, which Compare and IsSpace depend on.
struct NarrowTraits {
  using Unsigned = unsigned char;
  // This address is the mark of an empty string: IsShared compares against it, and the zero count
  // in front of it keeps ReleaseStringBuffer from freeing it.
  static char* EmptyChars() { return g_empty_narrow.chars; }
  static int64_t Length(const char* s) { return static_cast<int64_t>(std::strlen(s)); }
  static size_t BoundedLength(const char* s, size_t limit) { return strnlen(s, limit); }
  static int CompareNoCase(const char* a, const char* b) { return vcrt::_stricmp(a, b); }
  static const char* StrStr(const char* s, const char* sub) { return std::strstr(s, sub); }
  static const char* StrRChr(const char* s, char c) { return std::strrchr(s, c); }
  static int64_t Estimate(const char* format, va_list args, vcrt_internal::WatchedText* watch) {
    return vcrt_internal::EstimateNarrow(format, args, watch);
  }
  // Core::FormatV also calls this with a null buffer to measure, and takes a result above the
  // capacity as the size to format again with.
  static int64_t FormatBounded(char* buffer, size_t capacity, const char* format, va_list args) {
    return vcrt_internal::FormatNarrow(buffer, capacity, format, args);
  }
};

using Core = VStringCore<char, NarrowTraits>;

}  // namespace

VString::VString() : chars_(Core::EmptyChars()) {}

VString::VString(const VString& s) : chars_(Core::CopyOf(s.chars_)) {}

char* VString::NewTextBuffer(size_t n) { return Core::NewTextBuffer(n); }

char* VString::EmptyText() { return Core::EmptyChars(); }

void VString::AssignText(const char* s, size_t n) {
  Core::AssignText(chars_, s, static_cast<int64_t>(n));
}

void VString::AppendText(const char* s, size_t n) { Core::Append(chars_, s, static_cast<int64_t>(n)); }

VString::VString(const char* s, int n)
    : chars_(s == nullptr ? Core::EmptyChars() : Core::AllocThenCopy(s, n)) {}

// The block size follows the capacity class: 70 characters take class 127, so 12 + 128 = 140
// bytes. A negative n counts as 0.
VString::VString(char ch, int n) : chars_(Core::Repeat(ch, n)) {}

// A plain release would only decrement a locked count of -1 and keep the block, so Destroy sets
// the count to 1 first.
VString::~VString() { Core::Destroy(chars_); }

VString& VString::operator=(const VString& s) {
  Core::AssignString(chars_, s.chars_);
  return *this;
}

VString& VString::operator=(char ch) {
  Core::AssignChar(chars_, ch);
  return *this;
}

VString& VString::operator+=(char ch) {
  if (ch != 0) Core::Append(chars_, &ch, 1);
  return *this;
}

VString operator+(const VString& a, const VString& b) {
  VString r;
  // r still points at the static empty buffer, so overwriting its pointer drops no reference.
  r.chars_ = Core::Concat(a.chars_, a.GetLength(), b.chars_, b.GetLength());
  return r;
}

VString operator+(const VString& a, const char* b) {
  VString r;
  r.chars_ = Core::Concat(a.chars_, a.GetLength(), b, Core::TextLength(b));
  return r;
}

VString operator+(const char* a, const VString& b) {
  VString r;
  r.chars_ = Core::Concat(a, Core::TextLength(a), b.chars_, b.GetLength());
  return r;
}

VString operator+(const VString& a, char ch) {
  VString r;
  r.chars_ = Core::StringThenChar(a.chars_, a.GetLength(), ch);
  return r;
}

VString operator+(char ch, const VString& b) {
  VString r;
  r.chars_ = Core::CharThenString(ch, b.chars_, b.GetLength());
  return r;
}

void VString::Empty() {
  Core::ReleaseStringBuffer(chars_);
  chars_ = Core::EmptyChars();
}

int VString::Compare(const char* s) const { return Core::Compare(chars_, s); }

int VString::CompareNoCase(const char* s) const { return Core::CompareNoCase(chars_, s); }

// A string with an embedded NUL equals no zero-terminated s, because the comparison covers the
// whole stored length; Compare stops at the first NUL the two have in common.
bool VString::operator==(const char* s) const { return Core::EqualsText(chars_, s); }

bool VString::operator==(const VString& s) const { return Core::EqualsString(chars_, s.chars_); }

int VString::GetLength() const { return VStringHeaderOf(chars_)->length; }

bool VString::IsEmpty() const { return chars_ == Core::EmptyChars(); }

char& VString::operator[](int i) {
  Core::Unshare(chars_);
  if (Core::IsShared(chars_)) {
    // No buffer could be had: hand out a harmless cell rather than the shared buffer.
    static thread_local char dummy;
    dummy = 0;
    return dummy;
  }
  return chars_[i];
}

// When no buffer can be had, the string keeps its old text and buffer.
char* VString::GetBuffer(int min_capacity) { return Core::GetBuffer(chars_, min_capacity); }

// A length above the capacity is ignored: GetBuffer(100) on an empty string gives capacity 127,
// and a new length of 128 then changes nothing.
void VString::ReleaseBuffer(int new_length) { Core::ReleaseBuffer(chars_, new_length); }

char* VString::LockBuffer() { return Core::LockBuffer(chars_); }

void VString::UnlockBuffer() { Core::UnlockBuffer(chars_); }

const char* VString::MakeUpper() {
  // ChangeCase unshares first so that other holders keep their text; the returned pointer may
  // therefore differ from one taken earlier.
  return Core::ChangeCase(chars_, [](char* p) { vcrt::_mbsupr(p); });
}

const char* VString::MakeLower() {
  return Core::ChangeCase(chars_, [](char* p) { vcrt::_mbslwr(p); });
}

void VString::TrimLeft() {
  if (GetLength() == 0) return;
  // The run is counted first and cut in one step: two spaces before "ab" give 2, and a string of
  // spaces only ends on the shared empty buffer.
  CutLeft(Core::LeadingRun(chars_, [](char c) { return Core::IsSpace(c); }));
}

void VString::TrimLeft(char ch) {
  if (GetLength() == 0) return;
  CutLeft(Core::LeadingRun(chars_, [ch](char c) { return c == ch; }));
}

void VString::TrimLeft(const char* set) {
  if (GetLength() == 0 || set == nullptr) return;
  CutLeft(Core::LeadingRun(chars_, [set](char c) { return Core::InSet(c, set); }));
}

void VString::TrimRight() {
  if (GetLength() == 0) return;
  CutRight(Core::TrailingRun(chars_, [](char c) { return Core::IsSpace(c); }));
}

void VString::TrimRight(char ch) {
  if (GetLength() == 0) return;
  CutRight(Core::TrailingRun(chars_, [ch](char c) { return c == ch; }));
}

void VString::TrimRight(const char* set) {
  if (GetLength() == 0 || set == nullptr) return;
  CutRight(Core::TrailingRun(chars_, [set](char c) { return Core::InSet(c, set); }));
}

void VString::CutLeft(int n) { Core::CutLeft(chars_, n); }

void VString::CutRight(int n) { Core::CutRight(chars_, n); }

// Scans by the stored length, so a NUL matches only inside the text, never the terminator.
int VString::Find(char ch, int start) const { return Core::FindChar(chars_, ch, start); }

// The search begins at start but the result counts from the front: "bc" in "abcabc" from 2 gives
// 4.
int VString::Find(const char* sub, int start) const { return Core::FindText(chars_, sub, start); }

int VString::ReverseFind(char ch) const { return Core::ReverseFind(chars_, ch); }

int VString::FindOneOf(const char* set) const { return Core::FindOneOf(chars_, set); }

VString& VString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Core::FormatV(chars_, format, args);
  va_end(args);
  return *this;
}

VString& VString::FormatV(const char* format, va_list args) {
  // The arguments may be walked several times, to estimate, measure and write, so the core works
  // on copies and leaves args at its start.
  Core::FormatV(chars_, format, args);
  return *this;
}

int VString::EstimateFormatLength(const char* format, va_list args) {
  // The estimate is 64-bit and is clamped below, so a huge one cannot wrap to a negative int.
  const int64_t n = vcrt_internal::EstimateNarrow(format, args);
  return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}
