/*
 * Turns findings into entries that can be compared between runs of the checker. FormatBaseline
 * writes the entries as lines, ReadBaseline parses such lines back, and MatchBaseline builds the
 * entries of the current findings afresh and sets them off against the stored ones. All of this
 * rests on BaselineEntryOf giving the same entry for the same problem each time: a change in what
 * it hashes, or in which order, leaves the lines of existing baseline files unmatched.
 */
#include "region/check_baseline.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "region/json_format.h"
#include "region/precinct.h"

namespace {

const char kHeader[] = "tollgrove-check-baseline 1";

// FNV-1a, 64 bits: stable across runs and builds.
struct Hash {
  uint64_t h = 14695981039346656037ull;
  void Bytes(const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
  }
  // The terminating NUL is hashed too, so that "ab" then "c" and "a" then "bc" are different runs
  // of bytes.
  void Text(const std::string& s) { Bytes(s.c_str(), s.size() + 1); }
  void Float(float v) {
    if (v == 0) v = 0;  // -0 and 0 are one place
    Bytes(&v, sizeof(v));
  }
  void Int(int32_t v) { Bytes(&v, sizeof(v)); }
  void Points(const Precinct& r) {
    Int(r.points.size());
    for (int i = 0; i < r.points.size(); ++i) {
      Float(r.points[i].x);
      Float(r.points[i].z);
    }
  }
};

std::string JsonName(const Precinct& r) {
  std::string out;
  AppendJsonUtf16(out, r.name);
  return out;
}

// Whether s[at..] starts a JSON string that ends the line; *end past it.
bool JsonString(const std::string& s, size_t at, std::string* why) {
  if (at >= s.size() || s[at] != '"') {
    *why = "the name is not a JSON string";
    return false;
  }
  size_t i = at + 1;
  while (i < s.size()) {
    // Unsigned, because where char is signed the bytes of a UTF-8 name from 0x80 up would be
    // negative and pass for control characters.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') break;
    if (c < 0x20) {
      *why = "a control character inside the name";
      return false;
    }
    if (c == '\\') {
      if (i + 1 >= s.size()) break;
      const char e = s[i + 1];
      if (e == 'u') {
        for (int k = 2; k < 6; ++k) {
          // strchr also finds the NUL that ends its own list, so a NUL in the text has to be
          // turned down by a test of its own.
          if (i + k >= s.size() || std::strchr("0123456789abcdefABCDEF", s[i + k]) == nullptr ||
              s[i + k] == '\0') {
            *why = "a bad \\u escape in the name";
            return false;
          }
        }
        i += 6;
        continue;
      }
      if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
        *why = "a bad escape in the name";
        return false;
      }
      i += 2;
      continue;
    }
    ++i;
  }
  if (i >= s.size()) {
    *why = "the name's string is not closed";
    return false;
  }
  if (i + 1 != s.size()) {
    *why = "text after the name";
    return false;
  }
  return true;
}

bool ParseNumber(const std::string& s, int32_t* out) {
  // Eleven characters are enough for "-2147483648" and keep v far below the limit of a long long.
  // "-2147483649" is as long and gets through here; the range test at the end refuses it.
  if (s.empty() || s.size() > 11) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Takes just the form FormatBaseline prints: a fingerprint of 0x2a must come as
// "000000000000002a", with its zeros and in lower case.
bool ParseFingerprint(const std::string& s, uint64_t* out) {
  if (s.size() != 16) return false;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

// kTextEndsEarly is accepted whatever RegionProblemFromCode says of it, since a finding can carry
// that problem and FormatBaseline then writes its code.
bool KnownRule(const std::string& code) {
  RegionProblem p;
  return RegionProblemFromCode(code, &p) || code == RegionProblemCode(RegionProblem::kTextEndsEarly);
}

// Uses the same four members as BaselineEntry's operator==; equal entries must hash alike to meet
// in MatchBaseline's map.
struct EntryHash {
  size_t operator()(const BaselineEntry& e) const {
    return std::hash<std::string>()(e.rule) ^ std::hash<std::string>()(e.name) * 31 ^
           std::hash<uint64_t>()(e.fingerprint) * 17 ^ static_cast<size_t>(e.number);
  }
};

}  // namespace

// f.region must be an index into set.regions; it is not tested here, while a mark's index and
// f.other are.
BaselineEntry BaselineEntryOf(const Precinct& set, const RegionFinding& f) {
  const Precinct& r = *set.regions[f.region];
  BaselineEntry e;
  e.rule = RegionProblemCode(f.problem);
  e.number = r.number;
  e.name = JsonName(r);
  Hash h;
  h.Text(e.rule);
  h.Points(r);
  // Only what the rule looked at is added. Moving the respawn point therefore makes a
  // kRespawnOutside problem new, but leaves the region's kMusicMissing entry as it was.
  switch (f.problem) {
    case RegionProblem::kRespawnOutside:
    case RegionProblem::kRespawnShadowed:
      h.Float(r.respawn.x);
      h.Float(r.respawn.z);
      break;
    case RegionProblem::kMarkOutside:
      if (f.item >= 0 && f.item < r.marks.GetSize()) {
        h.Float(r.marks[f.item]->pos.x);
        h.Float(r.marks[f.item]->pos.z);
      }
      break;
    case RegionProblem::kNotANumber:
      h.Text(f.detail());
      h.Int(f.item);
      break;
    case RegionProblem::kMusicMissing: h.Text(f.detail()); break;
    default: break;
  }
  // The other region counts by its points and not its index: reordering the regions keeps the
  // entry, while editing the other region's outline changes it.
  if (f.other >= 0 && f.other < set.regions.size()) h.Points(*set.regions[f.other]);
  e.fingerprint = h.h;
  return e;
}

std::string FormatBaseline(const Precinct& set, const std::vector<RegionFinding>& found) {
  std::string out = std::string(kHeader) + "\n";
  char hex[17];
  for (const RegionFinding& f : found) {
    const BaselineEntry e = BaselineEntryOf(set, f);
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(e.fingerprint));
    out += e.rule + " " + std::to_string(e.number) + " " + hex + " " + e.name + "\n";
  }
  return out;
}

