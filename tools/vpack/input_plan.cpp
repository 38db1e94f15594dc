#include "tools/vpack/input_plan.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "sdk/base/codepage.h"
#include "sdk/base/crt.h"
#include "sdk/file/file_module.h"
#include "sdk/pack/pack_names.h"
#include "tools/vpack/entry_names.h"
#include "tools/vpack/vpack_support.h"

namespace vpack {

namespace fs = std::filesystem;

namespace {

// The largest size accepted, 4294967295 bytes; one byte more is refused in Take.
constexpr uint64_t kLargestEntry = 0xFFFFFFFFull;

std::string ShownOf(const std::string& name_utf8) {
  std::string shown = name_utf8;
  for (char& c : shown) {
    if (c == '\\') c = '/';
  }
  return shown;
}

// The canonical form when it can be had, else the absolute one.
fs::path Canonical(const fs::path& path) {
  std::error_code ec;
  // The weak form also resolves a path whose last parts do not exist yet, as with a package still
  // to be created.
  fs::path out = fs::weakly_canonical(path, ec);
  if (ec) out = fs::absolute(path, ec);
  return out;
}

// Compares whole components, so /in/ab is not inside /in/a. A folder counts as inside itself.
bool IsInside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

// The package has two parts, the given path and the same path with the extension .pkx. Both are
// stored in canonical form so that IsPackagePart also recognises them through a link or a
// different spelling.
InputPlan::InputPlan(const fs::path& package, bool follow_links) : follow_links_(follow_links) {
  fs::path second = package;
  second.replace_extension(".pkx");
  package_parts_.push_back(Canonical(package));
  package_parts_.push_back(Canonical(second));
}

bool InputPlan::IsPackagePart(const fs::path& path) const {
  const fs::path canonical = Canonical(path);
  return std::find(package_parts_.begin(), package_parts_.end(), canonical) !=
         package_parts_.end();
}

void InputPlan::AddTree(const fs::path& folder, const std::string& prefix_utf8) {
  // The chain starts with the root itself, so a link deep in the tree that leads back to it is
  // caught.
  std::vector<fs::path> chain{Canonical(folder)};
  Walk(folder, prefix_utf8, &chain);
}

void InputPlan::AddFile(const fs::path& file, const std::string& name_utf8) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (!fs::exists(status)) {
    offenders_.push_back({Utf8Of(file), fs::is_symlink(fs::symlink_status(file, ec))
                                            ? "dangling link"
                                            : SystemReason(ENOENT)});
    return;
  }
  if (!fs::is_regular_file(status)) {
    offenders_.push_back({Utf8Of(file), "not a regular file"});
    return;
  }
  Take(file, name_utf8);
}

// chain holds the canonical paths of the folders now being walked, from the root down to this one;
// it is the same again on return.
void InputPlan::Walk(const fs::path& folder, const std::string& prefix,
                     std::vector<fs::path>* chain) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(*it);
  }
  // A failure partway through the listing also ends here, so a partly read folder adds none of its
  // files.
  if (ec) {
    offenders_.push_back({Utf8Of(folder), "cannot read the folder: " + ec.message()});
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename() < b.path().filename();
            });
  for (const fs::directory_entry& entry : entries) {
    const fs::path& path = entry.path();
    const std::string leaf = Utf8Of(path.filename());
    // A leaf such as a\b would turn into a folder and a file once stored, since '\' separates
    // folders in entry names.
    if (leaf.find('\\') != std::string::npos) {
      offenders_.push_back({Utf8Of(path), "name holds '\\', a folder separator in packages"});
      continue;
    }
    const std::string name = prefix + leaf;
    // The status of the entry itself, not of a link's target, is needed to tell links apart.
    const fs::file_status own = entry.symlink_status(ec);
    const bool link = fs::is_symlink(own);
    if (link && !follow_links_) {
      notes_.push_back("skipped link " + Utf8Of(path) + " (--no-follow)");
      continue;
    }
    const fs::file_status status = link ? fs::status(path, ec) : own;
    if (link && !fs::exists(status)) {
      std::error_code read_ec;
      const fs::path target = fs::read_symlink(path, read_ec);
      offenders_.push_back({Utf8Of(path), "dangling link to " + Utf8Of(target)});
      continue;
    }
    if (fs::is_directory(status)) {
      const fs::path canonical = Canonical(path);
      bool loops = false;
      // It is a loop when a folder on the chain lies inside the target or is the target. With /in
      // and /in/a on the chain, a link to /in loops, while a link to /in/b does not and is walked.
      for (const fs::path& up : *chain) loops = loops || IsInside(up, canonical);
      if (loops) {
        offenders_.push_back({Utf8Of(path), "link loops back to " + Utf8Of(canonical)});
        continue;
      }
      chain->push_back(canonical);
      // The walk goes on under the link's own path and name; only the chain uses the canonical
      // path.
      Walk(path, name + "\\", chain);
      chain->pop_back();
    } else if (fs::is_regular_file(status)) {
      Take(path, name);
    } else if (fs::exists(status)) {
      notes_.push_back("skipped " + Utf8Of(path) + ": not a regular file");
    } else {
      offenders_.push_back({Utf8Of(path), ec ? ec.message() : "cannot be read"});
    }
  }
}

