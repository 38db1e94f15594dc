// The JSON reader of tollgrove-make: the document tollgrove-dump --json
// prints (docs/tollgrove-dump.schema.json), read straight into plain records.
//
// The reader is typed: it knows which key holds which kind of value, so it
// never recurses into values it does not expect and deep nesting, wrong
// types, unknown, missing or repeated keys are refused at the first byte that
// does not fit, with the line, column and the key path in the message. Text
// must be UTF-8; \u escapes must form valid UTF-16.
#ifndef TOLLGROVE_REGION_REGION_JSON_H_
#define TOLLGROVE_REGION_REGION_JSON_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using MakePoint = std::array<float, 3>;

struct MakeMark {
  std::u16string name;
  MakePoint pos{};
};

// One region as the JSON holds it; text as UTF-16.
struct MakeRegion {
  std::u16string name;
  int32_t number = 0;
  int32_t priority = 0;
  int32_t targetInstance = 0;
  int32_t musicInterval = 0;
  int32_t loopType = 0;
  int32_t instance = 0;
  int32_t domain = 0;
  bool pkProtect = false;
  MakePoint respawn{};
  std::vector<MakePoint> points;
  std::vector<MakeMark> marks;
  std::u16string musicPath;
  std::u16string musicPath2;
  std::vector<std::u16string> musicList;
};

struct MakeSet {
  bool complete = true;
  int32_t fileValue = 0;
  std::vector<MakeRegion> regions;
};

// Reads the document in `data` (`size` bytes, an optional UTF-8 byte-order
// mark first) into *out. False with a one-line *error when it is not such a
// document; *out is then unspecified.
bool ParseRegionJson(const char* data, size_t size, MakeSet* out, std::string* error);

#endif  // TOLLGROVE_REGION_REGION_JSON_H_