// Stops at the first bad line; *entries then holds the entries of the lines before it. On success
// *line is 0 and *reason empty.
bool ReadBaseline(const char* data, size_t size, std::vector<BaselineEntry>* entries, int* line,
                  std::string* reason) {
  entries->clear();
  size_t at = 0;
  int number = 0;
  bool header = false;
  while (at < size) {
    size_t end = at;
    while (end < size && data[end] != '\n') ++end;
    std::string text(data + at, end - at);
    // For a last line without a line feed this is size + 1, which ends the loop as well.
    at = end + 1;
    ++number;
    *line = number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find('\0') != std::string::npos) {
      *reason = "a NUL byte";
      return false;
    }
    if (!header) {
      if (text != kHeader) {
        *reason = std::string("not a baseline (the first line must be \"") + kHeader + "\")";
        return false;
      }
      header = true;
      continue;
    }
    // Skipped only below the header: a blank line or a '#' line above it fails the header test.
    if (text.empty() || text[0] == '#') continue;
    BaselineEntry e;
    const size_t s1 = text.find(' ');
    // A search that found nothing is passed on as npos, because npos + 1 wraps to 0 and would
    // search from the start of the line again.
    const size_t s2 = s1 == std::string::npos ? s1 : text.find(' ', s1 + 1);
    const size_t s3 = s2 == std::string::npos ? s2 : text.find(' ', s2 + 1);
    if (s3 == std::string::npos) {
      *reason = "expected: RULE NUMBER FINGERPRINT \"NAME\"";
      return false;
    }
    e.rule = text.substr(0, s1);
    if (!KnownRule(e.rule)) {
      *reason = "unknown rule '" + e.rule + "'";
      return false;
    }
    if (!ParseNumber(text.substr(s1 + 1, s2 - s1 - 1), &e.number)) {
      *reason = "the region number is not a 32-bit integer";
      return false;
    }
    if (!ParseFingerprint(text.substr(s2 + 1, s3 - s2 - 1), &e.fingerprint)) {
      *reason = "the fingerprint is not 16 lower-case hex digits";
      return false;
    }
    if (!JsonString(text, s3 + 1, reason)) return false;
    // Everything after the third space, so a name may contain spaces. It is kept as written and
    // compared as text: the same name spelled with other escapes does not match.
    e.name = text.substr(s3 + 1);
    entries->push_back(std::move(e));
  }
  if (!header) {
    *line = 1;
    *reason = "empty file (no baseline header)";
    return false;
  }
  *line = 0;
  reason->clear();
  return true;
}

BaselineMatch MatchBaseline(const std::vector<BaselineEntry>& baseline, const Precinct& set,
                            const std::vector<RegionFinding>& found) {
  std::unordered_map<BaselineEntry, int, EntryHash> left;
  // Equal lines are counted, not merged: with two equal entries and three findings that match
  // them, two findings are known and the third is new.
  for (const BaselineEntry& e : baseline) ++left[e];
  BaselineMatch m;
  m.known.assign(found.size(), 0);
  for (size_t i = 0; i < found.size(); ++i) {
    auto it = left.find(BaselineEntryOf(set, found[i]));
    if (it == left.end() || it->second == 0) continue;
    --it->second;
    m.known[i] = 1;
    ++m.known_count;
  }
  // What the findings did not use up, repeated lines included.
  for (const auto& kv : left) m.fixed_count += kv.second;
  return m;
}
