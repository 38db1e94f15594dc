// The formatting engine behind vcrt's printf family and the strings' Format.
// Private to sdk/base.
//
// Writes at most capacity characters including the terminator (nothing when
// capacity is 0) and returns the length the whole output needs, without the
// terminator; -1 when the format is null. Numbers are formatted in the C
// locale. The directive parse is the one EstimateFormatLength walks.
#ifndef TOLLGROVE_SDK_BASE_CRT_FORMAT_H_
#define TOLLGROVE_SDK_BASE_CRT_FORMAT_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "sdk/text/c_number.h"

namespace vcrt_internal {

int64_t FormatNarrow(char* buffer, size_t capacity, const char* format, va_list args);
int64_t FormatWide(char16_t* buffer, size_t capacity, const char16_t* format, va_list args);

// A stretch of memory the estimate looks out for among the string arguments.
struct WatchedText {
  const void* begin;
  const void* end;  // one past the last byte
  bool touched;     // set when a string argument starts inside, or may

  // Whether `text` starts inside the stretch.
  bool Holds(const void* text) const {
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    return at >= reinterpret_cast<uintptr_t>(begin) && at < reinterpret_cast<uintptr_t>(end);
  }
};

// Upper estimate of the output of a format (the strings' EstimateFormatLength).
// With `watch`, also tells whether a string argument starts inside it (a walk
// that cannot follow the arguments to the end says yes).
int64_t EstimateNarrow(const char* format, va_list args, WatchedText* watch = nullptr);
int64_t EstimateWide(const char16_t* format, va_list args, WatchedText* watch = nullptr);

// The C-locale rules of the text library, under the names the formatter uses.
using vtext::ScanDouble;
using vtext::ScopedCLocale;

}  // namespace vcrt_internal

#endif  // TOLLGROVE_SDK_BASE_CRT_FORMAT_H_
