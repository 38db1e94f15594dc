// Short diagnostic texts for the developer. By default they go to the system
// debugger output (standard error on POSIX); a program may install a hook that
// receives them instead. DebugPrint marks each text with a four-character
// prefix: "<!> " for errors, "<-> " for ordinary notes. DebugWindowPrint sends
// a formatted text to the external debug window "Velkaris Debug Window".
//
// Numbers are formatted as in the C locale whatever the process locale.
// No lock: the hook pointer is read once per output.
#ifndef TOLLGROVE_SDK_LOG_DEBUG_OUTPUT_H_
#define TOLLGROVE_SDK_LOG_DEBUG_OUTPUT_H_

#include <cstdint>

// printf-style argument checking where the compiler offers it.
#ifndef TOLLGROVE_PRINTF_FORMAT
#if defined(__GNUC__)
#define TOLLGROVE_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define TOLLGROVE_PRINTF_FORMAT(f, a)
#endif
#endif

// Receives a zero-terminated narrow text; its result is handed back to the
// caller of OutputText / DebugPrint.
typedef int32_t (*VOutputHook)(const char* text);

// Installs hook (or none, restoring the debugger output); returns the previous one.
VOutputHook SetOutputHook(VOutputHook hook);
// Hands text to the hook and returns its result; without a hook writes it to
// the debugger output and returns 0.
int32_t OutputText(const char* text);

// "<!> " (error non-zero) or "<-> ", the formatted text (at most 1018
// characters kept) and a line feed, through OutputText; returns its result.
int32_t DebugPrint(int error, const char* format, ...)
    TOLLGROVE_PRINTF_FORMAT(2, 3);
// As DebugPrint without the line feed (at most 1019 characters kept).
void DebugPrintRaw(int error, const char* format, ...)
    TOLLGROVE_PRINTF_FORMAT(2, 3);

// The title the debug window listens under.
extern const char16_t kDebugWindowTitle[];  // u"Velkaris Debug Window"

// Looks up the debug window; without one returns 0 and formats nothing.
// Otherwise formats the text (at most 1023 characters kept), sends kind, the
// byte count (without terminator) and the bytes, waits for the window to
// handle it and returns the window's answer (0 if the exchange failed).
int32_t DebugWindowPrint(int32_t kind, const char* format, ...)
    TOLLGROVE_PRINTF_FORMAT(2, 3);

// Assertions of the SDK (containers and the like). They stay active in
// release builds: a failed index check must not turn into a wild access.
// The handler gets the assertion text, the file and the line. The default
// handler writes "<!> Assertion failed: <text>, file <file>, line <line>"
// through DebugPrint and aborts. A handler that returns lets the caller go on
// with its documented fallback (tests use this).
typedef void (*VAssertHandler)(const char* text, const char* file, int line);
// Installs handler (none restores the default); returns the previous one.
VAssertHandler SetAssertHandler(VAssertHandler handler);
// Reports a failed assertion to the installed handler.
void AssertFailed(const char* text, const char* file, int line);
// Reports a check whose failure the caller recovers from (memory running
// short): to the installed handler when there is one, else written as the
// default handler writes it, but never ending the program.
void AssertRecoverable(const char* text, const char* file, int line);

// Checks cond; on failure reports text (the system's own assertion text).
#define VASSERT_TEXT(cond, text) \
  ((cond) ? (void)0 : AssertFailed((text), __FILE__, __LINE__))
// Checks cond; on failure reports the expression as written.
#define VASSERT(cond) VASSERT_TEXT(cond, #cond)

#endif  // TOLLGROVE_SDK_LOG_DEBUG_OUTPUT_H_
