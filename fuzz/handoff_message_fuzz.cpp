// What a local peer writes to a viewer's hand-off socket (app/handoff_message.h):
// read in every cut, and a message read back is the one written.
// fuzz-libs:
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/handoff_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string path, entry;
  const HandOffRead whole = ParseHandOff(bytes, &path, &entry);
  if (whole == HandOffRead::kDone) {
    if (path.empty() || EncodeHandOff(path, entry) != bytes) std::abort();
  }
  // A cut is never whole when the full text is no message.
  for (size_t n = 0; n < size && n < 64; ++n) {
    std::string p, e;
    if (ParseHandOff(bytes.substr(0, n), &p, &e) == HandOffRead::kDone && whole != HandOffRead::kInvalid) {
      std::abort();
    }
  }
  // Any two texts make a message that reads back as them.
  const size_t cut = size / 2;
  const std::string m = EncodeHandOff(bytes.substr(0, cut), bytes.substr(cut));
  if (!m.empty()) {
    if (ParseHandOff(m, &path, &entry) != HandOffRead::kDone || path != bytes.substr(0, cut) ||
        entry != bytes.substr(cut)) {
      std::abort();
    }
  }
  return 0;
}
