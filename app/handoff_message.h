// The message by which a viewer started from the desktop hands its file to
// the viewer already running for the same user and display: the tag
// "tollgrove-open 1", then the file's path and the package entry (empty for
// none), each ended by a NUL byte. Paths are UTF-8. The running viewer
// answers with the one byte kHandOffTaken.
//
// Plain functions over bytes (no Qt), so a fuzz target can read whatever
// arrives on the socket.
#ifndef TOLLGROVE_APP_HANDOFF_MESSAGE_H_
#define TOLLGROVE_APP_HANDOFF_MESSAGE_H_

#include <cstddef>
#include <string>
#include <string_view>

// The longest message read; a longer one is refused.
constexpr size_t kMaxHandOffBytes = 65536;
// The answer of a viewer that took the file.
constexpr char kHandOffTaken = 'y';

// The message for `path` (not empty) and `entry`. Empty when either holds a
// NUL or the message would be longer than kMaxHandOffBytes.
std::string EncodeHandOff(std::string_view path, std::string_view entry);

enum class HandOffRead {
  kNeedMore,  // a message so far: wait for more bytes
  kDone,      // a whole message, nothing after it
  kInvalid,   // no message: a wrong tag, an empty path, bytes past the end, too long
};

// Reads the bytes received so far; with kDone, `path` and `entry` hold what
// the message names.
HandOffRead ParseHandOff(std::string_view bytes, std::string* path, std::string* entry);

#endif  // TOLLGROVE_APP_HANDOFF_MESSAGE_H_
