// create, add, replace, remove.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>

#include "program/replace_file.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/package_view.h"
#include "sdk/platform/platform.h"
#include "tools/vpack/commands.h"
#include "tools/vpack/dead_space.h"
#include "tools/vpack/entry_names.h"
#include "tools/vpack/input_plan.h"
#include "tools/vpack/pack_writer.h"

namespace vpack {

namespace {

// Prints every problem of the plan (and its notes); 1 when there were
// problems (nothing has been written then), else 0.
int ReportPlan(const InputPlan& plan) {
  for (const std::string& note : plan.notes()) Note(note);
  for (const Offender& o : plan.offenders()) Complain(o.what, o.reason);
  if (plan.offenders().empty()) return 0;
  const size_t n = plan.offenders().size();
  std::fprintf(stderr, "vpack: nothing written: %zu problem%s\n", n, n == 1 ? "" : "s");
  return 1;
}

WriteSettings SettingsOf(const Options& o, bool replace) {
  WriteSettings s;
  s.compress = o.compress;
  s.crc = o.crc;
  s.replace = replace;
  s.jobs = o.jobs > 0 ? o.jobs : PlatProcessorCount();
  s.verbose = o.verbosity > 1;
  return s;
}

// The second part of a package file: the same name with ".pkx".
fs::path SecondPart(const fs::path& path) {
  fs::path second = path;
  second.replace_extension(".pkx");
  return second;
}

// The extension of the temporary file beside target.
fs::path TemporaryExtension(const fs::path& target) {
  fs::path ext = target.extension();
  if (ext.empty() || ext == ".pkx") ext = ".pkg";
  return ext;
}

// The lead of the temporary name beside target, ".STEM.vpack-", before the
// tag and the extension: a name that keeps the extension, so the package's
// second part gets a temporary name as well.
std::string TemporaryLead(const fs::path& target) { return "." + Utf8Of(target.stem()) + ".vpack-"; }

// Removes what an earlier create of target that was killed left beside it:
// files named exactly as create names its temporaries (either part), regular
// files only, last written before this run began (less two seconds, as file
// times are coarse: two seconds on FAT). A create of the same
// target running at the same time keeps writing its file, so it is newer;
// were it removed all the same, that run's read-back fails and it reports
// the failure, leaving the package as it was. Anything else is left alone.
void RemoveStaleTemporaries(const fs::path& target, fs::file_time_type run_start) {
  const std::string prefix = TemporaryLead(target);
  const std::string ext = Utf8Of(TemporaryExtension(target));
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::vector<fs::path> stale;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = Utf8Of(it->path().filename());
    if (name.size() < prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string tag = name.substr(prefix.size(), 8);
    const std::string rest = name.substr(prefix.size() + 8);
    if (tag.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    if (rest != ext && rest != ".pkx") continue;
    std::error_code e;
    if (!fs::is_regular_file(fs::symlink_status(it->path(), e))) continue;
    const fs::file_time_type written = fs::last_write_time(it->path(), e);
    if (e || written >= run_start) continue;
    stale.push_back(target.parent_path() / it->path().filename());
  }
  std::sort(stale.begin(), stale.end());  // the notes in the same order every time
  for (const fs::path& path : stale) {
    std::error_code e;
    if (fs::remove(path, e)) Note("removed " + Utf8Of(path) + ", left by an earlier run");
  }
}

// Whether the saved package opens again with the expected number of files.
// The save does not report every failed write (a full disk can go unseen
// until the file is read), so a package is read back before it is trusted.
bool ReadsBack(const VString& path, bool encrypt, int expected_files, std::string* why) {
  VPackageView view;
  ClearSdkMessages();
  if (!view.Open(path, encrypt, false)) {
    *why = "the saved package does not read back: " + TakeSdkMessages();
    return false;
  }
  int files = 0;
  for (int i = 0; i < view.GetFileCount(); ++i) {
    VPackageEntry e;
    files += view.GetEntry(i, &e) ? 1 : 0;
  }
  if (files != expected_files) {
    *why = "the saved package holds " + std::to_string(files) + " files, not " +
           std::to_string(expected_files);
    return false;
  }
  return true;
}

// Files in an open package (removed slots not counted).
int LiveFiles(VFilePackage* pack) {
  int files = 0;
  for (int i = 0; i < pack->GetFileCount(); ++i) files += pack->GetFileEntryByIndex(i) != nullptr;
  return files;
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The folder a renamed or new part lies in, synced so the new name survives
// a power cut. A folder whose name the code page cannot hold is left as is.
void SyncFolderOf(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  VString narrow;
  if (Utf8ToNarrow(Utf8Of(folder), &narrow)) PlatSyncFolder(narrow);
}

// The first 12 bytes of a file, where a package keeps its safe header.
std::string Leading12(const fs::path& path) {
  std::string bytes(12, '\0');
  FILE* f = nullptr;
  VString narrow;
  if (Utf8ToNarrow(Utf8Of(path), &narrow)) f = PlatOpenFile(narrow, "rb");
  if (f == nullptr) return "";
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  return bytes;
}

// The sizes of a package's parts before an edit, so a failed edit can cut
// the blocks it wrote (dead bytes behind the recorded end) away again.
class SizeBefore {
 public:
  explicit SizeBefore(const fs::path& target) : main_(target), second_(SecondPart(target)) {
    std::error_code ec;
    main_size_ = fs::file_size(main_, ec);
    if (ec) main_size_ = kUnknown;
    had_second_ = fs::exists(fs::symlink_status(second_, ec));  // ec set when it is missing
    if (had_second_) {
      second_size_ = fs::file_size(second_, ec);
      if (ec) second_size_ = kUnknown;
    }
    head_ = Leading12(main_);
  }

  // After an edit that was not saved: the parts back to their old sizes,
  // but only while the safe header on disk is still the old one (the old
  // state is then exactly what the header and the table describe). A
  // package without one had its old table overwritten and is left alone.
  void CutBack(bool has_safe_header) const {
    if (!has_safe_header || main_size_ == kUnknown || second_size_ == kUnknown) return;
    if (head_.size() != 12 || Leading12(main_) != head_) return;
    std::error_code ec;
    if (had_second_) {
      const uint64_t now = fs::file_size(second_, ec);
      if (!ec && now > second_size_) fs::resize_file(second_, second_size_, ec);
    } else if (fs::exists(fs::symlink_status(second_, ec))) {
      RemoveQuietly(second_);
    }
    const uint64_t now = fs::file_size(main_, ec);
    if (!ec && now > main_size_) fs::resize_file(main_, main_size_, ec);
  }

 private:
  static constexpr uint64_t kUnknown = ~0ull;
  fs::path main_, second_;
  uint64_t main_size_ = 0, second_size_ = 0;
  bool had_second_ = false;
  std::string head_;
};

// A new package at the temporary name of main_part (its narrow form in
// *temp_narrow). Null after saying why ("FAILURE: reason"), with the exit
// status in *status.
std::unique_ptr<VFilePackage> OpenNewPackage(const ReplacementFile& main_part, bool encrypt,
                                             const std::string& shown, const std::string& failure,
                                             VString* temp_narrow, int* status) {
  if (!Utf8ToNarrow(Utf8Of(main_part.temporary()), temp_narrow)) {
    *status = Fail(shown, "the path has no form in the code page");
    return nullptr;
  }
  std::unique_ptr<VFilePackage> pack(new (std::nothrow) VFilePackage);
  ClearSdkMessages();
  errno = 0;
  if (!pack || !pack->Open(*temp_narrow, "", 1, encrypt)) {
    const int error = errno;
    pack.reset();
    const std::string sdk = TakeSdkMessages();
    *status = Fail(failure, error != 0 ? SystemReason(error) : sdk);
    return nullptr;
  }
  return pack;
}

// Renames a new package's parts into place (the second part only when the
// new package has one; an old second part then belongs to the package that
// was replaced) and makes the renames durable. The exit status, after
// saying why ("FAILURE: reason") when a rename failed.
int CommitNewPackage(ReplacementFile& main_part, ReplacementFile& second_part,
                     const fs::path& target, const std::string& failure, bool* has_second) {
  std::error_code ec;
  *has_second = fs::exists(second_part.temporary(), ec);
  if (*has_second) second_part.Commit(&ec);
  if (!ec) main_part.Commit(&ec);
  if (ec) return Fail(failure, ec.message());
  if (!*has_second) RemoveQuietly(second_part.target());
  SyncFolderOf(target);
  return 0;
}

}  // namespace

int CreateCommand(const Options& o) {
  if (o.args.size() != 2) return Usage("create takes PACKAGE DIR");
  const fs::file_time_type run_start = fs::file_time_type::clock::now() - std::chrono::seconds(2);
  const fs::path target(std::u8string(o.args[0].begin(), o.args[0].end()));
  const fs::path root(std::u8string(o.args[1].begin(), o.args[1].end()));
  std::error_code ec;
  const fs::file_status root_status = fs::status(root, ec);
  if (!fs::exists(root_status)) return Fail(o.args[1], SystemReason(ENOENT));
  if (!fs::is_directory(root_status)) return Fail(o.args[1], "not a folder");
  if (fs::is_directory(fs::status(target, ec))) return Fail(o.args[0], "is a folder");

  InputPlan plan(target, o.follow_links);
  plan.AddTree(root, "");
  plan.CheckNames(nullptr);
  if (ReportPlan(plan) != 0) return 1;

  // Written under a temporary name beside the target and renamed into place
  // only once saved: a failure or a kill leaves the old package untouched.
  // Both parts are removed on every way out that does not rename them.
  RemoveStaleTemporaries(target, run_start);
  ReplacementFile main_part(target, TemporaryLead(target), Utf8Of(TemporaryExtension(target)));
  ReplacementFile second_part(SecondPart(target), SecondPart(main_part.temporary()));
  VString temp_narrow;
  int status = 0;
  std::unique_ptr<VFilePackage> pack = OpenNewPackage(main_part, o.encrypt, o.args[0],
                                                      "cannot create " + o.args[0], &temp_narrow,
                                                      &status);
  if (!pack) return status;
  bool ok = WriteFiles(pack.get(), plan.files(), SettingsOf(o, false));
  if (ok) {
    ClearSdkMessages();
    errno = 0;
    ok = pack->Close();
    if (!ok) {
      const int error = errno;
      const std::string sdk = TakeSdkMessages();
      Complain("cannot save " + o.args[0], error != 0 ? SystemReason(error) : sdk);
    }
  }
  if (!ok) pack->Discard();  // nothing half-written is saved, not even in the temporary file
  pack.reset();
  std::string why;
  if (ok && !ReadsBack(temp_narrow, o.encrypt, static_cast<int>(plan.files().size()), &why)) {
    ok = false;
    Complain("cannot save " + o.args[0], why);
  }
  if (!ok) return InterruptSignal() != 0 ? 128 + InterruptSignal() : 1;
  bool has_second = false;
  return CommitNewPackage(main_part, second_part, target, "cannot save " + o.args[0], &has_second);
}

int EditCommand(const Options& o) {
  const bool remove = o.command == "remove";
  if (remove ? o.args.size() != 2 : o.args.size() != 3) {
    return Usage(remove ? "remove takes PACKAGE NAME" : "add and replace take PACKAGE NAME FILE");
  }
  const bool replace = o.command == "replace";
  const fs::path target(std::u8string(o.args[0].begin(), o.args[0].end()));
  VString path;
  if (!Utf8ToNarrow(o.args[0], &path)) return Fail(o.args[0], "the path has no form in the code page");
  std::error_code ec;
  if (!fs::exists(fs::status(target, ec))) return Fail("cannot open " + o.args[0], SystemReason(ENOENT));

  const SizeBefore size_before(target);
  std::unique_ptr<VFilePackage> pack(new (std::nothrow) VFilePackage);
  ClearSdkMessages();
  if (!pack || !pack->Open(path, "", 0, o.encrypt)) return Fail("cannot open " + o.args[0]);
  if (pack->is_read_only()) return Fail(o.args[0], "the package is read-only");
  const bool has_safe_header = pack->has_safe_header();
  int expected_files = LiveFiles(pack.get());

  if (remove) {
    VString name;
    if (!Utf8ToNarrow(o.args[1], &name)) return Fail(o.args[1], "no such file in the package");
    if (!pack->RemoveFile(name)) return Fail(o.args[1], "no such file in the package");
    --expected_files;
  } else {
    const fs::path input(std::u8string(o.args[2].begin(), o.args[2].end()));
    InputPlan plan(target, o.follow_links);
    std::string name = o.args[1];
    if (!replace && fs::is_directory(fs::status(input, ec))) {
      // A folder is added below NAME ("." or "" for the package's root).
      if (name == "." || name == "./" || name == ".\\") name.clear();
      if (!name.empty() && name.back() != '\\' && name.back() != '/') name += '\\';
      plan.AddTree(input, name);
    } else {
      plan.AddFile(input, name);
    }
    VFilePackage* p = pack.get();
    if (replace) {
      plan.CheckNames(nullptr);
      for (const InputFile& f : plan.files()) {
        FILEENTRY scratch;
        if (!p->GetFileEntry(f.name, &scratch)) return Fail(f.shown, "no such file in the package");
      }
    } else {
      plan.CheckNames([p](const char* narrow) {
        FILEENTRY scratch;
        return p->GetFileEntry(narrow, &scratch);
      });
    }
    if (ReportPlan(plan) != 0) return 1;
    if (!WriteFiles(p, plan.files(), SettingsOf(o, replace))) {
      // Half an edit is neither the old state nor the new: it is not saved,
      // and the blocks it wrote go again.
      p->Discard();
      size_before.CutBack(has_safe_header);
      return InterruptSignal() != 0 ? 128 + InterruptSignal() : 1;
    }
    if (!replace) expected_files += static_cast<int>(plan.files().size());
  }
  // The package's own save: old state or new state, never a broken one.
  ClearSdkMessages();
  errno = 0;
  if (!pack->Close()) {
    const int error = errno;
    const std::string sdk = TakeSdkMessages();
    pack->Discard();  // a failed save is not tried again by the destructor
    size_before.CutBack(has_safe_header);
    return Fail("cannot save " + o.args[0], error != 0 ? SystemReason(error) : sdk);
  }
  pack.reset();
  SyncFolderOf(target);  // a second part may have been made or removed
  std::string why;
  if (!ReadsBack(path, o.encrypt, expected_files, &why)) return Fail("cannot save " + o.args[0], why);
  return 0;
}

namespace {

// One stored block of a package, as stored (unmasked, not inflated); false
// when it cannot be read.
bool ReadStored(const VPackageView& view, const VPackageEntry& e, std::vector<uint8_t>* block) {
  block->assign(static_cast<size_t>(e.stored_size) + 1, 0);
  uint32_t size = e.stored_size + 1;
  if (!view.ReadCompressedFile(e, block->data(), &size) || size != e.stored_size) return false;
  block->resize(size);
  return true;
}

// Whether the compacted package holds what the old one does: the same
// entries in the same order (name, sizes, reserved word) with the same
// stored bytes.
bool SameEntries(const VPackageView& old_view, const VString& path, bool encrypt,
                 std::string* why) {
  VPackageView view;
  ClearSdkMessages();
  if (!view.Open(path, encrypt, false)) {
    *why = "the compacted package does not read back: " + TakeSdkMessages();
    return false;
  }
  if (view.GetFileCount() != old_view.GetFileCount()) {
    *why = "the compacted package holds another number of entries";
    return false;
  }
  std::vector<uint8_t> a, b;
  for (int i = 0; i < view.GetFileCount(); ++i) {
    VPackageEntry x, y;
    if (!old_view.GetEntry(i, &x) || !view.GetEntry(i, &y) || std::strcmp(x.name, y.name) != 0 ||
        x.length != y.length || x.stored_size != y.stored_size || x.reserved != y.reserved ||
        !ReadStored(old_view, x, &a) || !ReadStored(view, y, &b) || a != b) {
      *why = "the compacted package differs at entry " + std::to_string(i);
      return false;
    }
  }
  return true;
}

}  // namespace

int CompactCommand(const Options& o) {
  if (o.args.size() != 1) return Usage("compact takes PACKAGE");
  const fs::file_time_type run_start = fs::file_time_type::clock::now() - std::chrono::seconds(2);
  const fs::path target(std::u8string(o.args[0].begin(), o.args[0].end()));
  VString path;
  if (!Utf8ToNarrow(o.args[0], &path)) return Fail(o.args[0], "the path has no form in the code page");
  std::error_code ec;
  if (!fs::exists(fs::status(target, ec))) return Fail("cannot open " + o.args[0], SystemReason(ENOENT));
  if (fs::is_directory(fs::status(target, ec))) return Fail(o.args[0], "is a folder");

  VPackageView old_view;
  ClearSdkMessages();
  if (!old_view.Open(path, o.encrypt, false)) return Fail("cannot open " + o.args[0], TakeSdkMessages());
  DeadSpace before;
  if (!MeasureDeadSpace(path, o.encrypt, old_view, &before)) return Fail("cannot open " + o.args[0]);

  // Written beside the package under a temporary name, read back, compared
  // and renamed into place: a failure or a kill leaves the old package.
  RemoveStaleTemporaries(target, run_start);
  ReplacementFile main_part(target, TemporaryLead(target), Utf8Of(TemporaryExtension(target)));
  ReplacementFile second_part(SecondPart(target), SecondPart(main_part.temporary()));
  VString temp_narrow;
  int status = 0;
  std::unique_ptr<VFilePackage> pack = OpenNewPackage(main_part, o.encrypt, o.args[0],
                                                      "cannot compact " + o.args[0], &temp_narrow,
                                                      &status);
  if (!pack) return status;
  bool ok = true;
  std::string why;
  try {
    std::vector<uint8_t> block;
    uint8_t empty = 0;
    for (int i = 0; i < old_view.GetFileCount() && ok; ++i) {
      VPackageEntry e;
      if (InterruptSignal() != 0) {
        why = "interrupted";
        ok = false;
      } else if (!old_view.GetEntry(i, &e) || !ReadStored(old_view, e, &block)) {
        why = "entry " + std::to_string(i) + " cannot be read";
        ok = false;
      } else {
        ClearSdkMessages();
        uint8_t* bytes = block.empty() ? &empty : block.data();
        ok = pack->AppendFileCompressed(e.name, bytes, e.length, e.stored_size) &&
             (e.reserved == 0 || pack->SetFileReserved(e.name, e.reserved));
        if (!ok) why = "cannot store " + NarrowToUtf8(e.name) + ": " + TakeSdkMessages();
      }
    }
  } catch (const std::bad_alloc&) {
    why = "out of memory";
    ok = false;
  }
  if (ok) {
    ClearSdkMessages();
    errno = 0;
    ok = pack->Close();
    if (!ok) why = errno != 0 ? SystemReason(errno) : TakeSdkMessages();
  }
  if (!ok) pack->Discard();
  pack.reset();
  if (ok) ok = SameEntries(old_view, temp_narrow, o.encrypt, &why);
  old_view.Close();
  if (!ok) {
    Complain("cannot compact " + o.args[0], why);
    return InterruptSignal() != 0 ? 128 + InterruptSignal() : 1;
  }
  bool has_second = false;
  status = CommitNewPackage(main_part, second_part, target, "cannot compact " + o.args[0],
                            &has_second);
  if (status != 0) return status;
  if (o.verbosity > 0) {
    uint64_t after = fs::file_size(target, ec);
    if (has_second) after += fs::file_size(second_part.target(), ec);
    std::printf("%s: %llu bytes, was %llu (%llu dead bytes given back)\n", o.args[0].c_str(),
                static_cast<unsigned long long>(after),
                static_cast<unsigned long long>(before.total),
                static_cast<unsigned long long>(before.total > after ? before.total - after : 0));
  }
  return 0;
}

}  // namespace vpack
