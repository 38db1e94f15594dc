// The POSIX locale calls the text library uses for C-locale numbers
// (newlocale, uselocale, strtod_l, strtof_l; see sdk/text/c_number.cpp),
// on the Microsoft runtime. The Windows build force-includes this header into
// every source (the top CMakeLists.txt); elsewhere it is empty.
//
// uselocale is emulated for the one use the SDK makes of it: switching the
// calling thread to the C locale for a scope and back. The thread gets a
// per-thread runtime locale with the C numeric category; the value returned
// is a token that, given back to uselocale, restores what the thread had.
// Nested switches are counted; only the outermost one changes anything.
#ifndef TOLLGROVE_SDK_PLATFORM_LOCALE_WINDOWS_H_
#define TOLLGROVE_SDK_PLATFORM_LOCALE_WINDOWS_H_

#ifdef _WIN32

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdlib.h>

#ifndef LC_ALL_MASK
#define LC_ALL_MASK 0
#endif

typedef _locale_t locale_t;

namespace tollgrove_locale_windows {

struct ThreadState {
  int depth = 0;
  int saved_mode = 0;
  bool switched = false;
  char saved_numeric[128] = {};
};

inline ThreadState& State() {
  static thread_local ThreadState state;
  return state;
}

// The token uselocale returns; its address only matters.
inline _locale_t RestoreToken() {
  static int token;
  return reinterpret_cast<_locale_t>(&token);
}

inline bool DecimalPointIsDot() {
  const lconv* conv = localeconv();
  return conv == nullptr || conv->decimal_point == nullptr ||
         std::strcmp(conv->decimal_point, ".") == 0;
}

}  // namespace tollgrove_locale_windows

// Only the C locale is asked for; the mask is ignored.
inline locale_t newlocale(int, const char* name, locale_t) {
  return _create_locale(LC_ALL, name);
}

inline locale_t uselocale(locale_t locale) {
  using namespace tollgrove_locale_windows;
  ThreadState& s = State();
  if (locale == RestoreToken()) {
    if (s.depth > 0 && --s.depth == 0 && s.switched) {
      setlocale(LC_NUMERIC, s.saved_numeric);
      _configthreadlocale(s.saved_mode);
      s.switched = false;
    }
    return RestoreToken();
  }
  if (s.depth++ == 0) {
    s.switched = false;
    // Already '.': nothing to change, which is the common case and cheap.
    if (!DecimalPointIsDot()) {
      const char* current = setlocale(LC_NUMERIC, nullptr);
      if (current != nullptr && std::strlen(current) < sizeof(s.saved_numeric)) {
        std::strcpy(s.saved_numeric, current);
        s.saved_mode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
        setlocale(LC_NUMERIC, "C");
        s.switched = true;
      }
    }
  }
  return RestoreToken();
}

inline double strtod_l(const char* text, char** end, locale_t locale) {
  if (tollgrove_locale_windows::DecimalPointIsDot()) return std::strtod(text, end);
  return _strtod_l(text, end, locale);
}

inline float strtof_l(const char* text, char** end, locale_t locale) {
  if (tollgrove_locale_windows::DecimalPointIsDot()) return std::strtof(text, end);
  return static_cast<float>(_strtod_l(text, end, locale));
}

#endif  // _WIN32

#endif  // TOLLGROVE_SDK_PLATFORM_LOCALE_WINDOWS_H_
