// VFilePackMan: the registry of open packages, and the answer to the file
// layer's one question: which package serves a path.
//
// The process has one instance (GetFilePackMan), built empty at start and
// destroyed at exit, when it closes and destroys every package it holds. On
// construction it installs its lookup as the file layer's package finder, so
// file images and FileExists take files from registered packages first.
//
// Ownership: the manager owns every package it registered; ClosePackage and
// CloseAllPackages close and destroy them. Not copyable. No locks: register
// and close packages while no other thread looks paths up.
#ifndef TOLLGROVE_SDK_PACK_FILE_PACK_MAN_H_
#define TOLLGROVE_SDK_PACK_FILE_PACK_MAN_H_

#include <cstdint>

#include "sdk/base/vector.h"
#include "sdk/file/vfilepackbase.h"

// Manager open flags.
enum : uint32_t {
  VPM_ENCRYPT = 0x01,       // the package's data-masking flag (checked or recorded)
  VPM_LOCALIZATION = 0x02,  // register as the single localization package
};

class VFilePackMan {
 public:
  VFilePackMan();
  // Closes and destroys every package (CloseAllPackages).
  ~VFilePackMan();

  VFilePackMan(const VFilePackMan&) = delete;
  VFilePackMan& operator=(const VFilePackMan&) = delete;

  // Creates a new read-write package at path serving folder, and registers it.
  bool CreateFilePackage(const char* path, const char* folder, uint32_t flags);
  // Opens an existing read-write package; without a folder it takes its folder
  // from its own file name (the empty folder for a localization package).
  bool OpenFilePackage(const char* path, uint32_t flags);
  bool OpenFilePackage(const char* path, const char* folder, uint32_t flags);
  // The same with the read-only game variant (lookup by file id).
  bool OpenFilePackageInGame(const char* path, uint32_t flags);
  bool OpenFilePackageInGame(const char* path, const char* folder, uint32_t flags);

  // The localization package when localization is set and it holds path,
  // else the first registered package whose folder begins the normalised,
  // lower-cased path; null when none does.
  VFilePackBase* FindPackage(const char* path, bool localization);

  // Closes, destroys and unregisters package; one the manager does not hold is
  // left alone. Always true.
  bool ClosePackage(VFilePackBase* package);
  // Closes and destroys every package. Always true.
  bool CloseAllPackages();

  // Registered regular packages, in registration order.
  int GetNumPackages() const { return packages.size(); }
  VFilePackBase* package(int index) { return packages[index]; }
  VFilePackBase* GetLocalizationPackage() { return localizationPackage; }

 private:
  enum PackageKind { kPackage, kGamePackage };
  // The common steps of the five open and create operations.
  bool OpenAndRegister(const char* operation, PackageKind kind, const char* path,
                       const char* folder, bool use_folder, int mode, uint32_t flags);

  vsdk::vector<VFilePackBase*> packages;
  VFilePackBase* localizationPackage;
};

// The process-wide package manager.
VFilePackMan* GetFilePackMan();

#endif  // TOLLGROVE_SDK_PACK_FILE_PACK_MAN_H_
