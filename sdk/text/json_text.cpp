/*
 * Builds JSON string literals by copying runs of plain bytes whole and escaping the bytes between
 * them one at a time. IsJsonPlain decides where a run ends, and PutJsonEscape picks the form.
 */
#include "sdk/text/json_text.h"

namespace vtext {

char* PutJsonEscape(char* p, unsigned char c, JsonEscapes escapes) {
  char letter = 0;
  switch (c) {
    case '"': letter = '"'; break;
    case '\\': letter = '\\'; break;
    case '\b': letter = escapes.short_forms ? 'b' : 0; break;
    case '\f': letter = escapes.short_forms ? 'f' : 0; break;
    case '\n': letter = escapes.short_forms ? 'n' : 0; break;
    case '\r': letter = escapes.short_forms ? 'r' : 0; break;
    case '\t': letter = escapes.short_forms ? 't' : 0; break;
    default: break;
  }
  *p++ = '\\';
  if (letter != 0) {
    *p++ = letter;
    return p;
  }
  static const char kHex[] = "0123456789abcdef";
  *p++ = 'u';
  *p++ = '0';
  *p++ = '0';
  *p++ = kHex[c >> 4];
  *p++ = kHex[c & 15];
  return p;
}

void AppendJsonEscaped(std::string& out, const char* s, size_t n, JsonEscapes escapes) {
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && IsJsonPlain(static_cast<unsigned char>(s[j]), escapes)) ++j;
    out.append(s + i, j - i);
    // The run stopped at a byte needing an escape, not at the end; j++ consumes it so the next run
    // starts after it.
    if (j < n) {
      char escape[kJsonEscapeRoom];
      out.append(escape, PutJsonEscape(escape, static_cast<unsigned char>(s[j++]), escapes));
    }
    i = j;
  }
}

void AppendJsonString(std::string& out, std::string_view utf8, JsonEscapes escapes) {
  out += '"';
  AppendJsonEscaped(out, utf8.data(), utf8.size(), escapes);
  out += '"';
}

std::string JsonString(std::string_view utf8, JsonEscapes escapes) {
  std::string out;
  AppendJsonString(out, utf8, escapes);
  return out;
}

}  // namespace vtext