// The checks run in turn and the first that fails records one offender and returns, so a file
// reaches files_ only after passing all of them.
void InputPlan::Take(const fs::path& path, const std::string& name_utf8) {
  const std::string shown = ShownOf(name_utf8);
  if (IsPackagePart(path)) {
    offenders_.push_back({Utf8Of(path), "is the package being written"});
    return;
  }
  const std::string problem = EntryNameProblem(name_utf8);
  if (!problem.empty()) {
    offenders_.push_back({shown, problem});
    return;
  }
  InputFile file;
  if (!Utf8ToNarrow(name_utf8, &file.name)) {
    offenders_.push_back(
        {shown, "name has no form in code page " + std::to_string(GetCodePage())});
    return;
  }
  for (int i = 0; i < file.name.GetLength(); ++i) {
    if (file.name[i] == '/') file.name[i] = '\\';
  }
  // Measured after conversion, because a character can take a different number of bytes in the
  // code page than in UTF-8.
  if (file.name.GetLength() >= VFILE_MAX_PATH) {
    offenders_.push_back({shown, "name too long (" + std::to_string(file.name.GetLength()) +
                                     " bytes in the package, at most " +
                                     std::to_string(VFILE_MAX_PATH - 1) + ")"});
    return;
  }
  std::error_code ec;
  const uint64_t size = fs::file_size(path, ec);
  if (ec) {
    offenders_.push_back({Utf8Of(path), ec.message()});
    return;
  }
  if (size > kLargestEntry) {
    offenders_.push_back({Utf8Of(path), "too large for a package entry"});
    return;
  }
  file.path = path;
  file.shown = shown;
  file.size = size;
  files_.push_back(std::move(file));
}

void InputPlan::CheckNames(const std::function<bool(const char* narrow)>& exists) {
  std::map<std::string, const InputFile*> by_name;
  std::map<std::string, const InputFile*> folders;  // folded folder -> a file inside
  for (const InputFile& file : files_) {
    // The name as the package looks it up: normalised by the package's own
    // rules (trailing spaces go, '\' runs collapse) and folded. Take keeps
    // every name below the package's 260 bytes.
    char key[VFILE_MAX_PATH];
    PrepareFoldedFileName(file.name, "", false, key);
    const std::string folded = key;
    auto [at, inserted] = by_name.emplace(folded, &file);
    if (!inserted) {
      const bool case_only = vcrt::_stricmp(at->second->name, file.name) == 0;
      offenders_.push_back({at->second->shown + ", " + file.shown,
                            case_only ? "names differ only in case (the package would hold one)"
                                      : "names differ only in case or trailing spaces (the "
                                        "package would hold one)"});
    } else if (exists && exists(file.name)) {
      offenders_.push_back({file.shown, "already in the package"});
    }
    for (size_t cut = folded.find('\\'); cut != std::string::npos;
         cut = folded.find('\\', cut + 1)) {
      folders.emplace(folded.substr(0, cut), &file);
    }
  }
  for (const auto& [folder, inside] : folders) {
    auto file = by_name.find(folder);
    if (file != by_name.end()) {
      offenders_.push_back({file->second->shown + ", " + inside->shown,
                            "a file and a folder of the same name"});
    }
  }
}

}  // namespace vpack
