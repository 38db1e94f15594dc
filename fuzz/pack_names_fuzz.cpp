// The look-up's one-pass name preparation against the three steps it stands
// for (bounded copy, normalisation with the folder stripped, file id), on
// arbitrary names, and the entry check against the byte comparison: any
// difference in text, id or answer aborts.
// fuzz-libs: tollgrove_pack
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdk/pack/pack_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the folder and whether it is stripped.
  const bool strip = (data[0] & 1) != 0;
  const char* folder = (data[0] & 2) != 0 ? "models\\" : "";
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  name = name.c_str();  // up to the first NUL, like every caller's text

  char expected[260];
  const size_t n = name.size() < 259 ? name.size() : 259;
  std::memcpy(expected, name.data(), n);
  expected[n] = '\0';
  PreparePackFileName(expected, folder, strip);
  const uint32_t want = MakeFileId(expected);

  char got[260];
  if (PrepareFileNameAndId(name.c_str(), folder, strip, got) != want) std::abort();
  if (std::strcmp(got, expected) != 0) std::abort();
  for (char* p = expected; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 0x20);
  }
  if (PrepareFileNameAndId(name.c_str(), folder, strip, got, true) != want) std::abort();
  if (std::strcmp(got, expected) != 0) std::abort();
  PrepareFoldedFileName(name.c_str(), folder, strip, got);
  if (std::strcmp(got, expected) != 0) std::abort();
  // The look-up's check of an entry: the same answer as the byte comparison,
  // for the raw name as the entry and for the prepared one.
  const size_t length = std::strlen(got);
  if (SameFoldedName(got, length, name.c_str()) != (CompareFoldedName(got, name.c_str()) == 0)) {
    std::abort();
  }
  if (!SameFoldedName(got, length, expected)) std::abort();
  return 0;
}
