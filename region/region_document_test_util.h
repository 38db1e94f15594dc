// Test helpers for region files as text: UTF-16 files from ASCII, and
// sample files of every version, plain and awkward.
#ifndef TOLLGROVE_REGION_REGION_DOCUMENT_TEST_UTIL_H_
#define TOLLGROVE_REGION_REGION_DOCUMENT_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace region_document_test {

// The bytes of a region file holding `text`.
inline std::string FileBytes(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// The text of a region file's bytes.
inline std::u16string Text(const std::string& bytes) {
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  }
  return text;
}

inline std::u16string U(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The lines of a text, each with its line feed.
inline std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t lf = text.find(u'\n', at);
    if (lf == std::u16string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, lf + 1 - at));
    at = lf + 1;
  }
  return lines;
}

// A file of `version` with three regions; `awkward` adds comments, number
// spellings, both quote kinds, odd separators and LF line ends.
inline std::u16string SampleFile(int version, bool awkward) {
  const std::string nl = awkward ? "\n" : "\r\n";
  std::string t;
  if (awkward) t += "// regions of the north" + nl + "/* made by hand */ ";
  t += "version " + std::to_string(version) + nl;
  if (version >= 5) t += (awkward ? "+3 // file value" : "3") + nl;
  const char* names[] = {"(North Gate)", "\"Well (old)\"", "South_Field"};
  for (int i = 0; i < 3; ++i) {
    if (awkward && i == 1) t += nl + "// the well" + nl + nl;
    t += std::string(names[i]) + nl;
    std::string counts;
    if (version >= 2) counts += std::to_string(10 + i) + " ";
    counts += "3 1 " + std::string(awkward ? "0005" : "5") + " 0 2 30 1";
    if (version >= 4) counts += " 1";
    if (version >= 6) counts += " 0";
    if (version >= 7) counts += awkward ? " 2" : " 1";
    t += counts + nl;
    t += std::string(awkward ? "1.50, 3e2;\t-0.0" : "1.5 300 0") + nl;
    t += "0 0 0" + nl + "200 0 0" + nl + "200 0 200" + nl;
    t += std::string(awkward ? "\"Old Well\" 50 10 60 // mark" : "Mark 50 10 60") + nl;
    t += "theme.mp3" + nl + (awkward ? "day_a.mp3, (day b.mp3)" : "day_a.mp3 day_b.mp3") + nl;
    if (version >= 3) t += "night.mp3" + nl;
  }
  if (awkward) t += "// end" + nl;
  return U(t);
}

struct Sample {
  int version;
  bool awkward;
};

// Each version, plain and awkward.
inline std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  for (int v = 1; v <= 7; ++v) {
    samples.push_back({v, false});
    samples.push_back({v, true});
  }
  return samples;
}

}  // namespace region_document_test

#endif  // TOLLGROVE_REGION_REGION_DOCUMENT_TEST_UTIL_H_
