#include "region/region_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "region/precinct.h"
#include "sdk/file/file_module.h"
#include "sdk/file/vfile.h"
#include "sdk/file/vfilepackbase.h"
#include "sdk/memory/memory.h"
#include "sdk/pack/file_pack_game.h"
#include "sdk/pack/file_pack_man.h"
#include "sdk/platform/platform.h"
#include "sdk/script/wscript_file.h"

namespace {

// Bytes read from the start of a file to find its version after a good load.
// The header stands on the first lines; a version not settled inside this
// prefix is read from the whole file instead.
const int32_t kHeadBytes = 64 * 1024;

// A read-only file object over bytes the caller keeps alive, so a reader can
// tokenise a prefix without a second copy of the whole file on disk.
class BytesFile : public VFile {
 public:
  BytesFile(const uint8_t* data, int32_t size) : data_(data), size_(size), pos_(0) {
    opened_ = true;
  }
  bool Read(void* buffer, int32_t count, int32_t* read_count) override {
    int32_t n = size_ - pos_;
    if (count < n) n = count;
    if (n < 0) n = 0;
    if (n > 0) std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
    pos_ += n;
    if (read_count != nullptr) *read_count = n;
    return true;
  }
  int32_t GetPos() override { return pos_; }
  int32_t GetFileLength() override { return size_; }

