/*
 * Parses the region document in one forward pass, with no intermediate tree. ParseRegionJson and
 * ReadRegion give Object a key table and a callback; the callback gets the key's index in that
 * table and calls the typed reader that writes straight into the record. All readers share one
 * cursor, p_, and one key path, path_, which Object and Array lengthen before a value and cut back
 * after it. A failing reader calls Fail, which stores the message, and the false it returns climbs
 * through every caller, so parsing must stop at the first false.
 */
#include "region/region_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "sdk/base/utf8_text.h"

namespace {

// Holds pointers into the caller's buffer and copies nothing, so the buffer must outlive the
// reader. The text needs no terminating zero: reads are bounded by end_.
class Reader {
 public:
  Reader(const char* data, size_t size)
      : start_(data), p_(data), end_(data + size) {
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Records the first failure at the current position.
  bool Fail(const std::string& what) {
    // Only the first message is kept, since a later one would describe a knock-on error. The
    // result is always false, so callers can write "return Fail(...)".
    if (!error_.empty()) return false;
    int line = 1;
    int column = 1;
    // The position is worked out by rescanning from the start, a cost paid once and only on
    // failure. UTF-8 continuation bytes (10xxxxxx) are not counted, so a two-byte letter moves the
    // column by one.
    for (const char* q = start_; q < p_ && q < end_; ++q) {
      if (*q == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80) {
        ++column;
      }
    }
    error_ = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    if (!path_.empty()) error_ += path_ + ": ";
    error_ += what;
    return false;
  }

  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // Skips white space but leaves c itself unread; a caller that accepts it must advance p_.
  bool Peek(char c) {
    SkipSpace();
    return p_ < end_ && *p_ == c;
  }

  bool Expect(char c, const char* what) {
    SkipSpace();
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return Fail(std::string("expected ") + what + Found());
  }

  bool AtEnd() {
    SkipSpace();
    return p_ == end_;
  }

  // ", found ..." naming what stands at the position.
  std::string Found() {
    if (p_ >= end_) return ", found the end of the text";
    const char c = *p_;
    if (c == '{') return ", found an object";
    if (c == '[') return ", found an array";
    if (c == '"') return ", found a string";
    if (c == '-' || (c >= '0' && c <= '9')) return ", found a number";
    if (c == 't' || c == 'f') return ", found true/false";
    if (c == 'n') return ", found null";
    return std::string(", found '") + (static_cast<unsigned char>(c) < 0x20 || (c & 0x80) ? '?' : c) +
           "'";
  }

  // A JSON string, decoded to UTF-16.
  bool String(std::u16string* out) {
    // Runs of plain characters and escapes are decoded with the local q. p_ moves only at the
    // closing quote or to the place an error should name.
    out->clear();
    if (!Expect('"', "a string")) return false;
    const unsigned char* q = reinterpret_cast<const unsigned char*>(p_);
    const unsigned char* end = reinterpret_cast<const unsigned char*>(end_);
    for (;;) {
      if (q >= end) {
        p_ = reinterpret_cast<const char*>(q);
        return Fail("the string is not closed");
      }
      const unsigned char c = *q;
      if (c == '"') {
        p_ = reinterpret_cast<const char*>(q + 1);
        return true;
      }
      if (c < 0x20) {
        p_ = reinterpret_cast<const char*>(q);
        return Fail("a control character must be escaped in a string");
      }
      if (c == '\\') {
        // Leaves p_ on the backslash while q runs ahead, so each error in this escape is reported
        // where the escape begins.
        p_ = reinterpret_cast<const char*>(q);
        if (q + 1 >= end) return Fail("the string is not closed");
        const unsigned char e = q[1];
        q += 2;
        switch (e) {
          case '"': *out += u'"'; break;
          case '\\': *out += u'\\'; break;
          case '/': *out += u'/'; break;
          case 'b': *out += u'\b'; break;
          case 'f': *out += u'\f'; break;
          case 'n': *out += u'\n'; break;
          case 'r': *out += u'\r'; break;
          case 't': *out += u'\t'; break;
          case 'u': {
            char16_t unit;
            if (!Hex4(q, end, &unit)) return Fail("\\u needs four hex digits");
            q += 4;
            // A low half may only follow a high half, and that case is consumed below; one met
            // here stands alone.
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
              return Fail("\\u escape holds an unpaired surrogate");
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
              char16_t low;
              if (q + 6 > end || q[0] != '\\' || q[1] != 'u' || !Hex4(q + 2, end, &low) ||
                  low < 0xDC00 || low > 0xDFFF) {
                return Fail("\\u escape holds an unpaired surrogate");
              }
              q += 6;
              *out += unit;
              *out += low;
            } else {
              *out += unit;
            }
            break;
          }
          default: return Fail("unknown escape in a string");
        }
        continue;
      }
      if (c < 0x80) {
        *out += static_cast<char16_t>(c);
        ++q;
        continue;
      }
      char32_t code;
      // DecodeUtf8 gets the address of q and may move it, so the start of the sequence is kept for
      // the error position.
      const unsigned char* at = q;
      if (!DecodeUtf8(&q, end, &code)) {
        p_ = reinterpret_cast<const char*>(at);
        return Fail("the text is not valid UTF-8");
      }
      AppendUtf16(*out, code);
    }
  }

