// Opens, reads and edits packages that continue past the main part's limit
// in their ".pkx" second part. The main part is a sparse file of exactly the
// limit whose last bytes come from the input; the second part holds the rest
// of the input, where the trailer (and so the safe header's end) points.
// fuzz-libs: tollgrove_pack
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_temp_dir.h"
#include "sdk/file/split_file.h"
#include "sdk/pack/file_pack_game.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_format.h"

namespace {

bool WriteAt(const std::string& path, const void* data, size_t size, int64_t at, int64_t length) {
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, length) == 0;
  if (ok && size > 0) ok = pwrite(fd, data, size, at) == static_cast<ssize_t>(size);
  close(fd);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // [split 2][flags 1][tail of the main part ...][second part ...]
  size_t split = 3 + (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % (size - 2);
  const uint8_t flags = data[2];
  const bool encrypt = (flags & 1) != 0;
  const uint8_t* tail = data + 3;
  size_t tail_size = split - 3;
  const uint8_t* second = data + split;
  size_t second_size = size - split;
  std::vector<uint8_t> rest(second, second + second_size);
  // Half of the inputs get a trailer at the end of the second part that
  // points its table at the input's start of the second part.
  if ((flags & 2) != 0) {
    PACKAGEHEADER h;
    InitPackHeader(&h, encrypt);
    h.entry_offset = static_cast<uint32_t>(kSplitPartLimit - tail_size) ^ PackKey1;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&h);
    rest.insert(rest.end(), p, p + sizeof(h));
    int32_t count = flags >> 4;
    p = reinterpret_cast<const uint8_t*>(&count);
    rest.insert(rest.end(), p, p + 4);
    uint32_t version = kPackVersion;
    p = reinterpret_cast<const uint8_t*>(&version);
    rest.insert(rest.end(), p, p + 4);
  }
  const std::string& dir = FuzzTempDir("pack_split_fuzz");
  const std::string main_path = dir + "/split.pck";
  const std::string second_path = dir + "/split.pkx";
  uint32_t safe[3] = {kSafeHeaderTag1, static_cast<uint32_t>(kSplitPartLimit + rest.size()),
                      kSafeHeaderTag2};
  if (!WriteAt(main_path, tail, tail_size, kSplitPartLimit - static_cast<int64_t>(tail_size),
               kSplitPartLimit)) {
    return 0;
  }
  {
    int fd = open(main_path.c_str(), O_WRONLY);
    if (fd < 0) return 0;
    if (tail_size < kSplitPartLimit - 12 && pwrite(fd, safe, 12, 0) != 12) {
      close(fd);
      return 0;
    }
    close(fd);
  }
  if (!WriteAt(second_path, rest.data(), rest.size(), 0, static_cast<int64_t>(rest.size()))) return 0;

  {
    VFilePackage pack;
    if (pack.Open(main_path.c_str(), "", 0, encrypt)) {
      for (int i = 0; i < pack.GetFileCount(); ++i) {
        FILEENTRY* e = pack.GetFileEntryByIndex(i);
        if (e == nullptr) continue;
        uint8_t* got = nullptr;
        uint32_t got_size = 0;
        void* h = pack.OpenSharedFile(e->name, &got, &got_size, true);
        if (h != nullptr) pack.CloseSharedFile(h);
      }
      if ((flags & 4) != 0) {
        std::vector<uint8_t> content(data, data + (size < 512 ? size : 512));
        pack.AppendFile("beyond\\new.bin", content.data(), content.size(), (flags & 8) != 0);
      }
      pack.Close();
    }
  }
  {
    VFilePackGame game;
    if (game.Open(main_path.c_str(), "", 0, encrypt)) {
      uint8_t* got = nullptr;
      uint32_t got_size = 0;
      void* h = game.OpenSharedFile("beyond\\new.bin", &got, &got_size, false);
      if (h != nullptr) game.CloseSharedFile(h);
    }
    game.Close();
  }
  unlink(main_path.c_str());
  unlink(second_path.c_str());
  return 0;
}
