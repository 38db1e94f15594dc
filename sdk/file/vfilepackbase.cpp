// Base behaviour of the package interface and the package lookup hook.
#include "sdk/file/vfilepackbase.h"

namespace {

// Set by the package manager; read by every lookup. Changed only while no
// other thread uses the file layer.
VPackageFinder g_package_finder = nullptr;

}  // namespace

VFilePackBase::~VFilePackBase() = default;

bool VFilePackBase::Close() { return true; }

const char* VFilePackBase::GetFolder() { return ""; }

bool VFilePackBase::ContainsFile(const char* /*name*/) { return false; }

void* VFilePackBase::OpenSharedFile(const char* /*name*/, uint8_t** /*data*/,
                                    uint32_t* /*size*/, bool /*temp_memory*/) {
  return nullptr;
}

void VFilePackBase::CloseSharedFile(void* /*handle*/) {}

void SetPackageFinder(VPackageFinder finder) { g_package_finder = finder; }

VFilePackBase* FindPackage(const char* path, bool localization) {
  if (g_package_finder == nullptr || path == nullptr) return nullptr;
  return g_package_finder(path, localization);
}
