// VString / VWString against std::string / std::u16string, and the code-page
// conversions against a bare iconv call on the same text (the floor).
// bench-libs: tollgrove_base
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "sdk/base/codepage.h"
#include "sdk/base/vstring.h"
#include "sdk/base/vwstring.h"

namespace {

// 41 characters, more than the 15 that libstdc++ or the 22 that libc++ keeps inside a 64-bit
// std::string, so the standard side pays for a heap buffer instead of being measured on its
// small-string path.
const char kLine[] = "maps\\world\\precinct\\region_0042\\music.mp3";
// The same 41 characters as kLine in 16-bit units, 82 bytes, so the narrow and wide results differ
// in unit size and not in text.
const char16_t kWideLine[] = u"maps\\world\\precinct\\region_0042\\music.mp3";
// A region name line in code page 936 and in UTF-16 (about 30 characters).
const char kChinese936[] =
    "\xC7\xF8\xD3\xF2\xC3\xFB\xB3\xC6\xA3\xBA\xB1\xB1\xBE\xA9\xB3\xC7\xCA\xD0\xD6\xD0\xD0\xC4"
    "\xC7\xF8\xD3\xF2 precinct 42";
// 13 wide characters and 12 ASCII ones: 25 units or 50 bytes here, against 13 * 2 + 12 = 38 bytes
// in code page 936.
const char16_t kChineseWide[] =
    u"\u533a\u57df\u540d\u79f0\uff1a\u5317\u4eac\u57ce\u5e02\u4e2d\u5fc3\u533a\u57df precinct 42";

// The source string is built before the loop, so an iteration times one copy construction and the
// destruction of that copy at the closing brace. The other copy benchmarks follow the same
// pattern.
void BM_Copy_VString(benchmark::State& state) {
  VString s(kLine);
  for (auto _ : state) {
    VString copy(s);
    // The cast asks the string for its character pointer, and DoNotOptimize makes that pointer
    // count as used. Without it the compiler could drop a copy nobody reads.
    benchmark::DoNotOptimize(static_cast<const char*>(copy));
  }
}
// Registration runs during static initialisation, before main, and the benchmarks run in the order
// they are registered. That puts each string class next to its standard counterpart in the report.
BENCHMARK(BM_Copy_VString);

void BM_Copy_StdString(benchmark::State& state) {
  std::string s(kLine);
  for (auto _ : state) {
    std::string copy(s);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_Copy_StdString);

void BM_Copy_VWString(benchmark::State& state) {
  VWString s(kWideLine);
  for (auto _ : state) {
    VWString copy(s);
    benchmark::DoNotOptimize(static_cast<const char16_t*>(copy));
  }
}
BENCHMARK(BM_Copy_VWString);

void BM_Copy_StdU16String(benchmark::State& state) {
  std::u16string s(kWideLine);
  for (auto _ : state) {
    std::u16string copy(s);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_Copy_StdU16String);

// A new string from a literal, then destroyed.
void BM_ConstructText_VString(benchmark::State& state) {
  for (auto _ : state) {
    VString s(kLine);
    benchmark::DoNotOptimize(static_cast<const char*>(s));
  }
}
BENCHMARK(BM_ConstructText_VString);

void BM_ConstructText_StdString(benchmark::State& state) {
  for (auto _ : state) {
    std::string s(kLine);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_ConstructText_StdString);

// Assignment of a text whose length is known only at run time.
void BM_AssignRuntimeText_VString(benchmark::State& state) {
  // The pointer itself is volatile, not the characters. Each assignment must load it again, so the
  // compiler cannot tie it to kLine and work out the length of 41 in advance.
  const char* volatile text = kLine;
  VString s("initial");
  for (auto _ : state) {
    s = text;
    benchmark::DoNotOptimize(static_cast<const char*>(s));
  }
}
BENCHMARK(BM_AssignRuntimeText_VString);

void BM_AssignRuntimeText_StdString(benchmark::State& state) {
  const char* volatile text = kLine;
  std::string s("initial");
  for (auto _ : state) {
    s = text;
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_AssignRuntimeText_StdString);

// Assignment of a text into a string that already holds a buffer.
void BM_AssignText_VString(benchmark::State& state) {
  VString s("initial");
  for (auto _ : state) {
    // Here the compiler sees the array itself, so it may fold the length measurement into a
    // constant; the run-time variant above rules that out.
    s = kLine;
    benchmark::DoNotOptimize(static_cast<const char*>(s));
  }
}
BENCHMARK(BM_AssignText_VString);

void BM_AssignText_StdString(benchmark::State& state) {
  // The string outlives the iterations. Its 7 characters grow to 41 on the first pass, and later
  // passes write into the capacity already there, so the steady state has no allocation.
  std::string s("initial");
  for (auto _ : state) {
    s = kLine;
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_AssignText_StdString);

// Assignment from another string object.
void BM_AssignString_VString(benchmark::State& state) {
  VString a(kLine);
  VString s;
  for (auto _ : state) {
    s = a;
    benchmark::DoNotOptimize(static_cast<const char*>(s));
  }
}
BENCHMARK(BM_AssignString_VString);

void BM_AssignString_StdString(benchmark::State& state) {
  std::string a(kLine);
  std::string s;
  for (auto _ : state) {
    s = a;
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_AssignString_StdString);

// A fresh string built from 64 pieces of 7 characters.
void BM_AppendLoop_VString(benchmark::State& state) {
  for (auto _ : state) {
    // Declared inside the loop so that every iteration starts empty and pays for all the growth up
    // to 64 * 7 = 448 characters. Moving it out would make the text grow without end.
    VString s;
    for (int i = 0; i < 64; ++i) s += "region,";
    benchmark::DoNotOptimize(static_cast<const char*>(s));
  }
}
BENCHMARK(BM_AppendLoop_VString);

void BM_AppendLoop_StdString(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "region,";
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_AppendLoop_StdString);

// The same loop appending string objects (no length to measure).
void BM_AppendObjects_VString(benchmark::State& state) {
  const VString piece("region,");
  for (auto _ : state) {
    VString s;
    for (int i = 0; i < 64; ++i) s += piece;
    benchmark::DoNotOptimize(static_cast<const char*>(s));
  }
}
BENCHMARK(BM_AppendObjects_VString);

void BM_AppendObjects_StdString(benchmark::State& state) {
  const std::string piece("region,");
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < 64; ++i) s += piece;
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_AppendObjects_StdString);

void BM_AssignText_VWString(benchmark::State& state) {
  VWString s(u"initial");
  for (auto _ : state) {
    s = kWideLine;
    benchmark::DoNotOptimize(static_cast<const char16_t*>(s));
  }
}
BENCHMARK(BM_AssignText_VWString);

void BM_AssignText_StdU16String(benchmark::State& state) {
  std::u16string s(u"initial");
  for (auto _ : state) {
    s = kWideLine;
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_AssignText_StdU16String);

void BM_AppendLoop_VWString(benchmark::State& state) {
  for (auto _ : state) {
    VWString s;
    // Ends at 448 units, which is 896 bytes, twice the bytes of the narrow loop.
    for (int i = 0; i < 64; ++i) s += u"region,";
    benchmark::DoNotOptimize(static_cast<const char16_t*>(s));
  }
}
BENCHMARK(BM_AppendLoop_VWString);

void BM_AppendLoop_StdU16String(benchmark::State& state) {
  for (auto _ : state) {
    std::u16string s;
    for (int i = 0; i < 64; ++i) s += u"region,";
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_AppendLoop_StdU16String);

// The viewer's kind of line: "%d" and "%f" values.
void BM_FormatLine_VString(benchmark::State& state) {
  VString s;
  int i = 0;
  for (auto _ : state) {
    // The counter changes the text on every pass, so no result can be reused. The first line is
    // "1: 1234.500000, -20.250000, 7.000000", 36 characters.
    s.Format("%d: %f, %f, %f", ++i, 1234.5, -20.25, 7.0);
    benchmark::DoNotOptimize(static_cast<const char*>(s));
  }
}
BENCHMARK(BM_FormatLine_VString);

void BM_FormatLine_Snprintf(benchmark::State& state) {
  std::string s;
  int i = 0;
  for (auto _ : state) {
    char buffer[128];
    // snprintf returns the length the full text needs, even when it truncates. Using n as the
    // length below is right only because the longest int takes 11 characters, giving at most 46 in
    // a buffer of 128.
    const int n = std::snprintf(buffer, sizeof(buffer), "%d: %f, %f, %f", ++i, 1234.5, -20.25, 7.0);
    s.assign(buffer, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_FormatLine_Snprintf);

void BM_FormatInt_VString(benchmark::State& state) {
  VString s;
  int i = 0;
  for (auto _ : state) {
    s.Format("%s=%d", "priority", ++i);
    benchmark::DoNotOptimize(static_cast<const char*>(s));
  }
}
BENCHMARK(BM_FormatInt_VString);

void BM_FormatInt_Snprintf(benchmark::State& state) {
  std::string s;
  int i = 0;
  for (auto _ : state) {
    char buffer[64];
    // At most 9 characters for "priority=" and 11 for the number, so n stays below the 64 bytes of
    // the buffer.
    const int n = std::snprintf(buffer, sizeof(buffer), "%s=%d", "priority", ++i);
    s.assign(buffer, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_FormatInt_Snprintf);

void BM_ToWideString(benchmark::State& state) {
  for (auto _ : state) {
    // Times the whole call, including the returned string and its destruction. The text has bytes
    // outside ASCII, so it needs a real code-page conversion.
    VWString w = ToWideString(kChinese936);
    benchmark::DoNotOptimize(static_cast<const char16_t*>(w));
  }
}
BENCHMARK(BM_ToWideString);

// The floor: one iconv call on an already open descriptor into a fixed buffer.
void BM_ToWide_BareIconv(benchmark::State& state) {
  // iconv_open takes the target encoding first and the source second. Naming the byte order in
  // UTF-16LE also keeps a byte order mark out of the output.
  iconv_t cd = iconv_open("UTF-16LE", "CP936");
  for (auto _ : state) {
    char16_t out[128];
    // iconv advances both pointers and lowers both counts as it converts, so all four are set
    // again in each iteration; otherwise the second pass would find no input left. The cast only
    // satisfies its char** parameter.
    char* in = const_cast<char*>(kChinese936);
    size_t in_left = std::strlen(kChinese936);
    char* out_ptr = reinterpret_cast<char*>(out);
    size_t out_left = sizeof(out);
    iconv(cd, &in, &in_left, &out_ptr, &out_left);
    benchmark::DoNotOptimize(out);
  }
  iconv_close(cd);
}
BENCHMARK(BM_ToWide_BareIconv);

void BM_ToNarrowString(benchmark::State& state) {
  for (auto _ : state) {
    VString n = ToNarrowString(kChineseWide);
    benchmark::DoNotOptimize(static_cast<const char*>(n));
  }
}
BENCHMARK(BM_ToNarrowString);

void BM_ToNarrow_BareIconv(benchmark::State& state) {
  iconv_t cd = iconv_open("CP936", "UTF-16LE");
  // Measured once, outside the timed loop, and in 16-bit units, while iconv counts bytes; hence
  // the doubling to 50 below.
  const size_t units = std::char_traits<char16_t>::length(kChineseWide);
  for (auto _ : state) {
    char out[256];
    // Hands the units to iconv as raw bytes, which matches the UTF-16LE source encoding when the
    // machine is little-endian.
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(kChineseWide));
    size_t in_left = units * 2;
    char* out_ptr = out;
    size_t out_left = sizeof(out);
    iconv(cd, &in, &in_left, &out_ptr, &out_left);
    benchmark::DoNotOptimize(out);
  }
  iconv_close(cd);
}
BENCHMARK(BM_ToNarrow_BareIconv);

// ASCII text takes the conversion's direct path.
void BM_ToWideString_Ascii(benchmark::State& state) {
  for (auto _ : state) {
    VWString w = ToWideString(kLine);
    benchmark::DoNotOptimize(static_cast<const char16_t*>(w));
  }
}
BENCHMARK(BM_ToWideString_Ascii);

void BM_ToWide_BareIconv_Ascii(benchmark::State& state) {
  iconv_t cd = iconv_open("UTF-16LE", "CP936");
  for (auto _ : state) {
    char16_t out[128];
    char* in = const_cast<char*>(kLine);
    // The terminator is not counted, so 41 bytes go in and 41 units, 82 of the 256 bytes, come out
    // without a closing zero.
    size_t in_left = std::strlen(kLine);
    char* out_ptr = reinterpret_cast<char*>(out);
    size_t out_left = sizeof(out);
    iconv(cd, &in, &in_left, &out_ptr, &out_left);
    benchmark::DoNotOptimize(out);
  }
  iconv_close(cd);
}
BENCHMARK(BM_ToWide_BareIconv_Ascii);

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace, where the linker can find it.
BENCHMARK_MAIN();