  // The text of a JSON number at the position; false when there is none.
  bool NumberText(std::string_view* text, bool* integral) {
    SkipSpace();
    const char* q = p_;
    if (q < end_ && *q == '-') ++q;
    const char* digits = q;
    while (q < end_ && *q >= '0' && *q <= '9') ++q;
    // Digits are counted after the sign, so "0" and "-0" pass while "01" and "-01" are refused.
    if (q == digits || (*digits == '0' && q - digits > 1)) {
      return Fail(q == digits ? "expected a number" + Found() : "a number may not start with 0");
    }
    *integral = true;
    if (q < end_ && *q == '.') {
      *integral = false;
      const char* f = ++q;
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
      if (q == f) return Fail("a fraction needs digits after '.'");
    }
    if (q < end_ && (*q == 'e' || *q == 'E')) {
      *integral = false;
      ++q;
      if (q < end_ && (*q == '+' || *q == '-')) ++q;
      const char* e = q;
      while (q < end_ && *q >= '0' && *q <= '9') ++q;
      if (q == e) return Fail("an exponent needs digits");
    }
    *text = std::string_view(p_, static_cast<size_t>(q - p_));
    return true;
  }

  // A fraction or exponent is refused even when the value is whole, as in 1.0 or 1e3.
  bool Int32(int32_t* out) {
    std::string_view text;
    bool integral;
    if (!NumberText(&text, &integral)) return false;
    if (!integral) return Fail("expected a whole number");
    int64_t value = 0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing into 64 bits lets 2147483648 be read and then refused by the range test; numbers too
    // long even for 64 bits are caught by r.ec.
    if (r.ec != std::errc() || value < INT32_MIN || value > INT32_MAX) {
      return Fail("the number does not fit in 32 bits");
    }
    p_ += text.size();
    *out = static_cast<int32_t>(value);
    return true;
  }

  // A number, or null for NaN.
  bool Float(float* out) {
    SkipSpace();
    if (Literal("null")) {
      *out = std::numeric_limits<float>::quiet_NaN();
      return true;
    }
    std::string_view text;
    bool integral;
    if (!NumberText(&text, &integral)) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    float value = 0;
    std::from_chars_result r = std::from_chars(first, last, value);
    // from_chars leaves the value unset when out of range and does not say whether it was too
    // large or too small. The wider type settles many cases: 1e-50 is a valid double and narrows
    // to zero.
    if (r.ec == std::errc::result_out_of_range) {
      // Beyond the float range: the infinities (1e999) or zero.
      double wide = 0;
      r = std::from_chars(first, last, wide);
      if (r.ec == std::errc()) {
        value = static_cast<float>(wide);
      } else {
        // Out of range even for double, so the exponent's sign decides: 1e-999 gives 0 and 1e999
        // gives infinity. The minus sign is applied afterwards, so -1e999 gives negative infinity.
        const char* e = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
        const bool tiny = e != last && e + 1 != last && e[1] == '-';
        value = tiny ? 0.0f : std::numeric_limits<float>::infinity();
        if (*first == '-') value = -value;
      }
    } else if (r.ec != std::errc()) {
      return Fail("expected a number");
    }
    p_ += text.size();
    *out = value;
    return true;
  }

  bool Bool(bool* out) {
    SkipSpace();
    if (Literal("true")) {
      *out = true;
      return true;
    }
    if (Literal("false")) {
      *out = false;
      return true;
    }
    return Fail("expected true or false" + Found());
  }

  // Reads an array; `item` reads one element (with the path extended).
  template <class Item>
  bool Array(Item item) {
    if (!Expect('[', "an array")) return false;
    if (Peek(']')) {
      ++p_;
      return true;
    }
    const size_t base = path_.size();
    for (size_t index = 0;; ++index) {
      // Gives messages a path such as regions[2].points[0]. It is not cut back on failure, as the
      // message has been built by then.
      path_ += "[" + std::to_string(index) + "]";
      if (!item()) return false;
      path_.resize(base);
      SkipSpace();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      return Expect(']', "',' or ']'");
    }
  }

  // Reads an object whose keys are `keys` (each exactly once); `value`
  // reads the value of key number i.
  template <class Value>
  bool Object(const char* const* keys, int key_count, Value value) {
    if (!Expect('{', "an object")) return false;
    // One bit per key, which limits a key table to 64 entries.
    uint64_t seen = 0;
    const size_t base = path_.size();
    if (!Peek('}')) {
      for (;;) {
        std::u16string key16;
        if (!String(&key16)) return false;
        std::string key;
        AppendUtf16AsUtf8(key, key16.c_str());
        int index = -1;
        for (int i = 0; i < key_count; ++i) {
          if (key == keys[i] && key.size() == key16.size()) index = i;
        }
        if (index < 0) return Fail("unknown key \"" + Shown(key) + "\"");
        if ((seen >> index) & 1) return Fail("key \"" + key + "\" appears twice");
        seen |= uint64_t{1} << index;
        if (!Expect(':', "':'")) return false;
        // The key joins the path only after it is accepted, so an unknown or repeated key is
        // reported under the enclosing object's path.
        path_ += (path_.empty() ? "" : ".") + key;
        if (!value(index)) return false;
        path_.resize(base);
        SkipSpace();
        if (p_ < end_ && *p_ == ',') {
          ++p_;
          continue;
        }
        break;
      }
    }
    if (!Expect('}', "',' or '}'")) return false;
    for (int i = 0; i < key_count; ++i) {
      // Reached for "{}" as well, which therefore fails on the first key of the table.
      if (((seen >> i) & 1) == 0) return Fail(std::string("missing key \"") + keys[i] + "\"");
    }
    return true;
  }

