// The portable rules the per-system files share. Internal to sdk/platform:
// each area has one portable file (file.cpp, codepage.cpp, process.cpp,
// debug.cpp) and *_posix.cpp / *_windows.cpp files holding only system calls.
#ifndef TOLLGROVE_SDK_PLATFORM_PLATFORM_INTERNAL_H_
#define TOLLGROVE_SDK_PLATFORM_PLATFORM_INTERNAL_H_

#include <cstddef>
#include <cstdint>

namespace platform_internal {

// Longest narrow path taken; the SDK's own buffers hold 259 characters.
constexpr int kMaxNarrowPath = 2048;

// A narrow path (path code page) as UTF-16 into wide (kMaxNarrowPath + 1
// units), every '\' and '/' turned into separator; the units written. 0 when
// the path is null, empty or too long, the code page is unknown, a byte
// sequence is invalid in it, or the text holds a NUL or a lone surrogate: such
// a path is refused rather than opened under a different name.
int PathToWide(const char* path, char16_t separator, char16_t* wide);
// A system path in UTF-16 (units long, NUL-terminated) into the path code page; the
// length written without the NUL, 0 on failure or when it does not fit.
size_t WideToPath(const char16_t* wide, size_t units, char* buffer, size_t capacity);

// An fopen mode without the runtime's text-mode letter 't', with a 'b' added
// when add_binary is set and none is there; false when nothing is left or it
// does not fit capacity.
bool FilterOpenMode(const char* mode, bool add_binary, char* out, size_t capacity);
// The C library's whence of an SDK seek origin (0 set, 1 current, 2 end);
// false for any other origin.
bool SeekWhence(int origin, int* whence);

// The system's side of code-page conversion: whether a code page is
// supported, and the conversion of text that is not plain ASCII into dst
// (capacity units; null dst only measures). The units produced, or -1 on
// failure or when dst is full. Bytes that form no character become one U+FFFD
// per byte; characters the code page cannot hold become '?' (in UTF-8, where
// only unpaired surrogates cannot be encoded, U+FFFD).
bool CodePageSupported(uint32_t code_page);
int64_t NarrowToWide(uint32_t code_page, const char* src, size_t in_bytes, char16_t* dst,
                     size_t capacity);
int64_t WideToNarrow(uint32_t code_page, const char16_t* src, size_t in_units, char* dst,
                     size_t capacity);

// Replaces *argc / *argv by count UTF-16 arguments in UTF-8, kept until the
// process ends.
void KeepUtf8Arguments(const char16_t* const* wide, int count, int* argc, char*** argv);

}  // namespace platform_internal

#endif  // TOLLGROVE_SDK_PLATFORM_PLATFORM_INTERNAL_H_
