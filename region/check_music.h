// MusicLookup: whether the game would find a region's music in the packages
// it is given, looked up the way the game's package manager looks names up.
//
// Each package serves the folder named after its file (music.pck serves
// music\), as the manager registers a package opened without a folder; the
// first package whose folder begins the lower-cased, normalised path is the
// one asked, and it matches names with case and '/' against '\' folded.
// Owns the packages it opened. Not copyable.
#ifndef TOLLGROVE_REGION_CHECK_MUSIC_H_
#define TOLLGROVE_REGION_CHECK_MUSIC_H_

#include <memory>
#include <string>
#include <vector>

class VFilePackGame;

class MusicLookup {
 public:
  MusicLookup();
  ~MusicLookup();
  MusicLookup(const MusicLookup&) = delete;
  MusicLookup& operator=(const MusicLookup&) = delete;

  // Opens the package at `path` (narrow, process code page; either mask
  // flag) and adds it after those added before. False when it does not open.
  bool AddPackage(const char* path);
  // Whether the package serving `path` (such as music\day.mp3) holds it.
  bool Holds(const char* path) const;

 private:
  struct Served {
    std::string folder;  // lower case, ending in '\'
    std::unique_ptr<VFilePackGame> package;
  };
  std::vector<Served> packages_;
};

#endif  // TOLLGROVE_REGION_CHECK_MUSIC_H_
