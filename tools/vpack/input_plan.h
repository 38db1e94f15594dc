// The input plan of create and add: every file to be stored, with its entry
// name, found by walking the inputs before anything is written, and every
// problem that would make the package one to regret. A caller writes nothing
// unless the list of problems is empty.
//
// Links are named by their own path, never their target's; a followed link
// stores its target's content; a link to a folder is walked with loop
// detection. Folders are walked in name order so the package is the same
// from one run to the next.
#ifndef TOLLGROVE_TOOLS_VPACK_INPUT_PLAN_H_
#define TOLLGROVE_TOOLS_VPACK_INPUT_PLAN_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sdk/base/vstring.h"

namespace vpack {

// One file to store.
struct InputFile {
  std::filesystem::path path;  // where it is read from
  VString name;                // entry name in the process code page, '\' separators
  std::string shown;           // the name for people (UTF-8, '/')
  uint64_t size = 0;
};

// One problem: what is affected (paths or names for people) and why.
struct Offender {
  std::string what;
  std::string reason;
};

class InputPlan {
 public:
  // package: the package being written (its parts are never inputs).
  // follow_links false: links are skipped with a note.
  InputPlan(const std::filesystem::path& package, bool follow_links);

  // Every file under folder, named prefix + its path relative to the folder
  // (prefix empty or ending with '\').
  void AddTree(const std::filesystem::path& folder, const std::string& prefix_utf8);
  // One file (or a link to one) under the given entry name (UTF-8).
  void AddFile(const std::filesystem::path& file, const std::string& name_utf8);
  // Checks the names against each other (and against the names the package
  // already holds, by exists) for twins the package would take as one name
  // (its normaliser and case folding decide) and files that stand where a
  // folder is. Call once, after the last Add.
  void CheckNames(const std::function<bool(const char* narrow)>& exists);

  const std::vector<InputFile>& files() const { return files_; }
  const std::vector<Offender>& offenders() const { return offenders_; }
  // The notes gathered on the way (skipped links, special files).
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  void Walk(const std::filesystem::path& folder, const std::string& prefix,
            std::vector<std::filesystem::path>* chain);
  void Take(const std::filesystem::path& path, const std::string& name_utf8);
  bool IsPackagePart(const std::filesystem::path& path) const;

  std::vector<std::filesystem::path> package_parts_;  // canonical forms
  bool follow_links_;
  std::vector<InputFile> files_;
  std::vector<Offender> offenders_;
  std::vector<std::string> notes_;
};

}  // namespace vpack

#endif  // TOLLGROVE_TOOLS_VPACK_INPUT_PLAN_H_