  // Takes exactly three numbers. Each may be null, which Float stores as NaN.
  bool Point(MakePoint* out) {
    if (!Expect('[', "an array of 3 numbers")) return false;
    for (int i = 0; i < 3; ++i) {
      if (i > 0 && !Expect(',', "',' (a point has 3 numbers)")) return false;
      if (!Float(&(*out)[i])) return false;
    }
    return Expect(']', "']' (a point has 3 numbers)");
  }

 private:
  static bool Hex4(const unsigned char* q, const unsigned char* end, char16_t* out) {
    if (end - q < 4) return false;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = q[i];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        value |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        value |= c - 'A' + 10;
      } else {
        return false;
      }
    }
    *out = static_cast<char16_t>(value);
    return true;
  }

  // Matches a prefix without checking what follows. "nullx" is accepted as null here and then
  // fails when the caller expects a comma or closing bracket.
  bool Literal(const char* word) {
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, word, n) == 0) {
      p_ += n;
      return true;
    }
    return false;
  }

  // A key as shown in a message: control characters and long keys cut.
  static std::string Shown(const std::string& key) {
    std::string out;
    for (unsigned char c : key) {
      // Tested before each byte is added, so a key of 40 bytes is shown whole and a longer one is
      // cut there and marked with dots.
      if (out.size() >= 40) return out + "...";
      out += c < 0x20 ? '?' : static_cast<char>(c);
    }
    return out;
  }

  const char* start_;
  const char* p_;
  const char* end_;
  std::string path_;
  std::string error_;
};

const char* const kSetKeys[] = {"complete", "fileValue", "regions"};
// The order is tied to the case numbers in ReadRegion, and the count to the 15 passed there.
// Moving a name without its case would store values in the wrong field.
const char* const kRegionKeys[] = {"name",     "number",     "priority",  "targetInstance",
                                   "musicInterval", "loopType", "instance", "domain",
                                   "pkProtect", "respawn",   "points",    "marks",
                                   "musicPath", "musicPath2", "musicList"};
const char* const kMarkKeys[] = {"name", "pos"};

// Each list element is appended first and then filled in place. The reference to it stays valid
// because the list grows again only after that element has been read.
bool ReadRegion(Reader& in, MakeRegion* r) {
  return in.Object(kRegionKeys, 15, [&](int key) {
    switch (key) {
      case 0: return in.String(&r->name);
      case 1: return in.Int32(&r->number);
      case 2: return in.Int32(&r->priority);
      case 3: return in.Int32(&r->targetInstance);
      case 4: return in.Int32(&r->musicInterval);
      case 5: return in.Int32(&r->loopType);
      case 6: return in.Int32(&r->instance);
      case 7: return in.Int32(&r->domain);
      case 8: return in.Bool(&r->pkProtect);
      case 9: return in.Point(&r->respawn);
      case 10:
        r->points.clear();
        return in.Array([&] {
          r->points.emplace_back();
          return in.Point(&r->points.back());
        });
      case 11:
        r->marks.clear();
        return in.Array([&] {
          r->marks.emplace_back();
          MakeMark& m = r->marks.back();
          return in.Object(kMarkKeys, 2, [&](int k) {
            return k == 0 ? in.String(&m.name) : in.Point(&m.pos);
          });
        });
      case 12: return in.String(&r->musicPath);
      case 13: return in.String(&r->musicPath2);
      default:
        r->musicList.clear();
        return in.Array([&] {
          r->musicList.emplace_back();
          return in.String(&r->musicList.back());
        });
    }
  });
}

}  // namespace

bool ParseRegionJson(const char* data, size_t size, MakeSet* out, std::string* error) {
  Reader in(data, size);
  *out = MakeSet();
  const bool read = in.Object(kSetKeys, 3, [&](int key) {
    switch (key) {
      case 0: return in.Bool(&out->complete);
      case 1: return in.Int32(&out->fileValue);
      default:
        out->regions.clear();
        return in.Array([&] {
          out->regions.emplace_back();
          return ReadRegion(in, &out->regions.back());
        });
    }
  });
  // Checked only after a good read; white space after the closing brace is allowed.
  if (read && !in.AtEnd()) in.Fail("text after the end of the document");
  // Every false in the readers comes with a recorded message, so this one test covers both a
  // failed read and trailing text.
  if (in.failed()) {
    *error = in.error();
    return false;
  }
  return true;
}
