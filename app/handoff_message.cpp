/*
 * Builds and reads the byte message that passes a path and an entry between two viewers.
 * EncodeHandOff refuses what ParseHandOff would not accept back and signals that with an empty
 * string. ParseHandOff keeps no state: it takes the whole buffer received so far, so it can be
 * called again as that grows.
 */
#include "app/handoff_message.h"

namespace {

// The tag with its NUL: a peer that is no viewer of this kind never matches.
constexpr std::string_view kTag("tollgrove-open 1\0", 17);

}  // namespace

std::string EncodeHandOff(std::string_view path, std::string_view entry) {
  if (path.empty() || path.find('\0') != std::string_view::npos ||
      entry.find('\0') != std::string_view::npos) {
    return std::string();
  }
  // The 2 counts the closing NULs; beside the 17-byte tag, path and entry share at most 65517
  // bytes.
  if (kTag.size() + path.size() + entry.size() + 2 > kMaxHandOffBytes) return std::string();
  std::string out;
  out.reserve(kTag.size() + path.size() + entry.size() + 2);
  out.append(kTag);
  out.append(path);
  out.push_back('\0');
  out.append(entry);
  out.push_back('\0');
  return out;
}

HandOffRead ParseHandOff(std::string_view bytes, std::string* path, std::string* entry) {
  if (bytes.size() > kMaxHandOffBytes) return HandOffRead::kInvalid;
  // A beginning that differs from the tag can never become a message.
  const size_t head = bytes.size() < kTag.size() ? bytes.size() : kTag.size();
  if (bytes.substr(0, head) != kTag.substr(0, head)) return HandOffRead::kInvalid;
  if (bytes.size() < kTag.size()) return HandOffRead::kNeedMore;
  const std::string_view rest = bytes.substr(kTag.size());
  const size_t end_path = rest.find('\0');
  if (end_path == std::string_view::npos) {
    // A buffer already at the limit has no room for the missing NUL, so waiting could not complete
    // it.
    return rest.size() + kTag.size() < kMaxHandOffBytes ? HandOffRead::kNeedMore : HandOffRead::kInvalid;
  }
  if (end_path == 0) return HandOffRead::kInvalid;
  const size_t end_entry = rest.find('\0', end_path + 1);
  if (end_entry == std::string_view::npos) {
    return bytes.size() < kMaxHandOffBytes ? HandOffRead::kNeedMore : HandOffRead::kInvalid;
  }
  if (end_entry + 1 != rest.size()) return HandOffRead::kInvalid;
  // The outputs are written only here; any other result leaves them untouched.
  path->assign(rest.substr(0, end_path));
  entry->assign(rest.substr(end_path + 1, end_entry - end_path - 1));
  return HandOffRead::kDone;
}
