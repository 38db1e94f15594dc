// Prefixed debug output, the output hook, the debug window and assertions.
#include "sdk/log/debug_output.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "sdk/platform/platform.h"

namespace {

constexpr size_t kDebugBufferSize = 1024;
constexpr size_t kPrefixLength = 4;

VOutputHook g_output_hook = nullptr;
VAssertHandler g_assert_handler = nullptr;

// Prefix, formatted text and (with_line_feed) a line feed in buffer; the text
// is cut so that everything fits in kDebugBufferSize bytes.
void FormatPrefixed(char* buffer, int error, bool with_line_feed,
                    const char* format, va_list args) {
  std::memcpy(buffer, error != 0 ? "<!> " : "<-> ", kPrefixLength);
  // Room for the text and its terminator; one byte less when a line feed follows.
  const size_t room = kDebugBufferSize - kPrefixLength - (with_line_feed ? 1 : 0);
  char* text = buffer + kPrefixLength;
  if (PlatFormatTextV(text, room, format, args) < 0) text[0] = 0;
  if (with_line_feed) {
    const size_t length = std::strlen(text);
    text[length] = '\n';
    text[length + 1] = 0;
  }
}

}  // namespace

const char16_t kDebugWindowTitle[] = u"Velkaris Debug Window";

VOutputHook SetOutputHook(VOutputHook hook) {
  VOutputHook previous = g_output_hook;
  g_output_hook = hook;
  return previous;
}

int32_t OutputText(const char* text) {
  VOutputHook hook = g_output_hook;  // read once
  if (hook != nullptr) return hook(text);
  PlatOutputDebugString(text);
  return 0;
}

int32_t DebugPrint(int error, const char* format, ...) {
  char buffer[kDebugBufferSize];
  va_list args;
  va_start(args, format);
  FormatPrefixed(buffer, error, true, format, args);
  va_end(args);
  return OutputText(buffer);
}

void DebugPrintRaw(int error, const char* format, ...) {
  char buffer[kDebugBufferSize];
  va_list args;
  va_start(args, format);
  FormatPrefixed(buffer, error, false, format, args);
  va_end(args);
  OutputText(buffer);
}

int32_t DebugWindowPrint(int32_t kind, const char* format, ...) {
  // Looked up at every call; the connection lives only for this record.
  PlatWindow window = PlatFindWindow(kDebugWindowTitle);
  if (window == PLAT_NO_WINDOW) return 0;
  char buffer[kDebugBufferSize];
  va_list args;
  va_start(args, format);
  if (PlatFormatTextV(buffer, sizeof(buffer), format, args) < 0) buffer[0] = 0;
  va_end(args);
  int32_t answer = 0;
  if (!PlatSendCopyData(window, kind, buffer,
                        static_cast<uint32_t>(std::strlen(buffer)), &answer)) {
    answer = 0;
  }
  PlatCloseWindow(window);
  return answer;
}

VAssertHandler SetAssertHandler(VAssertHandler handler) {
  VAssertHandler previous = g_assert_handler;
  g_assert_handler = handler;
  return previous;
}

void AssertRecoverable(const char* text, const char* file, int line) {
  VAssertHandler handler = g_assert_handler;
  if (handler != nullptr) {
    handler(text, file, line);
    return;
  }
  DebugPrint(1, "Assertion failed: %s, file %s, line %d", text, file, line);
}

void AssertFailed(const char* text, const char* file, int line) {
  VAssertHandler handler = g_assert_handler;
  if (handler != nullptr) {
    handler(text, file, line);
    return;
  }
  DebugPrint(1, "Assertion failed: %s, file %s, line %d", text, file, line);
  // The hook may have taken the text; make sure it is seen before dying.
  if (g_output_hook != nullptr) {
    PlatOutputDebugString("Assertion failed: ");
    PlatOutputDebugString(text);
    PlatOutputDebugString("\n");
  }
  std::abort();
}
