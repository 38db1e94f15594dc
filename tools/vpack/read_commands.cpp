// list, extract, cat, verify.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "program/replace_file.h"
#include "sdk/pack/package_view.h"
#include "sdk/platform/platform.h"
#include "sdk/text/json_text.h"
#include "tools/vpack/commands.h"
#include "tools/vpack/dead_space.h"
#include "tools/vpack/entry_names.h"
#include "tools/vpack/member_match.h"
#include "tools/vpack/pack_writer.h"
#include "tools/vpack/package_probe.h"

namespace vpack {

namespace {

// Zero or less means no count was chosen; the -j parser refuses 0, so the two cannot be confused.
int JobsOf(const Options& o) { return o.jobs > 0 ? o.jobs : PlatProcessorCount(); }

// Opens PACKAGE (the first argument) for reading; 0 or the exit status.
int OpenView(const Options& o, VPackageView* view) {
  VString path;
  if (!Utf8ToNarrow(o.args[0], &path)) return Fail(o.args[0], "the path has no form in the code page");
  std::error_code ec;
  const fs::path disk(std::u8string(o.args[0].begin(), o.args[0].end()));
  const fs::file_status status = fs::status(disk, ec);
  if (!fs::exists(status)) return Fail("cannot open " + o.args[0], SystemReason(ENOENT));
  if (fs::is_directory(status)) return Fail("cannot open " + o.args[0], "is a folder");
  ClearSdkMessages();
  if (!view->Open(path, o.encrypt, o.game)) {
    // The package's own bytes say what is wrong where they can; the SDK's
    // reason otherwise (a wrong --encrypt or --seed, a damaged table).
    std::string why = OpenFailureReason(path);
    if (why.empty()) why = TakeSdkMessages();
    if (why.empty()) why = "not a package";
    return Fail("cannot open " + o.args[0], why);
  }
  return 0;
}

// Whether extract and cat check the entry's content against a stored CRC-32
// (verify always does).
bool ChecksCrc(const Options& o, const VPackageEntry& e) { return o.check_crc && e.reserved != 0; }

// Reads an entry into data, its buffer bounded by what the block can give;
// with check_crc the content must match the CRC-32 in its reserved word.
bool ReadEntry(const VPackageView& view, const VPackageEntry& e, std::vector<uint8_t>* data,
               std::string* why, bool check_crc = false) {
  if (view.ReadableLength(e) != e.length) {
    *why = "its length cannot come from its stored block";
    return false;
  }
  data->resize(e.length > 0 ? e.length : 1);
  uint32_t size = e.length;
  ClearSdkMessages();
  if (!view.ReadFile(e, data->data(), &size)) {
    *why = TakeSdkMessages();
    // The SDK fails a block that does not inflate without a message.
    if (why->empty()) *why = e.length > e.stored_size ? "corrupt compressed data" : "cannot be read";
    return false;
  }
  data->resize(size);
  if (size != e.length) {
    *why = "content is shorter than its entry says";
    return false;
  }
  if (check_crc && ContentCrc(data->data(), data->size()) != e.reserved) {
    *why = "CRC mismatch (the stored data is damaged; --no-crc-check skips the check)";
    return false;
  }
  return true;
}

// The list has always written every control character as \u00XX and 0x7F as
// itself.
std::string JsonText(const std::string& text) {
  return vtext::JsonString(text, vtext::JsonEscapes{.short_forms = false, .escape_delete = false});
}

// Saved space as unzip shows it: 1 - stored / size.
std::string Ratio(uint64_t stored, uint64_t size) {
  // An empty entry would divide by zero below. Otherwise 30 stored bytes of 120 give 75%, and a
  // block stored larger than its content, say 110 for 100, is shown as 0% and not as -10%.
  if (size == 0) return "0%";
  const double saved = 100.0 * (1.0 - static_cast<double>(stored) / static_cast<double>(size));
  char text[16];
  std::snprintf(text, sizeof(text), "%.0f%%", saved < 0 ? 0.0 : saved);
  return text;
}

// The temporary name extract writes a file under, in the file's own folder:
// ".NAME.vpack-" + 8 hex digits (NAME cut to 200 bytes, at a character).
constexpr size_t kExtractLeadNameLimit = 200;
constexpr char kExtractMark[] = ".vpack-";

std::string ExtractLead(const fs::path& target) {
  std::string name = Utf8Of(target.filename());
  if (name.size() > kExtractLeadNameLimit) {
    size_t cut = kExtractLeadNameLimit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return "." + name + kExtractMark;
}

// Whether a file name has the form of ExtractLead + TemporaryTag. (create's
// temporary names end in an extension after the tag, so they never match.)
bool IsExtractTemporary(const std::string& name) {
  const size_t mark = sizeof(kExtractMark) - 1;
  if (name.size() < 2 + mark + 8 || name[0] != '.') return false;
  if (name.compare(name.size() - 8 - mark, mark, kExtractMark) != 0) return false;
  for (size_t i = name.size() - 8; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The files an extract writes: their targets, and the leads of their
// temporary names (folder / ExtractLead), as the system's path text.
struct ExtractTargets {
  std::set<fs::path::string_type> targets;
  std::set<fs::path::string_type> leads;
};

// The temporary name of the index-th file of a run: its lead and the run's
// random tag counted up by index, so each file has its own name without
// asking the system for randomness each time.
fs::path ExtractTemporary(const fs::path& target, uint32_t run_tag, size_t index) {
  char tag[16];
  std::snprintf(tag, sizeof(tag), "%08x", static_cast<unsigned>(run_tag + index));
  const std::string name = ExtractLead(target) + tag;
  return target.parent_path() / fs::path(std::u8string(name.begin(), name.end()));
}

// Removes from folder what a killed extract left: regular files named as
// extract names its temporaries, that are not files this run extracts.
// The temporary of a file this run writes goes at once (the run replaces
// that file anyway); another goes once it was last written before this run
// began (less two seconds, as file times are coarse), so an extract of
// other files into the same folder running now keeps its own.
void RemoveStaleExtractFiles(const fs::path& folder, fs::file_time_type started,
                             const ExtractTargets& mine) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  std::vector<fs::path> stale;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (!IsExtractTemporary(Utf8Of(path.filename()))) continue;
    std::error_code e;
    const fs::path::string_type& text = path.native();
    if (!fs::is_regular_file(it->symlink_status(e)) || mine.targets.count(text) != 0) continue;
    if (mine.leads.count(text.substr(0, text.size() - 8)) != 0) {
      stale.push_back(path);
      continue;
    }
    const fs::file_time_type written = fs::last_write_time(path, e);
    if (!e && written < started - std::chrono::seconds(2)) stale.push_back(path);
  }
  for (const fs::path& p : stale) fs::remove(p, ec);
}

}  // namespace

int ListCommand(const Options& o) {
  if (o.args.size() != 1) return Usage("list takes PACKAGE");
  VPackageView view;
  if (const int status = OpenView(o, &view); status != 0) return status;
  uint64_t total_size = 0, total_stored = 0;
  int files = 0;
  if (o.json) std::printf("{\"package\": %s, \"files\": [", JsonText(o.args[0]).c_str());
  if (!o.json && !o.tsv && o.verbosity > 0) {
    std::printf("%12s %12s %6s  %s\n", "Stored", "Size", "Ratio", "Name");
    std::printf("%12s %12s %6s  %s\n", "------------", "------------", "------", "----");
  }
  for (int i = 0; i < view.GetFileCount(); ++i) {
    VPackageEntry e;
    if (!view.GetEntry(i, &e)) continue;
    const std::string name = DisplayName(e.name);
    const std::string shown = EscapeControls(name);
    if (o.json) {
      std::printf("%s\n  {\"name\": %s, \"size\": %u, \"stored_size\": %u, \"compressed\": %s, "
                  "\"offset\": %u}",
                  files > 0 ? "," : "", JsonText(name).c_str(), e.length, e.stored_size,
                  e.stored_size < e.length ? "true" : "false", e.offset);
    } else if (o.tsv) {
      std::printf("%s\t%u\t%u\n", EscapeControls(NarrowToUtf8(e.name)).c_str(), e.length,
                  e.stored_size);
    } else if (o.verbosity == 0) {
      std::printf("%s\n", shown.c_str());
    } else {
      std::printf("%12u %12u %6s  %s\n", e.stored_size, e.length,
                  Ratio(e.stored_size, e.length).c_str(), shown.c_str());
    }
    total_size += e.length;
    total_stored += e.stored_size;
    ++files;
  }
  if (o.json) {
    std::printf("%s], \"files_count\": %d, \"total_size\": %llu, \"total_stored_size\": %llu}\n",
                files > 0 ? "\n" : "", files, static_cast<unsigned long long>(total_size),
                static_cast<unsigned long long>(total_stored));
  } else if (!o.tsv && o.verbosity > 0) {
    std::printf("%12s %12s %6s  %s\n", "------------", "------------", "------", "----");
    std::printf("%12llu %12llu %6s  %d file%s\n", static_cast<unsigned long long>(total_stored),
                static_cast<unsigned long long>(total_size), Ratio(total_stored, total_size).c_str(),
                files, files == 1 ? "" : "s");
    PrintDeadSpace(o, view);
  }
  return std::fflush(stdout) == 0 ? 0 : Fail("standard output", SystemReason());
}

int ExtractCommand(const Options& o) {
  if (o.args.empty()) return Usage("extract takes PACKAGE [MEMBER...] [-d DIR]");
  VPackageView view;
  if (const int status = OpenView(o, &view); status != 0) return status;
  const std::vector<std::string> members(o.args.begin() + 1, o.args.end());
  const std::string dir = o.dir_given ? o.dir : ".";
  const fs::path root(std::u8string(dir.begin(), dir.end()));
  // Temporary files older than this run are a killed run's leftovers.
  const fs::file_time_type started = fs::file_time_type::clock::now();

  // What goes where, and which targets exist already.
  struct Job {
    VPackageEntry entry;
    std::string name;
    fs::path target;
    bool exists;
  };
  std::vector<Job> jobs;
  int failures = 0;
  std::error_code ec;
  MemberMatcher matcher(members);
  for (int i = 0; i < view.GetFileCount(); ++i) {
    VPackageEntry e;
    if (!view.GetEntry(i, &e)) continue;
    const std::string utf8 = NarrowToUtf8(e.name);
    if (!matcher.Matches(utf8)) continue;
    fs::path relative;
    std::string why;
    if (!SafeRelativePath(utf8, &relative, &why)) {
      Complain(EscapeControls(DisplayName(e.name)), "refused: " + why);
      ++failures;
      continue;
    }
    Job job{e, EscapeControls(DisplayName(e.name)), root / relative, false};
    job.exists = fs::exists(fs::symlink_status(job.target, ec));
    jobs.push_back(std::move(job));
  }
  for (const std::string& m : matcher.Unmatched()) {
    Complain(m, "no such file in the package");
    ++failures;
  }
  // Members that all match nothing make no folder.
  if (jobs.empty() && failures != 0) return 1;

  fs::create_directories(root, ec);
  if (!fs::is_directory(fs::status(root, ec))) return Fail("cannot make " + dir, ec.message());
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return Fail(dir, ec.message());

  Overwrite overwrite = o.overwrite;
  std::vector<Job*> existing;
  for (Job& j : jobs) {
    if (j.exists) existing.push_back(&j);
  }
  std::set<const Job*> skipped;
  if (!existing.empty() && overwrite == Overwrite::kAsk) {
    if (PlatIsTerminal(stdin) && PlatIsTerminal(stderr)) {
      for (Job* j : existing) {
        if (overwrite == Overwrite::kAlways) break;
        if (overwrite == Overwrite::kNever) {
          skipped.insert(j);
          continue;
        }
        for (;;) {
          std::fprintf(stderr, "replace %s? [y]es, [n]o, [A]ll, [N]one: ",
                       EscapeControls(Utf8Of(j->target)).c_str());
          std::fflush(stderr);
          char line[64];
          if (std::fgets(line, sizeof(line), stdin) == nullptr) {
            overwrite = Overwrite::kNever;
            skipped.insert(j);
            break;
          }
          const char c = line[0];
          if (c == 'y') break;
          if (c == 'n') {
            skipped.insert(j);
            break;
          }
          if (c == 'A') {
            overwrite = Overwrite::kAlways;
            break;
          }
          if (c == 'N') {
            overwrite = Overwrite::kNever;
            skipped.insert(j);
            break;
          }
        }
      }
    } else {
      for (const Job* j : existing) {
        Complain(EscapeControls(Utf8Of(j->target)), "exists (-o overwrites, -n skips)");
      }
      std::fprintf(stderr, "vpack: nothing extracted: %zu file%s exist%s\n", existing.size(),
                   existing.size() == 1 ? "" : "s", existing.size() == 1 ? "s" : "");
      return 1;
    }
  } else if (overwrite == Overwrite::kNever) {
    for (const Job* j : existing) skipped.insert(j);
  }

  // Made at the first folder that is swept.
  ExtractTargets mine;
  bool mine_known = false;
  const uint32_t run_tag = static_cast<uint32_t>(std::stoul(TemporaryTag(), nullptr, 16));
  // Folders checked once: each must be a real folder inside the root, or a
  // link that stays inside it; never a way out. A folder that existed is
  // cleared of the temporary files a killed extract left in it.
  std::mutex folders_lock;
  std::set<fs::path> safe_folders{root};
  std::set<fs::path> made_folders;
  std::set<fs::path> swept_folders;
  auto safe_folder = [&](const fs::path& folder, std::string* why) {
    std::lock_guard<std::mutex> lock(folders_lock);
    fs::path walked = root;
    const fs::path rest = folder.lexically_relative(root);
    for (const fs::path& part : rest) {
      walked /= part;
      if (safe_folders.count(walked) != 0) continue;
      std::error_code e;
      const fs::file_status own = fs::symlink_status(walked, e);
      if (fs::is_symlink(own)) {
        const fs::path real = fs::canonical(walked, e);
        const fs::path inside = real.lexically_relative(real_root);
        if (e || inside.empty() || *inside.begin() == "..") {
          *why = "refused: " + EscapeControls(Utf8Of(walked)) + " is a link to outside " + dir;
          return false;
        }
      } else if (!fs::exists(own)) {
        if (!fs::create_directory(walked, e) && !fs::is_directory(fs::status(walked, e))) {
          *why = "cannot make " + EscapeControls(Utf8Of(walked)) + ": " + e.message();
          return false;
        }
        made_folders.insert(walked);
      } else if (!fs::is_directory(own)) {
        *why = EscapeControls(Utf8Of(walked)) + " is not a folder";
        return false;
      }
      safe_folders.insert(walked);
    }
    if (made_folders.count(folder) == 0 && swept_folders.insert(folder).second) {
      if (!mine_known) {
        for (const Job& j : jobs) {
          mine.targets.insert(j.target.native());
          const std::string lead = ExtractLead(j.target);
          mine.leads.insert(
              (j.target.parent_path() / fs::path(std::u8string(lead.begin(), lead.end()))).native());
        }
        mine_known = true;
      }
      RemoveStaleExtractFiles(folder, started, mine);
    }
    return true;
  };

  std::atomic<int> failed{0};
  Progress progress("extracting", jobs.size());
  ForEachParallel(jobs.size(), JobsOf(o), [&](size_t index) {
    progress.Step();
    const Job& j = jobs[index];
    if (skipped.count(&j) != 0) return;
    std::string why;
    std::vector<uint8_t> data;
    if (!safe_folder(j.target.parent_path(), &why)) {
      Complain(j.name, why);
      ++failed;
      return;
    }
    if (!ReadEntry(view, j.entry, &data, &why, ChecksCrc(o, j.entry))) {
      Complain(j.name, why);
      ++failed;
      return;
    }
    // Written under a temporary name and renamed when complete, so no file
    // ever stands cut under its own name; the rename replaces an existing
    // file or link, never writing through it.
    ReplacementFile file(j.target, ExtractTemporary(j.target, run_tag, index));
    {
      std::ofstream out(file.temporary(), std::ios::binary | std::ios::trunc);
      if (!out || (!data.empty() && !out.write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()))) ||
          !out.flush()) {
        Complain("cannot write " + EscapeControls(Utf8Of(j.target)), SystemReason());
        ++failed;
        return;
      }
    }
    std::error_code e;
    // An empty folder in the way goes, as an existing file does.
    if (j.exists && fs::is_directory(fs::symlink_status(j.target, e))) fs::remove(j.target, e);
    if (!file.Commit(&e)) {
      if (fs::exists(fs::symlink_status(j.target, ec))) {
        Complain(EscapeControls(Utf8Of(j.target)), "cannot be replaced");
      } else {
        Complain("cannot write " + EscapeControls(Utf8Of(j.target)), e.message());
      }
      ++failed;
    }
  });
  progress.Done();
  failures += failed;
  return failures == 0 ? 0 : 1;
}

