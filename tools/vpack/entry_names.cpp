/*
 * Checks entry names and reshapes them into relative paths or lookup keys. ForEachPart does the
 * splitting for both the check and the path building, and SafeRelativePath runs EntryNameProblem
 * first, so a path is built only from a name that passed.
 */
#include "tools/vpack/entry_names.h"

namespace vpack {

namespace fs = std::filesystem;

namespace {

// The components of a name between its '\' and '/' separators, empty ones
// included, in order.
template <typename Visit>
void ForEachPart(const std::string& utf8_name, Visit visit) {
  size_t pos = 0;
  // The <= lets the empty part after a trailing separator through: "a/" gives "a", then "" with
  // pos at 2, and stops at 3.
  while (pos <= utf8_name.size()) {
    size_t end = utf8_name.find_first_of("\\/", pos);
    if (end == std::string::npos) end = utf8_name.size();
    visit(utf8_name.substr(pos, end - pos));
    pos = end + 1;
  }
}

}  // namespace

std::string EntryNameProblem(const std::string& utf8_name) {
  if (utf8_name.empty()) return "empty name";
  if (utf8_name[0] == '\\' || utf8_name[0] == '/') return "absolute name";
  if (utf8_name.find(':') != std::string::npos) return "name holds ':' (a drive or stream)";
  bool has_part = false;
  bool climbs = false;
  ForEachPart(utf8_name, [&](const std::string& part) {
    // Only a whole component counts: "a..b" passes, "a/../b" is refused.
    if (part == "..") climbs = true;
    // A name such as "./." has no part to extract to and ends as "empty name".
    if (!part.empty() && part != ".") has_part = true;
  });
  if (climbs) return "name climbs out with '..'";
  return has_part ? "" : "empty name";
}

bool SafeRelativePath(const std::string& utf8_name, fs::path* relative, std::string* why) {
  *why = EntryNameProblem(utf8_name);
  if (!why->empty()) return false;
  fs::path result;
  ForEachPart(utf8_name, [&](const std::string& part) {
    if (!part.empty() && part != ".") result /= fs::path(std::u8string(part.begin(), part.end()));
  });
  *relative = result;
  return true;
}

std::string FoldedName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    if (c == '/') c = '\\';
  }
  return out;
}

}  // namespace vpack
