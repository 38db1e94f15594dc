// Opens arbitrary bytes as a game package and reads every entry it lists.
// fuzz-libs: tollgrove_pack
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/file/file_module.h"
#include "sdk/log/vlog.h"
#include "sdk/pack/file_pack_game.h"
#include "sdk/pack/pack_keys.h"

namespace {

// An empty g_path also means Setup has not run yet, so the paths are built once per process; the
// process id in them keeps parallel fuzzers off each other's files.
std::string g_path;
std::string g_second;

void Setup() {
  char base[64];
  snprintf(base, sizeof(base), "/tmp/pack_game_fuzz_%d", static_cast<int>(getpid()));
  g_path = std::string(base) + ".pck";
  g_second = std::string(base) + ".pkx";
  // A log that exists but cannot open a file: messages are formatted, not written.
  SetLogDir("/nonexistent-tollgrove-fuzz/logs");
  FileModuleInit("/tmp");
  // Registered after both globals are constructed, so it runs before their destructors and the
  // paths are still valid.
  atexit([] {
    unlink(g_path.c_str());
    unlink(g_second.c_str());
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) Setup();
  if (size < 1) return 0;
  // Bit 0 of the first byte picks the encrypt argument and the rest becomes the package, so a
  // one-byte input opens an empty file.
  bool encrypt = (data[0] & 1) != 0;
  FILE* f = fopen(g_path.c_str(), "wb");
  if (f == nullptr) return 0;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);

  VFilePackGame pack;
  if (pack.Open(g_path.c_str(), "Data", 0, encrypt)) {
    // Lengths come from the input, so an entry claiming more than 16 MiB is skipped rather than
    // allocated.
    constexpr uint32_t kCap = 16u << 20;
    std::vector<uint8_t> buffer;
    for (int i = 0; i < pack.GetFileCount(); ++i) {
      const VFilePackGame::FILEENTRY* e = pack.GetFileEntryByIndex(i);
      if (e == nullptr) continue;
      if (e->length <= kCap) {
        // The extra byte keeps the buffer non-empty for a zero-length entry.
        buffer.resize(e->length + 1);
        uint32_t got = static_cast<uint32_t>(buffer.size());
        pack.ReadFile(e, buffer.data(), &got);
      }
      // Checked apart from length, since either field can be huge while the other is small.
      if (e->stored_size <= kCap) {
        buffer.resize(e->stored_size + 1);
        uint32_t got = static_cast<uint32_t>(buffer.size());
        pack.ReadCompressedFile(e, buffer.data(), &got);
      }
      pack.ContainsFile(e->name);
      uint8_t* shared = nullptr;
      uint32_t shared_size = 0;
      // Even indexes pass false and odd ones true, so a package with two entries can exercise both
      // modes.
      void* handle = pack.OpenSharedFile(e->name, &shared, &shared_size, (i & 1) != 0);
      if (handle != nullptr) pack.CloseSharedFile(handle);
    }
    pack.GetFileEntry("");
    pack.GetFileEntry("data\\missing.txt");
  }
  pack.Close();
  // Removed after each run so a second part cannot leak into the next input; the main file is
  // truncated by the next fopen.
  unlink(g_second.c_str());
  return 0;
}
