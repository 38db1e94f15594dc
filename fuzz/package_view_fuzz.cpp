// Opens packages made from arbitrary bytes through VPackageView with both
// classes and reads every entry the way vpack does: buffers sized by
// ReadableLength, never by the entry's length alone. Inputs with the low bit
// of the last byte set get a well-formed trailer around them so the fuzzer
// reaches entries and blocks.
// fuzz-libs: tollgrove_pack
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/pack/package_view.h"
#include "sdk/pack/pack_format.h"

namespace {

std::string& Dir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/package_view_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return dir;
}

// [count 4][table 4][body ...][flags 1] -> [safe header][body][header][count][version].
std::vector<uint8_t> Wrap(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(12);
  uint32_t count, table;
  std::memcpy(&count, data, 4);
  std::memcpy(&table, data + 4, 4);
  const size_t body = size - 9;
  table = 12 + table % static_cast<uint32_t>(body + 1);
  out.insert(out.end(), data + 8, data + 8 + body);
  PACKAGEHEADER h;
  InitPackHeader(&h, (data[size - 1] & 2) != 0);
  h.entry_offset = table ^ PackKey1;
  const uint8_t* hp = reinterpret_cast<const uint8_t*>(&h);
  out.insert(out.end(), hp, hp + sizeof(h));
  const uint32_t tail[2] = {count, kPackVersion};
  const uint8_t* tp = reinterpret_cast<const uint8_t*>(tail);
  out.insert(out.end(), tp, tp + 8);
  const uint32_t safe[3] = {kSafeHeaderTag1, static_cast<uint32_t>(out.size()), kSafeHeaderTag2};
  std::memcpy(out.data(), safe, 12);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image;
  if (size >= 9 && (data[size - 1] & 1) != 0) {
    image = Wrap(data, size);
  } else {
    image.assign(data, data + size);
  }
  const std::string path = Dir() + "/input.pck";
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (!image.empty()) fwrite(image.data(), 1, image.size(), f);
  fclose(f);
  for (bool game : {false, true}) {
    for (bool encrypt : {false, true}) {
      VPackageView view;
      if (!view.Open(path.c_str(), encrypt, game)) continue;
      for (int i = 0; i < view.GetFileCount(); ++i) {
        VPackageEntry e;
        if (!view.GetEntry(i, &e)) continue;
        VPackageEntry found;
        view.FindEntry(e.name, &found);
        const uint64_t readable = view.ReadableLength(e);
        if (readable == e.length) {
          std::vector<uint8_t> buf(e.length > 0 ? e.length : 1);
          uint32_t got = e.length;
          view.ReadFile(e, buf.data(), &got);
        }
        if (e.stored_size <= image.size()) {
          std::vector<uint8_t> raw(e.stored_size > 0 ? e.stored_size : 1);
          uint32_t got = e.stored_size;
          view.ReadCompressedFile(e, raw.data(), &got);
        }
      }
    }
  }
  return 0;
}