int CatCommand(const Options& o) {
  if (o.args.size() < 2) return Usage("cat takes PACKAGE MEMBER...");
  VPackageView view;
  if (const int status = OpenView(o, &view); status != 0) return status;
  MemberMatcher matcher(std::vector<std::string>(o.args.begin() + 1, o.args.end()));
  int failures = 0;
  std::vector<uint8_t> data;
  for (int i = 0; i < view.GetFileCount(); ++i) {
    VPackageEntry e;
    if (!view.GetEntry(i, &e) || !matcher.Matches(NarrowToUtf8(e.name))) continue;
    std::string why;
    if (!ReadEntry(view, e, &data, &why, ChecksCrc(o, e))) {
      Complain(EscapeControls(DisplayName(e.name)), why);
      ++failures;
      continue;
    }
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), stdout) != data.size()) {
      return Fail("standard output", SystemReason());
    }
  }
  for (const std::string& m : matcher.Unmatched()) {
    Complain(m, "no such file in the package");
    ++failures;
  }
  if (std::fflush(stdout) != 0) return Fail("standard output", SystemReason());
  return failures == 0 ? 0 : 1;
}

int VerifyCommand(const Options& o) {
  if (o.args.size() != 1) return Usage("verify takes PACKAGE");
  VPackageView view;
  if (const int status = OpenView(o, &view); status != 0) return status;
  // The SDK reads a count of 0 or less as no entries at all, so a table that
  // holds records the count leaves out is only seen here.
  bool table_ok = true;
  VString path;
  int32_t count = 0;
  int64_t records = 0;
  if (Utf8ToNarrow(o.args[0], &path) && CountTableRecords(path, o.encrypt, &count, &records) &&
      records != count) {
    Complain(o.args[0], "bad entry table: its count says " + std::to_string(count) +
                            ", its table holds " + std::to_string(records) + " record" +
                            (records == 1 ? "" : "s"));
    table_ok = false;
  }
  std::vector<VPackageEntry> entries;
  for (int i = 0; i < view.GetFileCount(); ++i) {
    VPackageEntry e;
    if (view.GetEntry(i, &e)) entries.push_back(e);
  }
  std::atomic<int> failures{0}, checked{0};
  Progress progress("verifying", entries.size());
  ForEachParallel(entries.size(), JobsOf(o), [&](size_t index) {
    progress.Step();
    const VPackageEntry& e = entries[index];
    std::vector<uint8_t> data;
    std::string why;
    if (!ReadEntry(view, e, &data, &why)) {
      Complain(EscapeControls(DisplayName(e.name)), "bad file: " + why);
      ++failures;
      return;
    }
    if (e.reserved != 0) {
      ++checked;
      if (ContentCrc(data.data(), data.size()) != e.reserved) {
        Complain(EscapeControls(DisplayName(e.name)), "bad file: content does not match its CRC-32");
        ++failures;
      }
    }
  });
  progress.Done();
  const int files = static_cast<int>(entries.size());
  if (failures != 0) {
    std::fprintf(stderr, "vpack: %d of %d files failed\n", failures.load(), files);
    return 1;
  }
  if (!table_ok) return 1;
  if (o.verbosity > 0) {
    if (view.IsGame()) {
      std::printf("%d files OK (CRC-32 not seen through --game)\n", files);
    } else if (checked == files && files > 0) {
      std::printf("%d files OK, all checked against their CRC-32\n", files);
    } else {
      std::printf("%d files OK, %d checked against their CRC-32\n", files, checked.load());
    }
    PrintDeadSpace(o, view, true);
  }
  return 0;
}

}  // namespace vpack
