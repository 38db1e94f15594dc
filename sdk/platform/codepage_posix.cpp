// Code-page conversion on the C library's iconv: the system's side of the
// conversion whose result rules codepage.cpp holds. Bytes that form no
// character become U+FFFD; characters the code page cannot hold become '?'
// (in UTF-8, where only unpaired surrogates cannot be encoded, U+FFFD).
//
// iconv descriptors are expensive to open, so each thread keeps the ones it
// opened, per code page and direction, until it ends.
#include <errno.h>
#include <iconv.h>

#include <cstring>

#include "sdk/text/utf16.h"
#include "sdk/platform/platform.h"
#include "sdk/platform/platform_internal.h"

namespace {

// The iconv name of a Windows code page, or null when it is not known.
const char* CodePageName(uint32_t code_page) {
  switch (code_page) {
    case 0:  // CP_ACP: the ANSI code page of the systems this program was made for
    case 3:  // CP_THREAD_ACP
    case 936: return "CP936";
    case 874: return "CP874";
    case 932: return "CP932";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 54936: return "GB18030";
    case 65001: return "UTF-8";
    default: return nullptr;
  }
}

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1));

// The calling thread's open descriptors.
class DescriptorCache {
 public:
  DescriptorCache() = default;
  DescriptorCache(const DescriptorCache&) = delete;
  DescriptorCache& operator=(const DescriptorCache&) = delete;
  ~DescriptorCache() {
    for (int i = 0; i < count_; ++i) iconv_close(entries_[i].cd);
  }

  // The descriptor for code_page in one direction, or kNoDescriptor.
  iconv_t Get(uint32_t code_page, bool to_wide) {
    for (int i = 0; i < count_; ++i) {
      if (entries_[i].code_page == code_page && entries_[i].to_wide == to_wide) {
        return entries_[i].cd;
      }
    }
    const char* name = CodePageName(code_page);
    if (name == nullptr) return kNoDescriptor;
    iconv_t cd = to_wide ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
    if (cd == kNoDescriptor) return kNoDescriptor;
    if (count_ == kSlots) {
      // Full: the oldest descriptor makes room.
      iconv_close(entries_[0].cd);
      std::memmove(&entries_[0], &entries_[1], sizeof(Entry) * (kSlots - 1));
      --count_;
    }
    entries_[count_++] = Entry{code_page, to_wide, cd};
    return cd;
  }

 private:
  struct Entry {
    uint32_t code_page;
    bool to_wide;
    iconv_t cd;
  };
  static constexpr int kSlots = 8;
  Entry entries_[kSlots];
  int count_ = 0;
};

thread_local DescriptorCache t_cache;

using vtext::IsHighSurrogate;
using vtext::IsLowSurrogate;

