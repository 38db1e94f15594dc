// The SDK's printf: one directive parse shared by the formatter and the
// length estimate, so both walk an argument list alike.
//
// Numbers are handed to the C library one directive at a time (under the C
// locale for floating point, so "%f" never prints a decimal comma) and
// widened for 16-bit output; texts are copied here, so "%s" / "%S" follow
// the SDK's narrow / wide rules rather than the C library's wchar_t ones.
#include "sdk/base/crt_format.h"

#include <charconv>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "sdk/base/codepage.h"
#include "sdk/memory/memory.h"

namespace vcrt_internal {

namespace {

// Size prefixes a directive may carry.
enum Size {
  kSizeNone,
  kSizeI64,    // I64, ll, q
  kSizeI32,    // I32
  kSizeShort,  // h
  kSizeChar,   // hh
  kSizeLong,   // l
  kSizeLongDouble,  // L (still a double: the SDK's long double is a double)
  kSizeSizeT,  // z, I
  kSizeMax,    // j
  kSizePtrdiff,  // t
  kSizeWide,   // w
  kSizeFarNear,  // F, N: no meaning
};

template <typename Char>
inline bool IsDigit(Char c) {
  return c >= '0' && c <= '9';
}

// Reads decimal digits (saturating) and steps past them.
template <typename Char>
int ReadNumber(const Char*& p) {
  int64_t v = 0;
  while (IsDigit(*p)) {
    if (v < INT_MAX) v = v * 10 + (*p - '0');
    ++p;
  }
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// The one-letter size prefixes outside the grammar, or kSizeNone. ('I' is
// asked only after I64 and I32 did not match.)
template <typename Char>
Size ForeignSizeLetter(Char c) {
  switch (c) {
    case 'I':
    case 'z':
      return kSizeSizeT;
    case 'q':
      return kSizeI64;
    case 'j':
      return kSizeMax;
    case 't':
      return kSizePtrdiff;
    case 'w':
      return kSizeWide;
    default:
      return kSizeNone;
  }
}

struct Directive {
  bool alt = false;
  bool left = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  int width = 0;
  int precision = 0;       // as the estimate reads it: 0 when absent
  bool has_precision = false;
  Size size = kSizeNone;
  bool prefix_in_grammar = true;  // one of I64 F L N h l or none
  unsigned conversion = 0;  // 0: the format ended inside the directive
};

// Parses one directive after its '%' (p points past the '%'), taking '*'
// widths and precisions from ap. Flags may interleave with '*' widths; the
// digits of a width are read only when no nonzero width came from '*'.
template <typename Char>
void ParseDirective(const Char*& p, va_list& ap, Directive* d, int64_t* hash_extra) {
  for (;; ++p) {
    const Char c = *p;
    if (c == '#') {
      d->alt = true;
      if (hash_extra != nullptr) *hash_extra += 2;
    } else if (c == '*') {
      d->width = va_arg(ap, int);
    } else if (c == '-') {
      d->left = true;
    } else if (c == '+') {
      d->plus = true;
    } else if (c == '0') {
      d->zero = true;
    } else if (c == ' ') {
      d->space = true;
    } else {
      break;
    }
  }
  if (d->width == 0) d->width = ReadNumber(p);
  if (*p == '.') {
    ++p;
    d->has_precision = true;
    if (*p == '*') {
      d->precision = va_arg(ap, int);
      ++p;
    } else {
      d->precision = ReadNumber(p);
    }
  }
  const Char c0 = p[0];
  if (c0 == 'I' && p[1] == '6' && p[2] == '4') {
    d->size = kSizeI64;
    p += 3;
  } else if (c0 == 'F' || c0 == 'N') {
    d->size = kSizeFarNear;
    ++p;
  } else if (c0 == 'L') {
    d->size = kSizeLongDouble;
    ++p;
  } else if (c0 == 'h') {
    ++p;
    d->size = kSizeShort;
    if (*p == 'h') {
      d->size = kSizeChar;
      d->prefix_in_grammar = false;
      ++p;
    }
  } else if (c0 == 'l') {
    ++p;
    d->size = kSizeLong;
    if (*p == 'l') {
      d->size = kSizeI64;
      d->prefix_in_grammar = false;
      ++p;
    }
  } else if (c0 == 'I' && p[1] == '3' && p[2] == '2') {
    d->size = kSizeI32;
    d->prefix_in_grammar = false;
    p += 3;
  } else if (const Size foreign = ForeignSizeLetter(c0); foreign != kSizeNone) {
    d->size = foreign;
    d->prefix_in_grammar = false;
    ++p;
  }
  const unsigned conv = static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(*p));
  d->conversion = conv > 255 ? 0xFFFFu : conv;
  if (*p != 0) ++p;
}

// Collects output, writing at most capacity - 1 characters and counting all.
template <typename Char>
class Sink {
 public:
  Sink(Char* buffer, size_t capacity) : buffer_(buffer), capacity_(buffer ? capacity : 0) {}

