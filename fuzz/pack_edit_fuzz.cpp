// Edits packages made from arbitrary bytes: appends, replaces and removes
// files chosen by the input, saves, then reopens and reads everything. The
// first byte picks the edit script; the rest is the package (wrapped in a
// well-formed trailer for half of the inputs, so the edits meet real tables).
// fuzz-libs: tollgrove_pack
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_temp_dir.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_format.h"

namespace {

void Append(std::vector<uint8_t>* out, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  out->insert(out->end(), b, b + n);
}

// [count 4][table 4][body] becomes [safe header][body][header][count][version].
std::vector<uint8_t> Wrap(const uint8_t* data, size_t size, bool encrypt) {
  std::vector<uint8_t> out(12);
  uint32_t count, table;
  std::memcpy(&count, data, 4);
  std::memcpy(&table, data + 4, 4);
  size_t body = size - 8;
  table = 12 + table % static_cast<uint32_t>(body + 1);
  count %= 64;
  Append(&out, data + 8, body);
  PACKAGEHEADER h;
  InitPackHeader(&h, encrypt);
  h.entry_offset = table ^ PackKey1;
  Append(&out, &h, sizeof(h));
  Append(&out, &count, 4);
  uint32_t version = kPackVersion;
  Append(&out, &version, 4);
  uint32_t safe[3] = {kSafeHeaderTag1, static_cast<uint32_t>(out.size()), kSafeHeaderTag2};
  std::memcpy(out.data(), safe, 12);
  return out;
}

void ReadAll(VFilePackage& pack) {
  for (int i = 0; i < pack.GetFileCount(); ++i) {
    FILEENTRY* e = pack.GetFileEntryByIndex(i);
    if (e == nullptr) continue;
    uint8_t* data = nullptr;
    uint32_t got = 0;
    void* h = pack.OpenSharedFile(e->name, &data, &got, (i & 1) != 0);
    if (h != nullptr) pack.CloseSharedFile(h);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t script = data[0];
  const bool encrypt = (script & 0x80) != 0;
  std::vector<uint8_t> image;
  if ((script & 0x40) != 0 && size >= 10) image = Wrap(data + 1, size - 1, encrypt);
  else image.assign(data + 1, data + size);
  const std::string& dir = FuzzTempDir("pack_edit_fuzz");
  const std::string path = dir + "/edit.pck";
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (!image.empty()) fwrite(image.data(), 1, image.size(), f);
  fclose(f);

  {
    VFilePackage pack;
    if (pack.Open(path.c_str(), "", 0, encrypt)) {
      // Content for the edits comes from the input itself.
      std::vector<uint8_t> content(image.begin(), image.begin() + image.size() / 2);
      std::vector<std::string> names;
      for (int i = 0; i < pack.GetFileCount() && names.size() < 8; ++i) {
        FILEENTRY* e = pack.GetFileEntryByIndex(i);
        if (e != nullptr) names.emplace_back(e->name);
      }
      names.push_back("new\\file.bin");
      names.push_back("New\\File.bin");  // the same name in other letter case
      for (int step = 0; step < 4; ++step) {
        const std::string& name = names[(script + step) % names.size()];
        std::vector<uint8_t> copy = content;
        uint8_t* bytes = copy.empty() ? nullptr : copy.data();
        switch ((script >> (step * 2)) & 3) {
          case 0: pack.AppendFile(name.c_str(), bytes, copy.size(), (step & 1) != 0); break;
          case 1: pack.ReplaceFile(name.c_str(), bytes, copy.size(), (step & 1) == 0); break;
          case 2: pack.RemoveFile(name.c_str()); break;
          default: ReadAll(pack); break;
        }
      }
      pack.Close();
    }
  }
  VFilePackage again;
  if (again.Open(path.c_str(), "", 0, encrypt)) ReadAll(again);
  again.Close();
  unlink((dir + "/edit.pkx").c_str());
  return 0;
}
