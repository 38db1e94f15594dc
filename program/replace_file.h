// Replacing a file safely: the new content is written under a temporary name
// beside the target and renamed onto it only once complete, so a failure, an
// interruption or a kill midway leaves the target as it was. The temporary
// name lies in the target's folder, so the rename stays on one file system
// and replaces the target in one step.
#ifndef TOLLGROVE_PROGRAM_REPLACE_FILE_H_
#define TOLLGROVE_PROGRAM_REPLACE_FILE_H_

#include <filesystem>
#include <string>
#include <system_error>

// Eight random lower-case hex digits: the part of a temporary name that
// keeps runs writing the same target apart.
std::string TemporaryTag();

// The temporary file that is to replace a target. The caller creates and
// writes it at temporary(), then calls Commit.
//
// Ownership: the object owns the temporary file until Commit has renamed it;
// destroyed before, it removes the file (nothing when none was made). Close
// the file first. Not copyable.
class ReplacementFile {
 public:
  // The temporary name: target's folder / (lead + TemporaryTag() + tail),
  // lead and tail UTF-8.
  ReplacementFile(const std::filesystem::path& target, const std::string& lead,
                  const std::string& tail);
  // A temporary name the caller chose, in the target's folder.
  ReplacementFile(const std::filesystem::path& target, const std::filesystem::path& temporary);
  ~ReplacementFile();

  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary() const { return temporary_; }
  bool is_committed() const { return committed_; }

  // Renames the temporary file onto the target, replacing it. False with the
  // system's reason in *ec; the temporary file is then still owned (and
  // removed on destruction).
  bool Commit(std::error_code* ec);
  // Removes the temporary file now; nothing when it is missing.
  void Discard();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};

#endif  // TOLLGROVE_PROGRAM_REPLACE_FILE_H_