 private:
  const uint8_t* data_;
  int32_t size_;
  int32_t pos_;
};

// Where Load reads from: the path handed to Precinct::Load and, for a package
// entry, the package registered for the time of the load.
struct Road {
  std::string load_path;
  std::string disk_path;               // load_path completed as the image completes it
  VFilePackBase* package = nullptr;
  char relative[VFILE_MAX_PATH] = {};  // load_path as the package sees it
};

void Fail(LoadDiagnosis* why, LoadProblem problem, int system_error = 0) {
  if (why == nullptr) return;
  why->problem = problem;
  why->system_error = system_error;
}

// Why the disk refuses `path`, or false when it does not.
bool DiskProblem(const char* path, LoadDiagnosis* why) {
  const uint32_t attributes = PlatGetFileAttributes(path);
  if (attributes != PLAT_ATTR_INVALID && (attributes & PLAT_ATTR_DIRECTORY) != 0) {
    Fail(why, LoadProblem::kIsFolder);
    return true;
  }
  errno = 0;
  FILE* stream = PlatOpenFile(path, "rb");
  if (stream == nullptr) {
    Fail(why, LoadProblem::kCannotOpen, errno != 0 ? errno : ENOENT);
    return true;
  }
  std::fclose(stream);
  return false;
}

// The first `limit` bytes of a disk file (all when limit < 0). False with
// `why` filled when it cannot be read.
bool ReadDiskHead(const char* path, int32_t limit, std::string* bytes, bool* whole,
                  LoadDiagnosis* why) {
  if (DiskProblem(path, why)) return false;
  FILE* stream = PlatOpenFile(path, "rb");
  if (stream == nullptr) {
    Fail(why, LoadProblem::kCannotOpen, errno != 0 ? errno : ENOENT);
    return false;
  }
  char chunk[4096];
  *whole = true;
  for (;;) {
    size_t want = sizeof(chunk);
    if (limit >= 0) {
      const size_t left = static_cast<size_t>(limit) - bytes->size();
      if (left == 0) {
        *whole = std::fgetc(stream) == EOF;
        break;
      }
      if (left < want) want = left;
    }
    const size_t got = std::fread(chunk, 1, want, stream);
    bytes->append(chunk, got);
    if (got < want) break;
  }
  const bool failed = std::ferror(stream) != 0;
  const int error = errno;
  std::fclose(stream);
  if (failed) {
    Fail(why, LoadProblem::kCannotOpen, error != 0 ? error : EIO);
    return false;
  }
  return true;
}

// The whole entry as the registered package delivers it.
bool ReadEntry(const Road& road, std::string* bytes, LoadDiagnosis* why) {
  if (!road.package->ContainsFile(road.relative)) {
    Fail(why, LoadProblem::kEntryNotFound);
    return false;
  }
  uint8_t* data = nullptr;
  uint32_t size = 0;
  void* handle = road.package->OpenSharedFile(road.relative, &data, &size, false);
  if (handle == nullptr || (data == nullptr && size != 0)) {
    if (handle != nullptr) road.package->CloseSharedFile(handle);
    Fail(why, LoadProblem::kPackageUnreadable);
    return false;
  }
  bytes->assign(reinterpret_cast<const char*>(data), size);
  road.package->CloseSharedFile(handle);
  return true;
}

// Tokenises `bytes` as Load's header step does. True with *version set when
// the version is settled: the bytes are the whole file, or the reads ended
// before the end of the prefix (so more text cannot change them).
bool VersionFromBytes(const std::string& bytes, bool whole, int* version, bool* found) {
  BytesFile file(reinterpret_cast<const uint8_t*>(bytes.data()),
                 static_cast<int32_t>(bytes.size()));
  VWScriptFile script;
  if (!script.Open(&file)) return whole;
  *found = script.SeekToken(u"version", false);
  *version = *found ? script.ReadInt(false) : 0;
  return whole || (*found && script.GetRemainingLength() > 0);
}

// Reads the file again the way Load does, with one scratch region at a time,
// and names the first step that fails. Runs only after Load returned false.
void Replay(const Road& road, LoadDiagnosis* why) {
  VWScriptFile script;
  if (!script.Open(road.load_path.c_str())) {
    // The bytes passed every check a moment ago; the copy is what failed.
    Fail(why, LoadProblem::kOutOfMemory);
    return;
  }
  if (!script.SeekToken(u"version", false)) {
    Fail(why, LoadProblem::kNoVersion);
    return;
  }
  const int version = script.ReadInt(false);
  why->version = version;
  if (version > Precinct::kMaxVersion) {
    Fail(why, LoadProblem::kUnsupportedVersion);
    return;
  }
  if (version >= 5) script.ReadInt(true);
  int index = 0;
  while (script.PeekToken(true)) {
    Precinct* region = new (std::nothrow) Precinct;
    if (region == nullptr) {
      Fail(why, LoadProblem::kOutOfMemory);
      return;
    }
    const bool read = region->ReadRecord(script, version);
    delete region;
    if (!read) {
      Fail(why, LoadProblem::kRegionUnreadable);
      why->failed_region = index;
      return;
    }
    ++index;
  }
  // Every step reads with less memory held than Load had: memory ran out.
  Fail(why, LoadProblem::kOutOfMemory);
}

// Fills `why` for a load that returned false.
void Diagnose(const Road& road, LoadDiagnosis* why) {
  std::string bytes;
  if (road.package != nullptr) {
    if (!ReadEntry(road, &bytes, why)) return;
  } else {
    bool whole = false;
    if (!ReadDiskHead(road.disk_path.c_str(), 2, &bytes, &whole, why)) return;
  }
  if (bytes.empty()) {
    Fail(why, LoadProblem::kEmpty);
    return;
  }
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xFE) {
    Fail(why, LoadProblem::kNoByteOrderMark);
    return;
  }
  Replay(road, why);
}

// The version of a file that loaded, from its first bytes when they settle
// it, else from the whole file.
void NoteVersion(const Road& road, LoadDiagnosis* why) {
  std::string bytes;
  bool whole = true;
  LoadDiagnosis ignored;
  bool have = road.package != nullptr
                  ? ReadEntry(road, &bytes, &ignored)
                  : ReadDiskHead(road.disk_path.c_str(), kHeadBytes, &bytes, &whole, &ignored);
  int version = 0;
  bool found = false;
  if (have && VersionFromBytes(bytes, whole, &version, &found)) {
    why->version = version;
    return;
  }
  VWScriptFile script;
  if (script.Open(road.load_path.c_str()) && script.SeekToken(u"version", false)) {
    why->version = script.ReadInt(false);
  }
}

