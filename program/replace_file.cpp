/*
 * Fixes the temporary path at construction; after that, committed_ alone tells the destructor
 * whether to remove the file.
 */
#include "program/replace_file.h"

#include <cstdio>
#include <random>

namespace fs = std::filesystem;

std::string TemporaryTag() {
  std::random_device random;
  char tag[16];
  // Padded with zeros: a draw of 0x2a gives "0000002a".
  std::snprintf(tag, sizeof(tag), "%08x", static_cast<unsigned>(random()));
  return tag;
}

ReplacementFile::ReplacementFile(const fs::path& target, const std::string& lead,
                                 const std::string& tail)
    : target_(target) {
  const std::string name = lead + TemporaryTag() + tail;
  temporary_ = target.parent_path() / fs::path(std::u8string(name.begin(), name.end()));
}

ReplacementFile::ReplacementFile(const fs::path& target, const fs::path& temporary)
    : target_(target), temporary_(temporary) {}

ReplacementFile::~ReplacementFile() {
  if (!committed_) Discard();
}

bool ReplacementFile::Commit(std::error_code* ec) {
  fs::rename(temporary_, target_, *ec);
  committed_ = !*ec;
  return committed_;
}

void ReplacementFile::Discard() {
  std::error_code ignored;
  // The overload with an error_code does not throw, as the destructor needs.
  fs::remove(temporary_, ignored);
}
