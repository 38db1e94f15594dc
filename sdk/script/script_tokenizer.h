// ScriptTokenizer: the token rules shared by the two script readers,
// VScriptFile (bytes) and VWScriptFile (UTF-16 code units).
//
// Separators are every unit up to 0x20, ',' and ';'; a line feed also counts
// a line. "//" and "/* */" at the start of a token are comments; "..." and
// (...) are kept whole without escapes or nesting. A token holds at most
// kMaxTokenLength units. Units are compared unsigned, so bytes 0x80 and above
// and every UTF-16 unit above 0x20 are ordinary characters.
//
// The tokenizer is a view over one reader's state (read position, text end,
// line count, token array); it owns nothing and is made afresh for each call.
// A closed text is a read position and text end that are both null: every
// read then fails and SkipToNextLine only counts the line.
//
// Also here: the loading of a whole file that both readers' Open share.
#ifndef TOLLGROVE_SDK_SCRIPT_SCRIPT_TOKENIZER_H_
#define TOLLGROVE_SDK_SCRIPT_SCRIPT_TOKENIZER_H_

#include <cstdint>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sdk/file/file_image.h"
#include "sdk/file/vfile.h"

namespace script_internal {

// The unsigned unit a token character is compared as.
template <typename Char>
struct ScriptUnit;
template <>
struct ScriptUnit<char> {
  using type = uint8_t;
};
template <>
struct ScriptUnit<char16_t> {
  using type = char16_t;
};

template <typename Char>
class ScriptTokenizer {
 public:
  using Unit = typename ScriptUnit<Char>::type;

  // Longest token in units; a token array has room for it and a terminator.
  static const int kMaxTokenLength = 2047;

  // Works on *pos (advanced), *line (counted) and token[kMaxTokenLength + 1];
  // `end` is one past the last whole unit of the text.
  ScriptTokenizer(const Unit** pos, const Unit* end, int32_t* line, Char* token)
      : pos_(pos), end_(end), line_(line), token_(token) {}

  // The rules below are also asked by writers of text that these readers
  // must read back token for token.

  // Separators: every unit up to 0x20, ',' and ';'.
  static bool IsSeparator(Unit c) {
    constexpr uint64_t kMask = 0x1FFFFFFFFull | (1ull << ',') | (1ull << ';');
    return c < 64 && ((kMask >> c) & 1) != 0;
  }

  // The units that open a quoted token, which runs whole up to the opener's
  // closer: '"' to '"', '(' to ')'. Any other token is plain: a separator
  // ends it.
  static constexpr Unit kQuoteOpeners[2] = {'"', '('};
  static constexpr bool OpensQuote(Unit first) { return first == '"' || first == '('; }
  static constexpr Unit QuoteCloser(Unit opener) { return opener == '"' ? '"' : ')'; }

  // Whether a token would start with the units a, b: "//" and "/*" open a
  // comment instead.
  static constexpr bool OpensComment(Unit a, Unit b) { return a == '/' && (b == '/' || b == '*'); }

  // True when a and b are equal but for the case of A-Z.
  static bool EqualsIgnoringAsciiCase(const Char* a, const Char* b) {
    while (*a != 0 && FoldAsciiUpper(static_cast<Unit>(*a)) == FoldAsciiUpper(static_cast<Unit>(*b))) {
      ++a;
      ++b;
    }
    return *a == 0 && *b == 0;
  }

  // Reads the next token into the token array. False when none can be read,
  // the token array keeping the previous token; the read position is then on
  // the line feed (same-line), at the text end, after a block comment that
  // crossed a line, or on the unit that did not fit in an over-long token.
  bool ReadToken(bool crossLine) {
    return ReadToken(crossLine, [](const Unit*, const Unit*) { return 0; });
  }

  // ReadToken with a shortcut for a reader that knows a shape of token well:
  // once the token's first unit p is found, take(p, end) may claim the token,
  // copying it into the token array itself (terminated) and returning its
  // length, which must be that of the plain token starting at p. 0 leaves the
  // token to the usual rules.
  template <class Take>
  bool ReadToken(bool crossLine, Take&& take) {
    const Unit* p = *pos_;
    if (!SkipToTokenStart(&p, crossLine)) {
      *pos_ = p;
      return false;
    }
    const int taken = take(p, end_);
    if (taken > 0) {
      *pos_ = p + taken;
      return true;
    }
    const bool ok = CopyToken(&p);
    *pos_ = p;
    return ok;
  }

  // ReadToken, then the read position and line are put back; the token
  // array keeps what was peeked.
  bool PeekToken(bool crossLine) {
    const Unit* const saved_pos = *pos_;
    const int32_t saved_line = *line_;
    const bool result = ReadToken(crossLine);
    *pos_ = saved_pos;
    *line_ = saved_line;
    return result;
  }

  // Reads cross-line until a token equals `text` ignoring the case of A-Z
  // (true, read position after it) or a read fails (false).
  bool SeekToken(const Char* text) {
    for (;;) {
      if (!ReadToken(true)) return false;
      if (EqualsIgnoringAsciiCase(token_, text)) return true;
    }
  }

  // Past the next line feed, or to the text end; adds 1 to line either way.
  void SkipToNextLine() {
    const Unit* p = *pos_;
    while (p < end_ && *p != '\n') ++p;
    if (p < end_) ++p;
    *pos_ = p;
    ++*line_;
  }