// The package path completed the way a file image completes a path.
bool FullPackagePath(const char* package, char* full) {
  return MakeFolderFullPath("", package, full) && full[0] != '\0';
}

// Opens `package` as the read-only game package, with either mask flag.
bool OpenPackage(const char* full, VFilePackGame* package) {
  return package->Open(full, "", 0, false) || package->Open(full, "", 0, true);
}

// Registers `source`'s package so that Load of road->load_path reads the
// entry from it. The load path is the package path followed by the entry, so
// the disk can never serve it instead: a regular file has no children.
bool RegisterPackage(const RegionSource& source, Road* road, LoadDiagnosis* why) {
  char full[VFILE_MAX_PATH];
  if (!FullPackagePath(source.package.c_str(), full)) {
    Fail(why, LoadProblem::kCannotOpen, ENAMETOOLONG);
    return false;
  }
  road->load_path = std::string(full) + "\\" + source.entry;
  if (road->load_path.size() >= static_cast<size_t>(VFILE_MAX_PATH)) {
    // Packages are asked only under a path that fits the file layer's buffers.
    Fail(why, LoadProblem::kCannotOpen, ENAMETOOLONG);
    return false;
  }
  // An entry that climbs out of the package would name a disk file on
  // systems that resolve ".." by the text alone.
  std::string entry = source.entry;
  for (char& c : entry) {
    if (c == '/') c = '\\';
  }
  const std::string padded = "\\" + entry + "\\";
  if (entry.empty() || padded.find("\\..\\") != std::string::npos) {
    Fail(why, LoadProblem::kEntryNotFound);
    return false;
  }
  if (DiskProblem(full, why)) return false;

  char relative_package[VFILE_MAX_PATH];
  if (!MakeRelativePath(full, relative_package) ||
      !MakeRelativePath(road->load_path.c_str(), road->relative)) {
    Fail(why, LoadProblem::kCannotOpen, ENAMETOOLONG);
    return false;
  }
  VFilePackMan* manager = GetFilePackMan();
  const int before = manager->GetNumPackages();
  if (!manager->OpenFilePackageInGame(full, relative_package, 0) &&
      !manager->OpenFilePackageInGame(full, relative_package, VPM_ENCRYPT)) {
    Fail(why, LoadProblem::kPackageUnreadable);
    return false;
  }
  if (manager->GetNumPackages() != before + 1) {
    Fail(why, LoadProblem::kOutOfMemory);
    return false;
  }
  road->package = manager->package(before);
  // Another package registered earlier for a folder that also begins this
  // path would serve it instead; such a load would read the wrong bytes.
  if (manager->FindPackage(road->relative, true) != road->package) {
    manager->ClosePackage(road->package);
    road->package = nullptr;
    Fail(why, LoadProblem::kPackageUnreadable);
    return false;
  }
  if (!road->package->ContainsFile(road->relative)) {
    manager->ClosePackage(road->package);
    road->package = nullptr;
    Fail(why, LoadProblem::kEntryNotFound);
    return false;
  }
  return true;
}

}  // namespace

bool LoadRegionSource(Precinct& set, const RegionSource& source, LoadDiagnosis* why) {
  if (why != nullptr) *why = LoadDiagnosis();
  Road road;
  if (source.InPackage()) {
    if (!RegisterPackage(source, &road, why)) return false;
  } else {
    road.load_path = source.path;
    char full[VFILE_MAX_PATH];
    road.disk_path = MakeFolderFullPath("", source.path.c_str(), full) ? full : source.path;
  }
  const int before = set.regions.size();
  const bool loaded = set.Load(road.load_path.c_str());
  if (why != nullptr) {
    why->regions_read = set.regions.size() - before;
    if (loaded) {
      NoteVersion(road, why);
    } else {
      Diagnose(road, why);
    }
  }
  if (road.package != nullptr) GetFilePackMan()->ClosePackage(road.package);
  return loaded;
}

