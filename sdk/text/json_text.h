// JSON string literals of UTF-8 text: '"', '\\' and the control characters
// escaped, every other byte as it is. Programs differ in the escapes they
// have always written, each form reading back to the same text, so the
// caller chooses its form with JsonEscapes.
#ifndef TOLLGROVE_SDK_TEXT_JSON_TEXT_H_
#define TOLLGROVE_SDK_TEXT_JSON_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vtext {

// Which escapes a JSON string is written with.
struct JsonEscapes {
  bool short_forms = true;    // \b \f \n \r \t for those controls, not \u00XX
  bool escape_delete = true;  // 0x7F as \u007f, not as itself
};

// The most bytes that one byte of text becomes (\u00XX).
constexpr size_t kJsonEscapeRoom = 6;

// Whether byte c stands for itself inside a JSON string.
constexpr bool IsJsonPlain(unsigned char c, JsonEscapes escapes = {}) {
  return c >= 0x20 && c != '"' && c != '\\' && (c != 0x7F || !escapes.escape_delete);
}

// Writes the escape of a byte that does not stand for itself at p (room for
// kJsonEscapeRoom bytes); returns its end.
char* PutJsonEscape(char* p, unsigned char c, JsonEscapes escapes = {});
// Appends n bytes of text, escaped, without quotes.
void AppendJsonEscaped(std::string& out, const char* s, size_t n, JsonEscapes escapes = {});
// Appends the JSON string literal of the text, quotes included.
void AppendJsonString(std::string& out, std::string_view utf8, JsonEscapes escapes = {});
// The JSON string literal of the text.
std::string JsonString(std::string_view utf8, JsonEscapes escapes = {});

}  // namespace vtext

#endif  // TOLLGROVE_SDK_TEXT_JSON_TEXT_H_