 private:
  static Unit FoldAsciiUpper(Unit c) { return (c >= 'a' && c <= 'z') ? static_cast<Unit>(c - 32) : c; }

  // Steps over separators and comments. True with *p on the first unit of a
  // token; false with *p where the failed read leaves the read position.
  bool SkipToTokenStart(const Unit** pp, bool crossLine) {
    const Unit* const end = end_;
    const Unit* p = *pp;
    for (;;) {
      if (p >= end) break;
      while (IsSeparator(*p)) {
        if (*p == '\n') {
          if (!crossLine) {
            *pp = p;
            return false;
          }
          ++*line_;
        }
        if (++p == end) break;
      }
      if (p >= end) break;
      if (*p != '/' || p + 1 >= end) {
        *pp = p;
        return true;
      }
      if (p[1] == '/') {
        p += 2;
        while (p < end && *p != '\n') ++p;
        if (p >= end || !crossLine) break;
        ++p;
        ++*line_;
        continue;
      }
      if (p[1] != '*') {
        *pp = p;
        return true;
      }
      p += 2;
      bool crossed = false;
      bool closed = false;
      while (p < end) {
        if (*p == '\n') {
          ++*line_;
          if (!crossLine) crossed = true;
        } else if (*p == '*' && p + 1 < end && p[1] == '/') {
          p += 2;
          closed = true;
          break;
        }
        ++p;
      }
      if (!closed) {
        p = end;
        break;
      }
      if (crossed) break;
    }
    *pp = p;
    return false;
  }

  // Copies the token starting at *pp (before the text end) into the token
  // array, terminated, and leaves *pp after it. At most kMaxTokenLength units
  // are copied; reaching that bound with another unit to copy fails the read
  // on that unit.
  bool CopyToken(const Unit** pp) {
    const Unit* const end = end_;
    const Unit* p = *pp;
    const Unit first = *p;
    const bool quoted = OpensQuote(first);
    if (quoted) ++p;
    const Unit* const limit = end - p > kMaxTokenLength ? p + kMaxTokenLength : end;
    Char* out = token_;
    bool ok = true;
    if (quoted) {
      const Unit closer = QuoteCloser(first);
      while (p < limit && *p != closer) *out++ = static_cast<Char>(*p++);
      if (p < end && *p != closer) {
        ok = false;
      } else if (p < end) {
        ++p;
      }
    } else {
      CopyPlainBlocks(&p, limit, &out);
      while (p < limit && !IsSeparator(*p)) *out++ = static_cast<Char>(*p++);
      if (p < end && !IsSeparator(*p)) ok = false;
    }
    *out = 0;
    *pp = p;
    return ok;
  }

  // The fast start of a plain token: whole blocks of units copied at once
  // while a block fits below `limit`; stops at the block's first separator.
  // The unit-by-unit loop finishes what is left.
  static void CopyPlainBlocks(const Unit** pp, const Unit* limit, Char** pout) {
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Char, char16_t>) {
      // Eight units at a time; a block below the limit fits in the token
      // array, so it is stored whole before its separator is looked for.
      const Unit* p = *pp;
      Char* out = *pout;
      const __m128i blank = _mm_set1_epi16(0x20);
      const __m128i comma = _mm_set1_epi16(',');
      const __m128i semicolon = _mm_set1_epi16(';');
      const __m128i zero = _mm_setzero_si128();
      while (limit - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i sep = _mm_or_si128(
            _mm_cmpeq_epi16(_mm_subs_epu16(v, blank), zero),
            _mm_or_si128(_mm_cmpeq_epi16(v, comma), _mm_cmpeq_epi16(v, semicolon)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        const int mask = _mm_movemask_epi8(sep);
        if (mask != 0) {
          const int k = __builtin_ctz(static_cast<unsigned>(mask)) / 2;
          p += k;
          out += k;
          break;
        }
        p += 8;
        out += 8;
      }
      *pp = p;
      *pout = out;
    }
#endif
    (void)pp;
    (void)limit;
    (void)pout;
  }

  const Unit** pos_;
  const Unit* end_;
  int32_t* line_;
  Char* token_;
};

// The messages one reader logs while loading its file.
struct ScriptLoadMessages {
  const char* empty;       // the file has no bytes
  const char* no_memory;   // the buffer could not be allocated
  const char* short_read;  // the read failed or delivered fewer bytes
};

// The outcome of LoadScriptText.
enum class ScriptLoad {
  kEmpty,   // no bytes: nothing taken, the open still succeeds
  kFailed,  // nothing kept
  kLoaded,  // the caller owns the buffer
};

// Reads the whole of `file` into one buffer from the memory manager. On
// kLoaded, *buffer (free with MemFree) holds *length bytes. kEmpty and
// kFailed log their message.
ScriptLoad LoadScriptText(VFile* file, const ScriptLoadMessages& messages, uint8_t** buffer,
                          int32_t* length);

// Writes `message` to the file module's error log; dropped when there is none.
void LogScriptError(const char* message);

// Opens `path` through a file image and passes it to reader->Open(VFile*).
// The image is closed on both paths; the reader keeps its own copy.
template <class Reader>
bool OpenThroughImage(Reader* reader, const char* path) {
  VFileImage image;
  bool result = false;
  if (image.Open("", path, VFO_READ | VFO_BINARY | VFO_TEMPMEMORY)) result = reader->Open(&image);
  image.Close();
  return result;
}

}  // namespace script_internal

#endif  // TOLLGROVE_SDK_SCRIPT_SCRIPT_TOKENIZER_H_