bool ListRegionEntries(const char* package, std::vector<std::string>* names,
                       LoadDiagnosis* why) {
  if (why != nullptr) *why = LoadDiagnosis();
  names->clear();
  char full[VFILE_MAX_PATH];
  if (package == nullptr || !FullPackagePath(package, full)) {
    Fail(why, LoadProblem::kCannotOpen, ENAMETOOLONG);
    return false;
  }
  if (DiskProblem(full, why)) return false;
  VFilePackGame pack;
  if (!OpenPackage(full, &pack)) {
    Fail(why, LoadProblem::kPackageUnreadable);
    return false;
  }
  for (int i = 0; i < pack.GetFileCount(); ++i) {
    const VFilePackGame::FILEENTRY* entry = pack.GetFileEntryByIndex(i);
    if (entry == nullptr || entry->name == nullptr) continue;
    if (EndsWithNoCase(entry->name, ".clt") && std::strlen(entry->name) > 4) {
      names->push_back(entry->name);
    }
  }
  pack.Close();
  return true;
}

std::string DescribeLoadProblem(const LoadDiagnosis& why) {
  switch (why.problem) {
    case LoadProblem::kNone:
      return "read completely, " + std::to_string(why.regions_read) + " regions";
    case LoadProblem::kCannotOpen:
      return why.system_error != 0 ? std::strerror(why.system_error) : "cannot be read";
    case LoadProblem::kIsFolder: return "is a folder, not a region file";
    case LoadProblem::kEmpty: return "empty file";
    case LoadProblem::kNoByteOrderMark: return "no UTF-16 byte-order mark";
    case LoadProblem::kNoVersion: return "no version line";
    case LoadProblem::kUnsupportedVersion:
      return "unsupported version " + std::to_string(why.version) + " (at most " +
             std::to_string(Precinct::kMaxVersion) + ")";
    case LoadProblem::kRegionUnreadable:
      return "region " + std::to_string(why.failed_region) + " could not be read, " +
             std::to_string(why.regions_read) + " regions read";
    case LoadProblem::kPackageUnreadable: return "not a package that can be read";
    case LoadProblem::kEntryNotFound: return "no such entry in the package";
    case LoadProblem::kOutOfMemory: return "out of memory";
  }
  return "could not be read";
}

std::string DescribeLoadProblemChinese(const LoadDiagnosis& why) {
  switch (why.problem) {
    case LoadProblem::kNone:
      return "读取完成，共 " + std::to_string(why.regions_read) + " 个区域";
    case LoadProblem::kCannotOpen:
      return why.system_error != 0
                 ? std::string("无法打开文件（") + std::strerror(why.system_error) + "）"
                 : std::string("无法读取文件");
    case LoadProblem::kIsFolder: return "这是一个文件夹，不是区域文件";
    case LoadProblem::kEmpty: return "文件是空的";
    case LoadProblem::kNoByteOrderMark: return "缺少 UTF-16 字节顺序标记";
    case LoadProblem::kNoVersion: return "缺少版本行";
    case LoadProblem::kUnsupportedVersion:
      return "不支持的版本 " + std::to_string(why.version) + "（最高为 " +
             std::to_string(Precinct::kMaxVersion) + "）";
    case LoadProblem::kRegionUnreadable:
      return "区域 " + std::to_string(why.failed_region) + " 无法读取，已读取 " +
             std::to_string(why.regions_read) + " 个区域";
    case LoadProblem::kPackageUnreadable: return "无法读取资源包";
    case LoadProblem::kEntryNotFound: return "资源包中没有此文件";
    case LoadProblem::kOutOfMemory: return "内存不足";
  }
  return "无法读取文件";
}
