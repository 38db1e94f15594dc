// The package manager's lookups with arbitrary paths and folders: packages
// registered under folders taken from the input, then FindPackage with the
// rest of the input as path (both kinds), and the registered packages asked
// whether they hold it.
// fuzz-libs: tollgrove_pack
#include <stdio.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_temp_dir.h"
#include "sdk/file/file_module.h"
#include "sdk/pack/file_pack_man.h"
#include "sdk/pack/file_package.h"

namespace {

// Two small packages made once.
const std::string& PackagePath(int which) {
  static std::string paths[2];
  if (paths[which].empty()) {
    const std::string& dir = FuzzTempDir("pack_man_fuzz");
    FileModuleInit(dir.c_str());
    for (int i = 0; i < 2; ++i) {
      paths[i] = dir + (i == 0 ? "/models.pck" : "/maps.pck");
      VFilePackage pack;
      if (pack.Open(paths[i].c_str(), "", 1, false)) {
        uint8_t text[] = "content";
        pack.AppendFile(i == 0 ? "models\\trees\\a.dds" : "maps\\b.txt", text, 7, false);
        pack.AppendFile("shared\\c.bin", text, 7, false);
        pack.Close();
      }
    }
  }
  return paths[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // [folder length 1][folder ...][path ...]
  if (size < 1) return 0;
  size_t folder_length = data[0] % size;
  std::string folder(reinterpret_cast<const char*>(data + 1), folder_length);
  std::string path(reinterpret_cast<const char*>(data + 1 + folder_length), size - 1 - folder_length);
  // Text ends at the first NUL, as the SDK's narrow strings do.
  folder = folder.c_str();
  path = path.c_str();
  const std::string& models = PackagePath(0);
  const std::string& maps = PackagePath(1);

  VFilePackMan man;
  man.OpenFilePackage(models.c_str(), folder.c_str(), 0);
  man.OpenFilePackageInGame(maps.c_str(), "maps", 0);
  man.OpenFilePackage(models.c_str(), "", (data[0] & 1) != 0 ? 1u : 0u);
  for (bool localization : {false, true}) {
    VFilePackBase* found = man.FindPackage(path.c_str(), localization);
    if (found != nullptr) found->ContainsFile(path.c_str());
  }
  for (int i = 0; i < man.GetNumPackages(); ++i) {
    VFilePackBase* pack = man.package(i);
    if (pack->ContainsFile(path.c_str())) {
      uint8_t* bytes = nullptr;
      uint32_t got = 0;
      void* h = pack->OpenSharedFile(path.c_str(), &bytes, &got, true);
      if (h != nullptr) pack->CloseSharedFile(h);
    }
  }
  man.CloseAllPackages();
  return 0;
}
