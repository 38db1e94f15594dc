/*
 * Holds the open packages and picks the one that serves a path. The open and create calls all go
 * through OpenAndRegister, which builds a package, opens it and only then stores it, in the single
 * localization slot or at the end of the list. FindPackage asks the localization package whether
 * it holds the file, but matches listed packages by folder prefix alone, so registration order
 * decides between overlapping folders.
 */
#include "sdk/pack/file_pack_man.h"

#include <cstring>
#include <new>

#include "sdk/file/file_module.h"
#include "sdk/log/vlog.h"
#include "sdk/pack/file_pack_game.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_names.h"

namespace {

// A free function carries no object, so it reaches the process-wide manager through
// GetFilePackMan.
VFilePackBase* FindThroughManager(const char* path, bool localization) {
  return GetFilePackMan()->FindPackage(path, localization);
}

}  // namespace

VFilePackMan::VFilePackMan() : localizationPackage(nullptr) {
  SetPackageFinder(&FindThroughManager);
}

VFilePackMan::~VFilePackMan() {
  // The finder goes first, so the file layer cannot ask for a package while they are being
  // destroyed.
  SetPackageFinder(nullptr);
  CloseAllPackages();
}

// Mode 1 creates a package and mode 0 opens an existing one; the operation name is used only in
// log lines.
bool VFilePackMan::CreateFilePackage(const char* path, const char* folder, uint32_t flags) {
  return OpenAndRegister("CreateFilePackage", kPackage, path, folder, true, 1, flags);
}

bool VFilePackMan::OpenFilePackage(const char* path, uint32_t flags) {
  return OpenAndRegister("OpenFilePackage", kPackage, path, nullptr, false, 0, flags);
}

bool VFilePackMan::OpenFilePackage(const char* path, const char* folder, uint32_t flags) {
  return OpenAndRegister("OpenFilePackage", kPackage, path, folder, true, 0, flags);
}

bool VFilePackMan::OpenFilePackageInGame(const char* path, uint32_t flags) {
  return OpenAndRegister("OpenFilePackageInGame", kGamePackage, path, nullptr, false, 0, flags);
}

bool VFilePackMan::OpenFilePackageInGame(const char* path, const char* folder, uint32_t flags) {
  return OpenAndRegister("OpenFilePackageInGame", kGamePackage, path, folder, true, 0, flags);
}

// use_folder selects the Open overload, and with it whether names are stripped of the folder
// before lookup. A null folder with use_folder set becomes the empty folder.
bool VFilePackMan::OpenAndRegister(const char* operation, PackageKind kind, const char* path,
                                   const char* folder, bool use_folder, int mode,
                                   uint32_t flags) {
  const bool localization = (flags & VPM_LOCALIZATION) != 0;
  const bool encrypt = (flags & VPM_ENCRYPT) != 0;
  if (path == nullptr) path = "";

  // Tested before anything is built, so a refused create does not touch the file at path.
  if (localization && localizationPackage != nullptr) {
    LogPrintf(GetFileErrorLog(), "VFilePackMan::%s(), Localization package has existed!",
              operation);
    return false;
  }

  // A localization package opened without a folder serves every path it holds.
  if (!use_folder && localization) {
    folder = "";
    use_folder = true;
  }

  VFilePackBase* package = nullptr;
  bool opened = false;
  if (kind == kPackage) {
    VFilePackage* p = new (std::nothrow) VFilePackage;
    if (p != nullptr) {
      package = p;
      opened = use_folder ? p->Open(path, folder ? folder : "", mode, encrypt)
                          : p->Open(path, mode, encrypt);
    }
  } else {
    VFilePackGame* p = new (std::nothrow) VFilePackGame;
    if (p != nullptr) {
      package = p;
      opened = use_folder ? p->Open(path, folder ? folder : "", mode, encrypt)
                          : p->Open(path, mode, encrypt);
    }
  }
  if (package == nullptr) {
    LogPrintf(GetFileErrorLog(), "VFilePackMan::%s(), Not enough memory!", operation);
    return false;
  }
  if (!opened) {
    // The destructor releases whatever the failed open had already taken.
    delete package;
    LogPrintf(GetFileErrorLog(), "VFilePackMan::%s(), Can not open package [%s]", operation,
              path);
    return false;
  }

  if (localization) {
    localizationPackage = package;
  } else {
    // The count before and after push_back is what shows whether the list could grow.
    const int before = packages.size();
    packages.push_back(package);
    if (packages.size() == before) {
      // The registry could not grow: the package would be lost, so give it back.
      package->Close();
      delete package;
      LogPrintf(GetFileErrorLog(), "VFilePackMan::%s(), Not enough memory!", operation);
      return false;
    }
  }
  return true;
}

VFilePackBase* VFilePackMan::FindPackage(const char* path, bool localization) {
  if (path == nullptr) return nullptr;
  // The localization package is not in the list, so without the flag it is not considered. When it
  // lacks the file, the search goes on with the listed packages.
  if (localization && localizationPackage != nullptr &&
      localizationPackage->ContainsFile(path)) {
    return localizationPackage;
  }

  char name[260];
  PrepareManagerName(path, name);

  const int count = packages.size();
  for (int i = 0; i < count; ++i) {
    const char* folder = packages[i]->GetFolder();
    if (folder == nullptr) folder = "";
    const size_t length = std::strlen(folder);
    // The path Models\Npc\a.dat, lower-cased, matches the folder models\. An empty folder has
    // length 0 and matches every path, hiding packages registered after it. A match does not mean
    // that the package holds the file.
    if (std::strncmp(name, folder, length) == 0) return packages[i];
  }
  return nullptr;
}

bool VFilePackMan::ClosePackage(VFilePackBase* package) {
  if (package == nullptr) return true;
  if (package == localizationPackage) {
    package->Close();
    delete package;
    // OpenAndRegister refuses a new localization package until this is null.
    localizationPackage = nullptr;
    return true;
  }
  for (int i = 0; i < packages.size(); ++i) {
    if (packages[i] == package) {
      // Pointers are only compared until one matches, so a package not held here is not
      // dereferenced. The entry leaves the list before the object is destroyed, and the return
      // avoids going on with shifted indexes.
      packages.erase(packages.begin() + i);
      package->Close();
      delete package;
      return true;
    }
  }
  return true;
}

// The finder stays installed and the manager can be used again; until a package is registered,
// FindPackage returns null.
bool VFilePackMan::CloseAllPackages() {
  if (localizationPackage != nullptr) {
    localizationPackage->Close();
    delete localizationPackage;
    localizationPackage = nullptr;
  }
  for (int i = 0; i < packages.size(); ++i) {
    packages[i]->Close();
    delete packages[i];
  }
  packages.clear();
  return true;
}

// The first call runs the constructor, which is what installs the finder.
VFilePackMan* GetFilePackMan() {
  // Built on first use and destroyed at exit after the objects that used it.
  static VFilePackMan manager;
  return &manager;
}