  void Put(Char c) {
    if (count_ + 1 < capacity_) buffer_[count_] = c;
    ++count_;
  }
  void Repeat(Char c, int64_t n) {
    for (int64_t i = 0; i < n; ++i) Put(c);
  }
  template <typename Src>
  void PutAll(const Src* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(static_cast<Char>(static_cast<std::make_unsigned_t<Src>>(s[i])));
  }
  int64_t Finish() {
    if (capacity_ > 0) buffer_[count_ < capacity_ ? count_ : capacity_ - 1] = 0;
    return static_cast<int64_t>(count_);
  }

 private:
  Char* buffer_;
  size_t capacity_;
  size_t count_ = 0;
};

// A temporary text buffer: on the stack when small, else from MemAlloc.
template <typename T, size_t N>
class Scratch {
 public:
  Scratch() = default;
  ~Scratch() {
    if (heap_ != nullptr) MemFree(heap_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // Room for n elements, or null.
  T* Reserve(size_t n) {
    if (n <= N) return local_;
    if (heap_ != nullptr) MemFree(heap_);
    heap_ = static_cast<T*>(MemAlloc(n * sizeof(T)));
    return heap_;
  }

 private:
  T local_[N];
  T* heap_ = nullptr;
};

// Pads and writes one text item of n source units.
template <typename Char, typename Src>
void PutText(Sink<Char>& out, const Directive& d, const Src* s, size_t n) {
  const int64_t pad = d.width > static_cast<int64_t>(n) ? d.width - static_cast<int64_t>(n) : 0;
  const Char fill = (d.zero && !d.left) ? Char('0') : Char(' ');
  if (!d.left) out.Repeat(fill, pad);
  out.PutAll(s, n);
  if (d.left) out.Repeat(Char(' '), pad);
}

size_t BoundedLen(const char* s, int64_t limit) {
  if (limit < 0) return std::strlen(s);
  return strnlen(s, static_cast<size_t>(limit));
}

size_t BoundedLen(const char16_t* s, int64_t limit) {
  size_t n = 0;
  while ((limit < 0 || static_cast<int64_t>(n) < limit) && s[n] != 0) ++n;
  return n;
}

// A text argument in its own width, converted to the output width with the
// conversion code page when the two differ.
template <typename Char, typename Src>
void PutString(Sink<Char>& out, const Directive& d, const Src* s) {
  static const char kNull[] = "(null)";
  if (s == nullptr) {
    PutText(out, d, kNull, 6);
    return;
  }
  const int64_t limit = (d.has_precision && d.precision >= 0) ? d.precision : -1;
  const size_t n = BoundedLen(s, limit);
  if constexpr (sizeof(Char) == sizeof(Src)) {
    PutText(out, d, s, n);
  } else if (n == 0) {
    PutText(out, d, s, 0);
  } else if (n > INT_MAX / 4) {
    PutText(out, d, kNull, 0);
  } else if constexpr (sizeof(Char) == 1) {
    Scratch<char, 512> scratch;
    char* text = scratch.Reserve(4 * n);
    const int m = text ? ConvertWideToMultiByte(s, static_cast<int>(n), text, static_cast<int>(4 * n)) : 0;
    PutText(out, d, text, m > 0 ? static_cast<size_t>(m) : 0);
  } else {
    Scratch<char16_t, 256> scratch;
    char16_t* text = scratch.Reserve(n);
    const int m = text ? ConvertMultiByteToWide(s, static_cast<int>(n), text, static_cast<int>(n)) : 0;
    PutText(out, d, text, m > 0 ? static_cast<size_t>(m) : 0);
  }
}

// One character argument; a character of the other width is converted.
template <typename Char>
void PutChar(Sink<Char>& out, const Directive& d, int value, bool wide_arg) {
  if (sizeof(Char) == 1 && wide_arg) {
    const char16_t w = static_cast<char16_t>(value);
    char text[8];
    int m = (w == 0) ? 0 : ConvertWideToMultiByte(&w, 1, text, sizeof(text));
    if (m <= 0) {
      text[0] = (w == 0) ? '\0' : '?';
      m = 1;
    }
    PutText(out, d, text, static_cast<size_t>(m));
  } else if (sizeof(Char) == 2 && !wide_arg) {
    const char b = static_cast<char>(value);
    char16_t text[2] = {0, 0};
    int m = 1;
    if (static_cast<unsigned char>(b) >= 0x80) {
      m = ConvertMultiByteToWide(&b, 1, text, 2);
      if (m <= 0) {
        text[0] = u'?';
        m = 1;
      }
    } else {
      text[0] = static_cast<char16_t>(static_cast<unsigned char>(b));
    }
    PutText(out, d, text, static_cast<size_t>(m));
  } else {
    const Char c = static_cast<Char>(value);
    PutText(out, d, &c, 1);
  }
}

// Writes sign, prefix, leading zeros and digits padded to the width, the way
// printf lays out a number.
template <typename Char>
void PutLaidOut(Sink<Char>& out, const Directive& d, char sign, const char* prefix, int64_t zeros,
                const char* digits, size_t n, bool zero_pad) {
  const size_t prefix_len = std::strlen(prefix);
  const int64_t body = (sign ? 1 : 0) + static_cast<int64_t>(prefix_len) + zeros + static_cast<int64_t>(n);
  const int64_t pad = d.width > body ? d.width - body : 0;
  if (!d.left && !zero_pad) out.Repeat(Char(' '), pad);
  if (sign) out.Put(static_cast<Char>(sign));
  out.PutAll(prefix, prefix_len);
  out.Repeat(Char('0'), zeros + (!d.left && zero_pad ? pad : 0));
  out.PutAll(digits, n);
  if (d.left) out.Repeat(Char(' '), pad);
}

template <typename Char>
void PutInteger(Sink<Char>& out, const Directive& d, char conversion, long long sv,
                unsigned long long uv) {
  const bool is_signed = conversion == 'd' || conversion == 'i';
  const bool negative = is_signed && sv < 0;
  const unsigned long long magnitude =
      is_signed ? (negative ? 0ULL - static_cast<unsigned long long>(sv) : static_cast<unsigned long long>(sv))
                : uv;
  const int base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  char digits[72];
  size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof(digits), magnitude, base).ptr - digits);
  if (conversion == 'X') {
    for (size_t i = 0; i < n; ++i) {
      if (digits[i] >= 'a' && digits[i] <= 'f') digits[i] = static_cast<char>(digits[i] - 'a' + 'A');
    }
  }
  const bool with_precision = d.has_precision && d.precision >= 0;
  if (with_precision && d.precision == 0 && magnitude == 0) n = 0;
  int64_t zeros = with_precision && d.precision > static_cast<int64_t>(n) ? d.precision - static_cast<int64_t>(n) : 0;
  const char* prefix = "";
  if (d.alt && conversion == 'o' && zeros == 0 && (n == 0 || digits[0] != '0')) zeros = 1;
  if (d.alt && magnitude != 0 && conversion == 'x') prefix = "0x";
  if (d.alt && magnitude != 0 && conversion == 'X') prefix = "0X";
  char sign = 0;
  if (is_signed) sign = negative ? '-' : d.plus ? '+' : d.space ? ' ' : 0;
  PutLaidOut(out, d, sign, prefix, zeros, digits, n, d.zero && !with_precision);
}

// Floating point through std::to_chars, which is locale-independent and
// prints what printf prints in the C locale; false when it cannot (the
// '#' flag, or a text too long for the local block).
template <typename Char>
bool PutFloat(Sink<Char>& out, const Directive& d, char conversion, double value) {
  if (d.alt) return false;
  const int precision = (d.has_precision && d.precision >= 0) ? d.precision : 6;
  std::chars_format format = std::chars_format::fixed;
  if (conversion == 'e' || conversion == 'E') format = std::chars_format::scientific;
  if (conversion == 'g' || conversion == 'G') format = std::chars_format::general;
  char text[400];
  const std::to_chars_result r = std::to_chars(text, text + sizeof(text), value, format, precision);
  if (r.ec != std::errc()) return false;
  size_t n = static_cast<size_t>(r.ptr - text);
  if (conversion == 'E' || conversion == 'G') {
    for (size_t i = 0; i < n; ++i) {
      if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
  }
  const bool negative = n > 0 && text[0] == '-';
  const char* digits = negative ? text + 1 : text;
  if (negative) --n;
  const char sign = negative ? '-' : d.plus ? '+' : d.space ? ' ' : 0;
  PutLaidOut(out, d, sign, "", 0, digits, n, d.zero && std::isfinite(value));
  return true;
}

// Reads a number argument and appends its text. Integers and most floating
// point go through the paths above; %p, %a and '#' floating point go to the
// C library one directive at a time (floating point under the C locale).
template <typename Char>
void PutNumber(Sink<Char>& out, const Directive& d, char conversion, va_list& ap) {
  char spec[48];
  char* q = spec;
  *q++ = '%';
  if (d.alt) *q++ = '#';
  if (d.left) *q++ = '-';
  if (d.plus) *q++ = '+';
  if (d.space) *q++ = ' ';
  if (d.zero) *q++ = '0';
  *q++ = '*';
  if (d.has_precision && d.precision >= 0) {
    *q++ = '.';
    *q++ = '*';
  }
  const bool is_float = conversion == 'e' || conversion == 'E' || conversion == 'f' ||
                        conversion == 'g' || conversion == 'G' || conversion == 'a' ||
                        conversion == 'A';
  const bool is_signed = conversion == 'd' || conversion == 'i';
  const bool is_pointer = conversion == 'p';
  *q++ = conversion;
  *q = 0;

  // Integers travel as long long, cut to the width the prefix names.
  long long sv = 0;
  unsigned long long uv = 0;
  double fv = 0;
  void* pv = nullptr;
  if (is_float) {
    fv = va_arg(ap, double);
  } else if (is_pointer) {
    pv = va_arg(ap, void*);
  } else {
    switch (d.size) {
      case kSizeI64:
        uv = va_arg(ap, unsigned long long);
        sv = static_cast<long long>(uv);
        break;
      case kSizeLong:
        uv = va_arg(ap, unsigned long);
        sv = is_signed ? static_cast<long long>(static_cast<long>(uv)) : static_cast<long long>(uv);
        break;
      case kSizeSizeT:
      case kSizeMax:
      case kSizePtrdiff:
        uv = va_arg(ap, size_t);
        sv = is_signed ? static_cast<long long>(static_cast<ptrdiff_t>(uv)) : static_cast<long long>(uv);
        break;
      case kSizeShort: {
        const int v = va_arg(ap, int);
        sv = static_cast<short>(v);
        uv = static_cast<unsigned short>(v);
        break;
      }
      case kSizeChar: {
        const int v = va_arg(ap, int);
        sv = static_cast<signed char>(v);
        uv = static_cast<unsigned char>(v);
        break;
      }
      default: {
        const int v = va_arg(ap, int);
        sv = v;
        uv = static_cast<unsigned int>(v);
        break;
      }
    }
  }

  if (is_float && conversion != 'a' && conversion != 'A' && PutFloat(out, d, conversion, fv)) return;
  if (!is_float && !is_pointer) {
    PutInteger(out, d, conversion, sv, uv);
    return;
  }

  const int width = d.width;
  const int precision = d.precision;
  const bool with_precision = d.has_precision && d.precision >= 0;
  auto run = [&](char* buf, size_t cap) -> int {
    if (is_float) {
      ScopedCLocale c_locale;
      return with_precision ? std::snprintf(buf, cap, spec, width, precision, fv)
                            : std::snprintf(buf, cap, spec, width, fv);
    }
    return with_precision ? std::snprintf(buf, cap, spec, width, precision, pv)
                          : std::snprintf(buf, cap, spec, width, pv);
  };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  char local[128];
  int n = run(local, sizeof(local));
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof(local)) {
    out.PutAll(local, static_cast<size_t>(n));
    return;
  }
  char* big = static_cast<char*>(MemAlloc(static_cast<size_t>(n) + 1));
  if (big == nullptr) return;
  n = run(big, static_cast<size_t>(n) + 1);
  if (n > 0) out.PutAll(big, static_cast<size_t>(n));
  MemFree(big);
#pragma GCC diagnostic pop
}

template <typename Char>
int64_t FormatImpl(Char* buffer, size_t capacity, const Char* format, va_list args) {
  if (format == nullptr) {
    if (buffer != nullptr && capacity > 0) buffer[0] = 0;
    return -1;
  }
  Sink<Char> out(buffer, capacity);
  va_list ap;
  va_copy(ap, args);
  const Char* p = format;
  while (*p != 0) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    ++p;
    if (*p == '%') {
      out.Put(*p++);
      continue;
    }
    if (*p == 0) break;
    Directive d;
    ParseDirective(p, ap, &d, nullptr);
    if (d.width < 0) {
      d.left = true;
      d.width = d.width == INT_MIN ? INT_MAX : -d.width;
    }
    // Which width a character or text argument has: 'h' narrow, 'l' / 'w'
    // wide, else the lower-case conversion is the format's own width and the
    // upper-case one the other.
    const bool narrow_format = sizeof(Char) == 1;
    auto wide_arg = [&](bool upper) {
      if (d.size == kSizeShort) return false;
      if (d.size == kSizeLong || d.size == kSizeWide) return true;
      return narrow_format ? upper : !upper;
    };
    switch (d.conversion) {
      case 0:
        break;
      case 'c':
      case 'C':
        PutChar(out, d, va_arg(ap, int), wide_arg(d.conversion == 'C'));
        break;
      case 's':
      case 'S':
        if (wide_arg(d.conversion == 'S')) {
          PutString(out, d, va_arg(ap, const char16_t*));
        } else {
          PutString(out, d, va_arg(ap, const char*));
        }
        break;
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
      case 'p':
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        PutNumber(out, d, static_cast<char>(d.conversion), ap);
        break;
      case 'n':
        // The count is not stored: a format must not be able to write memory.
        (void)va_arg(ap, void*);
        break;
      default:
        // An unknown conversion prints itself and takes no argument.
        out.Put(p[-1]);
        break;
    }
    if (d.conversion == 0) break;
  }
  va_end(ap);
  return out.Finish();
}

int64_t FormatNarrowArgs(char* buffer, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int64_t n = FormatImpl(buffer, capacity, format, args);
  va_end(args);
  return n;
}

template <typename Char>
int64_t TextUnits(const Char* s) {
  int64_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// The estimate. Directives the grammar does not know but the formatter takes
// arguments for (a doubled or foreign size prefix, %a) end the walk: from
// there the output is measured exactly, since the argument list can no
// longer be followed by the grammar's rules.
template <typename Char>
int64_t EstimateImpl(const Char* format, va_list args, WatchedText* watch) {
  if (format == nullptr || format[0] == 0) return 0;
  auto look_at = [watch](const void* text) {
    if (watch != nullptr && text != nullptr && watch->Holds(text)) watch->touched = true;
  };
  va_list ap;
  va_copy(ap, args);
  int64_t total = 0;
  char* scratch = nullptr;
  int64_t scratch_size = 0;
  bool outside = false;
  const Char* p = format;
  while (*p != 0) {
    if (*p != '%') {
      ++total;
      ++p;
      continue;
    }
    ++p;
    if (*p == '%') {
      ++total;
      ++p;
      continue;
    }
    if (*p == 0) break;
    Directive d;
    ParseDirective(p, ap, &d, &total);
    if (!d.prefix_in_grammar) {
      outside = true;
      break;
    }
    const int64_t width = d.width;
    const int64_t precision = d.precision;
    int64_t item = -1;  // a text item, sized by the string rule below
    switch (d.conversion) {
      case 0:
        break;
      case 'c':
      case 'C':
        (void)va_arg(ap, int);
        item = 2;
        break;
      case 's':
      case 'S': {
        // In narrow text s is narrow and S wide; in wide text the reverse.
        const bool arg_narrow = (d.conversion == 's') == (sizeof(Char) == 1);
        if (arg_narrow) {
          const char* s = va_arg(ap, const char*);
          look_at(s);
          item = s == nullptr ? 6 : TextUnits(s);
        } else {
          const char16_t* s = va_arg(ap, const char16_t*);
          look_at(s);
          item = s == nullptr ? 6 : TextUnits(s);
        }
        if (item == 0) item = 1;
        break;
      }
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (d.size == kSizeI64) {
          (void)va_arg(ap, long long);
        } else if (d.size == kSizeLong) {
          (void)va_arg(ap, long);
        } else {
          (void)va_arg(ap, int);
        }
        total += width + precision > 32 ? width + precision : 32;
        break;
      case 'p':
        (void)va_arg(ap, void*);
        total += width + precision > 32 ? width + precision : 32;
        break;
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        (void)va_arg(ap, double);
        total += width + precision > 128 ? width + precision : 128;
        break;
      case 'f': {
        const double value = va_arg(ap, double);
        int64_t needed = precision + 318 > width ? precision + 318 : width;
        if (needed < 1) needed = 1;
        if (scratch_size < needed) {
          char* grown = static_cast<char*>(MemRealloc(scratch, static_cast<size_t>(needed)));
          if (grown != nullptr) {
            scratch = grown;
            scratch_size = needed;
          }
        }
        const int p6 = static_cast<int>(precision + 6 > INT_MAX ? INT_MAX : precision + 6);
        // Without the scratch block the text is only measured.
        const bool room = scratch_size >= needed;
        const int64_t length = FormatNarrowArgs(room ? scratch : nullptr,
                                                room ? static_cast<size_t>(scratch_size) : 0,
                                                "%*.*f", d.width, p6, value);
        total += length > 0 ? length : 0;
        break;
      }
      case 'n':
        (void)va_arg(ap, void*);
        break;
      case 'a':
      case 'A':
        // Known to the formatter (a double) but not to the grammar.
        outside = true;
        break;
      default:
        // Any other character adds nothing and takes no argument, as in the
        // formatter, so the walk stays in step.
        break;
    }
    if (outside || d.conversion == 0) break;
    if (item >= 0) {
      if (precision != 0 && precision < item) item = precision;
      total += width > item ? width : item;
    }
  }
  va_end(ap);
  if (scratch != nullptr) MemFree(scratch);
  // Past a directive the grammar does not know, the arguments were not
  // followed: any of them may be a string in the watched stretch.
  if (outside && watch != nullptr) watch->touched = true;
  if (outside) {
    va_list exact;
    va_copy(exact, args);
    const int64_t measured = FormatImpl<Char>(nullptr, 0, format, exact);
    va_end(exact);
    if (measured > total) total = measured;
  }
  return total;
}

}  // namespace

int64_t FormatNarrow(char* buffer, size_t capacity, const char* format, va_list args) {
  return FormatImpl(buffer, capacity, format, args);
}

int64_t FormatWide(char16_t* buffer, size_t capacity, const char16_t* format, va_list args) {
  return FormatImpl(buffer, capacity, format, args);
}

int64_t EstimateNarrow(const char* format, va_list args, WatchedText* watch) {
  return EstimateImpl(format, args, watch);
}

int64_t EstimateWide(const char16_t* format, va_list args, WatchedText* watch) {
  return EstimateImpl(format, args, watch);
}

}  // namespace vcrt_internal