// Output either into a caller's buffer (failing when it is full) or, in
// measuring mode, through a local block that is only counted.
//
// iconv reports a full buffer before it looks at the next character, so E2BIG
// from the caller's buffer does not prove the text will not fit: a character
// the code page cannot hold takes a one-byte replacement where the character
// itself would have needed more. After the first E2BIG the rest is therefore
// staged through the local block and copied over, and only a copy that does
// not fit fails. Measuring and converting then agree on every input.
class Output {
 public:
  Output(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  bool measuring() const { return buffer_ == nullptr; }
  // Where iconv may write next and how much room there is.
  char* next() { return local() ? local_ : buffer_ + used_; }
  size_t room() const { return local() ? sizeof(local_) : capacity_ - used_; }
  // Counts n bytes iconv wrote at next(); false when staged bytes do not fit.
  bool Advance(size_t n) {
    if (staged_ && !measuring()) return Append(local_, n);
    used_ += n;
    return true;
  }
  // From now on iconv writes into the local block (see above).
  void Stage() { staged_ = true; }
  bool staged() const { return staged_; }
  bool Append(const char* bytes, size_t n) {
    if (!measuring()) {
      if (capacity_ - used_ < n) return false;
      std::memcpy(buffer_ + used_, bytes, n);
    }
    used_ += n;
    return true;
  }
  size_t used() const { return used_; }

 private:
  bool local() const { return measuring() || staged_; }

  char* buffer_;
  size_t capacity_;
  size_t used_ = 0;
  bool staged_ = false;
  char local_[1024];
};

enum class Result { kOk, kNoRoom, kFailed };

// Runs the whole input through cd. in_unit is the size of one input unit
// (1 for bytes, 2 for UTF-16); an input sequence iconv refuses is skipped
// (one byte, or one 16-bit unit, or a whole surrogate pair when the code page
// cannot hold the character) and replaced by replacement.
// Every supported code page is stateless, so a descriptor needs a reset only
// after a run that stopped part-way, which Run does before it returns.
Result RunOnce(iconv_t cd, const char* in, size_t in_bytes, bool wide_input, Output* out,
               const char* replacement, size_t replacement_size) {
  char* in_ptr = const_cast<char*>(in);
  size_t in_left = in_bytes;
  while (in_left > 0) {
    char* out_ptr = out->next();
    size_t out_left = out->room();
    const size_t before = out_left;
    const size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    const int error = errno;
    if (!out->Advance(before - out_left)) return Result::kNoRoom;
    if (r != static_cast<size_t>(-1)) break;
    if (error == E2BIG) {
      if (!out->measuring() && !out->staged()) out->Stage();
      continue;
    }
    if (error != EILSEQ && error != EINVAL) return Result::kFailed;
    size_t skip = 1;
    if (wide_input) {
      skip = 2;
      char16_t unit;
      std::memcpy(&unit, in_ptr, 2);
      if (in_left >= 4 && IsHighSurrogate(unit)) {
        char16_t next;
        std::memcpy(&next, in_ptr + 2, 2);
        if (IsLowSurrogate(next)) skip = 4;
      }
    }
    if (skip > in_left) skip = in_left;
    in_ptr += skip;
    in_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (!out->Append(replacement, replacement_size)) return Result::kNoRoom;
  }
  return Result::kOk;
}

Result Run(iconv_t cd, const char* in, size_t in_bytes, bool wide_input, Output* out,
           const char* replacement, size_t replacement_size) {
  const Result r = RunOnce(cd, in, in_bytes, wide_input, out, replacement, replacement_size);
  if (r != Result::kOk) iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return r;
}

}  // namespace

namespace platform_internal {

bool CodePageSupported(uint32_t code_page) { return CodePageName(code_page) != nullptr; }

int64_t NarrowToWide(uint32_t code_page, const char* src, size_t in_bytes, char16_t* dst,
                     size_t capacity) {
  iconv_t cd = t_cache.Get(code_page, true);
  if (cd == kNoDescriptor) return -1;
  static const char kReplacement[2] = {'\xFD', '\xFF'};  // U+FFFD, little-endian
  Output out(reinterpret_cast<char*>(dst), capacity * 2);
  if (Run(cd, src, in_bytes, false, &out, kReplacement, 2) != Result::kOk) return -1;
  return static_cast<int64_t>(out.used() / 2);
}

int64_t WideToNarrow(uint32_t code_page, const char16_t* src, size_t in_units, char* dst,
                     size_t capacity) {
  iconv_t cd = t_cache.Get(code_page, false);
  if (cd == kNoDescriptor) return -1;
  const bool utf8 = code_page == 65001;
  const char* replacement = utf8 ? "\xEF\xBF\xBD" : "?";
  const size_t replacement_size = utf8 ? 3 : 1;
  Output out(dst, capacity);
  auto run = [&](size_t from, size_t to) {
    return Run(cd, reinterpret_cast<const char*>(src + from), (to - from) * 2, true, &out,
               replacement, replacement_size) == Result::kOk;
  };
  // glibc silently drops a Unicode tag character (U+E0000-U+E007F) that the
  // code page cannot hold, where any other such character takes the
  // replacement (as it does on Windows). Each tag character is therefore
  // converted on its own, and one that comes out as nothing is replaced.
  size_t start = 0;
  for (size_t i = 0; i + 1 < in_units; ++i) {
    if (src[i] != 0xDB40 || src[i + 1] < 0xDC00 || src[i + 1] > 0xDC7F) continue;
    if (!run(start, i)) return -1;
    const size_t before = out.used();
    if (!run(i, i + 2)) return -1;
    if (out.used() == before && !out.Append(replacement, replacement_size)) return -1;
    start = ++i + 1;
  }
  if (!run(start, in_units)) return -1;
  return static_cast<int64_t>(out.used());
}

}  // namespace platform_internal
