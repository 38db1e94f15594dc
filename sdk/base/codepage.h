// Conversions between narrow text in a code page and UTF-16 text, and the
// process-wide conversion code page (936 until changed).
//
// The code page is a plain global integer read at each conversion; SetCodePage
// is not synchronised with conversions running on other threads.
// Characters the target code page cannot hold become its default character
// ("?"); invalid byte sequences become U+FFFD.
#ifndef TOLLGROVE_SDK_BASE_CODEPAGE_H_
#define TOLLGROVE_SDK_BASE_CODEPAGE_H_

#include "sdk/base/vstring.h"
#include "sdk/base/vwstring.h"

// Stores the conversion code page.
void SetCodePage(int code_page);
// The conversion code page.
int GetCodePage();

// MultiByteToWideChar shape: src_length -1 converts and counts the terminator;
// dst_capacity 0 asks for the characters needed; 0 means failure.
int ConvertMultiByteToWide(const char* src, int src_length, char16_t* dst, int dst_capacity);
int ConvertMultiByteToWide(int code_page, const char* src, int src_length, char16_t* dst,
                           int dst_capacity);
// WideCharToMultiByte shape (no default character, no used-default flag);
// dst_capacity in bytes, 0 asks for the bytes needed; 0 means failure.
int ConvertWideToMultiByte(const char16_t* src, int src_length, char* dst, int dst_capacity);
int ConvertWideToMultiByte(int code_page, const char16_t* src, int src_length, char* dst,
                           int dst_capacity);

// A narrow zero-terminated text as a wide string; null, empty or failed gives
// the empty string.
VWString ToWideString(const char* s);
VWString ToWideString(int code_page, const char* s);
// A wide zero-terminated text as a narrow string; null, empty or failed gives
// the empty string.
VString ToNarrowString(const char16_t* s);
VString ToNarrowString(int code_page, const char16_t* s);

// The narrow form of s in the process code page, and whether that page
// holds s: true when the narrow form converts back to exactly s. A character
// the page cannot hold has become its default character in *narrow then.
// Null or empty s gives "" and true.
bool ToNarrowExact(const char16_t* s, VString* narrow);
// The same for the first length units of the zero-terminated s; a NUL among
// them is not held (the narrow form ends there).
bool ToNarrowExact(const char16_t* s, size_t length, VString* narrow);
// Whether the process code page holds s (ToNarrowExact without the text).
bool CodePageHolds(const char16_t* s);

#endif  // TOLLGROVE_SDK_BASE_CODEPAGE_H_
