// VFilePackBase: the package interface through which the package manager and
// the file layer use packages (VFilePackage, VFilePackGame). It has no fields;
// the six virtual operations below keep this slot order, and each has a base
// behaviour that answers "nothing here".
//
// FindPackage is the file layer's only call into the package manager. The
// manager lives above the file layer, so it installs its lookup here with
// SetPackageFinder; until then every lookup answers none and every file comes
// from disk.
//
// Ownership: whoever registered a package (the manager) owns and destroys it.
// A shared-file handle belongs to the package that issued it and is given back
// with CloseSharedFile.
#ifndef TOLLGROVE_SDK_FILE_VFILEPACKBASE_H_
#define TOLLGROVE_SDK_FILE_VFILEPACKBASE_H_

#include <cstdint>

class VFilePackBase {
 public:
  VFilePackBase() = default;
  // Slot 0. Abstract: only the concrete packages are made.
  virtual ~VFilePackBase() = 0;

  VFilePackBase(const VFilePackBase&) = delete;
  VFilePackBase& operator=(const VFilePackBase&) = delete;

  // Slot 1: saves a created or changed package and closes its files. Base: true.
  virtual bool Close();
  // Slot 2: the folder prefix served (lower case, normalised, ending in '\'),
  // or the empty text. Base: "".
  virtual const char* GetFolder();
  // Slot 3: whether the package has an entry for the path. Base: false.
  virtual bool ContainsFile(const char* name);
  // Slot 4: hands out the whole contents of the file: *data and *size are set
  // and an opaque non-null handle returned; null when it cannot. The bytes come
  // from MemAllocTemp when temp_memory is set. Base: null.
  virtual void* OpenSharedFile(const char* name, uint8_t** data, uint32_t* size,
                               bool temp_memory);
  // Slot 5: gives a handle back and frees its bytes. Base: nothing.
  virtual void CloseSharedFile(void* handle);
};

// The package lookup installed by the package manager.
typedef VFilePackBase* (*VPackageFinder)(const char* path, bool localization);

// Installs (or, with null, removes) the package manager's lookup.
void SetPackageFinder(VPackageFinder finder);
// The package that serves path, or null; null when no finder is installed.
VFilePackBase* FindPackage(const char* path, bool localization);

#endif  // TOLLGROVE_SDK_FILE_VFILEPACKBASE_H_
