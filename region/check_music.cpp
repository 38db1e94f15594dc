#include "region/check_music.h"

#include <cstring>

#include "sdk/pack/file_pack_game.h"
#include "sdk/pack/pack_names.h"

MusicLookup::MusicLookup() = default;
MusicLookup::~MusicLookup() {
  for (Served& s : packages_) s.package->Close();
}

bool MusicLookup::AddPackage(const char* path) {
  auto package = std::make_unique<VFilePackGame>();
  if (!package->Open(path, 0, false) && !package->Open(path, 0, true)) return false;
  // The folder the game gives it: its file name without the extension, as
  // the package stands in the game's own folder.
  std::string name = path;
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  packages_.push_back(Served{name + "\\", std::move(package)});
  return true;
}

bool MusicLookup::Holds(const char* path) const {
  // The manager's steps: its form of the name, then the first package whose
  // folder begins it.
  char name[260];
  PrepareManagerName(path, name);
  for (const Served& s : packages_) {
    if (std::strncmp(name, s.folder.c_str(), s.folder.size()) != 0) continue;
    return s.package->ContainsFile(path);
  }
  return false;
}
