#include "tools/vpack/entry_names.h"

namespace vpack {

namespace fs = std::filesystem;

std::string EntryNameProblem(const std::string& utf8_name) {
  if (utf8_name.empty()) return "empty name";
  if (utf8_name[0] == '\\' || utf8_name[0] == '/') return "absolute name";
  if (utf8_name.find(':') != std::string::npos) return "name holds ':' (a drive or stream)";
  bool has_part = false;
  size_t pos = 0;
  while (pos <= utf8_name.size()) {
    size_t end = utf8_name.find_first_of("\\/", pos);
    if (end == std::string::npos) end = utf8_name.size();
    const std::string part = utf8_name.substr(pos, end - pos);
    pos = end + 1;
    if (part == "..") return "name climbs out with '..'";
    if (!part.empty() && part != ".") has_part = true;
  }
  return has_part ? "" : "empty name";
}

bool SafeRelativePath(const std::string& utf8_name, fs::path* relative, std::string* why) {
  *why = EntryNameProblem(utf8_name);
  if (!why->empty()) return false;
  fs::path result;
  size_t pos = 0;
  while (pos <= utf8_name.size()) {
    size_t end = utf8_name.find_first_of("\\/", pos);
    if (end == std::string::npos) end = utf8_name.size();
    const std::string part = utf8_name.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    result /= fs::path(std::u8string(part.begin(), part.end()));
  }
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
