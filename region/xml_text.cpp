/*
 * Rewrites UTF-8 text for XML one code point at a time: each is decoded, then either escaped or
 * checked and encoded again.
 */
#include "region/xml_text.h"

#include "sdk/base/utf8_text.h"

void AppendXmlText(std::string& out, const std::string& utf8) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* end = p + utf8.size();
  while (p < end) {
    char32_t c;
    if (!DecodeUtf8(&p, end, &c)) c = 0xFFFD;
    switch (c) {
      // The continue belongs to the while loop, so an escaped character skips the append below.
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      default: break;
    }
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) {
      c = 0xFFFD;
    }
    AppendCodePoint(out, c);
  }
}
