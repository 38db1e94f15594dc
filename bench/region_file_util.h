// Generated UTF-16 LE region files for the reader benchmarks: a header, then
// region records with CR LF line ends, written to a temporary file that is
// removed at exit.
#ifndef TOLLGROVE_BENCH_REGION_FILE_UTIL_H_
#define TOLLGROVE_BENCH_REGION_FILE_UTIL_H_

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace region_bench {

// The record shape. kPlain is what the region loader reads; kScript adds a
// quoted numbered name and a block comment to exercise the tokeniser.
enum class RegionStyle { kPlain, kScript };

// The text of bench/make_region_file.py's file with `regions` records: the
// same lines and number forms, the point values from a fixed generator of our
// own (not Python's). With its byte-order mark.
inline std::u16string BenchmarkRegionText(int regions) {
  std::string text = "version 7\r\n3\r\n";
  text.reserve(static_cast<size_t>(regions) * 400);
  uint64_t seed = 1;
  auto uniform = [&seed](double low, double high) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return low + (high - low) * static_cast<double>(seed >> 11) * 0x1.0p-53;
  };
  char line[256];
  for (int i = 0; i < regions; ++i) {
    std::snprintf(line, sizeof(line), "(Region %d)\r\n%d 8 2 %d 0 3 30 1 1 0 1\r\n%.2f 20.25 -40.5\r\n",
                  i, i, i % 7, i * 1.5);
    text += line;
    for (int k = 0; k < 8; ++k) {
      const double x = uniform(-5000, 5000);
      const double y = uniform(0, 100);
      const double z = uniform(-5000, 5000);
      std::snprintf(line, sizeof(line), "%.3f %.2f %.3f\r\n", x, y, z);
      text += line;
    }
    std::snprintf(line, sizeof(line),
                  "(Old Well %d) 50.5 10.25 60.75\r\nGate%d 1.5 2.5 3.5\r\n"
                  "gate_theme_%d.mp3\r\nday_a.mp3, day_b.mp3, dusk_%d.mp3\r\ngate_night.mp3\r\n",
                  i, i, i % 100, i % 50);
    text += line;
  }
  std::u16string wide = u"\uFEFF";
  wide.reserve(text.size() + 1);
  for (char c : text) wide += static_cast<char16_t>(c);
  return wide;
}

// Appends region record `i` in `style` to `text`.
inline void AppendRegionRecord(std::u16string* text, int i, RegionStyle style) {
  char line[512];
  if (style == RegionStyle::kPlain) {
    std::snprintf(line, sizeof(line),
                  "(Region %d)\r\n%d 4 1 5 0 2 30 1 1 0 1\r\n%d.5 20.25 -40.0\r\n"
                  "0 0 0\r\n200.5 0 0\r\n200 0 200.75\r\n0 0 200\r\n"
                  "(Old Well) 50 10 60\r\ngate_theme.mp3\r\nday_a.mp3, day_b.mp3\r\n"
                  "gate_night.mp3\r\n",
                  i, i, i);
  } else {
    std::snprintf(line, sizeof(line),
                  "(Region %d)\r\n%d 4 1 5 0 2 30 1 1 0 1\r\n%d.5 20.25 -40.0\r\n"
                  "0 0 0\r\n200.5 0 0\r\n200 0 200.75\r\n0 0 200\r\n"
                  "\"Old Well %d\" 50 10 60\r\ngate_theme.mp3\r\nday_a.mp3, day_b.mp3\r\n"
                  "/* night */ gate_night.mp3\r\n",
                  i, i, i, i);
  }
  for (const char* p = line; *p; ++p) *text += static_cast<char16_t>(*p);
}

// `header` followed by records 0, 1, ... until there are at least
// `min_records` of them and the text is at least `min_bytes` bytes long.
inline std::u16string MakeRegionText(const std::u16string& header, RegionStyle style,
                                     int min_records, size_t min_bytes) {
  std::u16string text = header;
  for (int i = 0; i < min_records || text.size() * 2 < min_bytes; ++i) {
    AppendRegionRecord(&text, i, style);
  }
  return text;
}

// Writes `text` as UTF-16 LE to a fresh /tmp/<prefix>_XXXXXX file, removed
// at exit, and returns its path. Aborts if no file can be made.
inline std::string WriteTempUtf16File(const char* prefix, const std::u16string& text) {
  static std::vector<std::string>* made = [] {
    static std::vector<std::string> paths;
    std::atexit([] {
      for (const std::string& p : paths) std::remove(p.c_str());
    });
    return &paths;
  }();
  std::string path = std::string("/tmp/") + prefix + "_XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) std::abort();
  close(fd);
  made->push_back(path);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(text.data(), 2, text.size(), f);
  std::fclose(f);
  return path;
}

}  // namespace region_bench

#endif  // TOLLGROVE_BENCH_REGION_FILE_UTIL_H_
