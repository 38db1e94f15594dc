// Opens packages made from arbitrary bytes with every open form of
// VFilePackage and reads every entry every way. Half of the inputs get a
// well-formed trailer wrapped around them so the fuzzer reaches the entry
// table and the data blocks, not only the trailer checks.
// fuzz-libs: tollgrove_pack
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/memory/memory.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_format.h"

namespace {

std::string& Dir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/pack_open_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return dir;
}

uint32_t Le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void Append(std::vector<uint8_t>* out, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  out->insert(out->end(), b, b + n);
}

// Input [count 4][table 4][body ...][mode 1] becomes
// [safe header][body][valid header: table offset, flags from mode][count][version].
std::vector<uint8_t> Wrap(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  uint32_t count = Le32(data);
  size_t body = size - 9;
  uint32_t table = 12 + Le32(data + 4) % static_cast<uint32_t>(body + 1);
  bool encrypt = (data[size - 1] & 2) != 0;
  out.resize(12);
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

void ReadEverything(VFilePackage& pack, uint64_t file_size) {
  for (int i = 0; i < pack.GetFileCount(); ++i) {
    FILEENTRY* stored = pack.GetFileEntryByIndex(i);
    if (stored == nullptr) continue;
    FILEENTRY e;
    if (!pack.GetFileEntry(stored->name, &e)) continue;
    // The caller's buffers are sized by what the file can hold, never by a field alone.
    uint64_t cap = file_size * 1032 + 1024;
    if (e.length <= cap) {
      std::vector<uint8_t> buf(e.length + 1);
      uint32_t size = static_cast<uint32_t>(buf.size());
      pack.ReadFile(stored->name, buf.data(), &size);
    }
    uint8_t small[8];
    uint32_t size = sizeof(small);
    pack.ReadFile(e, small, &size);
    if (e.stored_size <= file_size) {
      std::vector<uint8_t> buf(e.stored_size + 1);
      size = static_cast<uint32_t>(buf.size());
      pack.ReadCompressedFile(stored->name, buf.data(), &size);
    }
    for (bool temp : {false, true}) {
      uint8_t* data = nullptr;
      uint32_t got = 0;
      void* h = pack.OpenSharedFile(stored->name, &data, &got, temp);
      if (h != nullptr) {
        if (got > 0) {
          volatile uint8_t sink = data[0] ^ data[got - 1];
          (void)sink;
        }
        pack.CloseSharedFile(h);
      }
    }
  }
  pack.ContainsFile("a\\b.txt");
  pack.FindDirectory("a");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image;
  // Real packages end in the version word's high byte 0: they are taken as they are.
  if (size >= 9 && (data[size - 1] & 1) != 0) {
    image = Wrap(data, size);
  } else {
    image.assign(data, data + size);
  }
  const std::string path = Dir() + "/input.pck";
  const std::string second = Dir() + "/input.pkx";
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (!image.empty()) fwrite(image.data(), 1, image.size(), f);
  fclose(f);

  struct Form {
    bool name_only;
    const char* folder;
    bool encrypt;
  } forms[] = {{false, "", false}, {false, "", true}, {false, "A\\", false}, {true, nullptr, false}};
  for (const Form& form : forms) {
    VFilePackage pack;
    bool ok = form.name_only ? pack.Open(path.c_str(), 0, form.encrypt)
                             : pack.Open(path.c_str(), form.folder, 0, form.encrypt);
    if (ok) ReadEverything(pack, image.size());
    pack.Close();
    unlink(second.c_str());
  }
  return 0;
}
