#include "region/region_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "region/precinct.h"
#include "sdk/file/file_module.h"
#include "sdk/file/vfilepackbase.h"
#include "sdk/pack/file_pack_game.h"
#include "sdk/pack/file_pack_man.h"
#include "sdk/platform/platform.h"

namespace {

// Where the load reads from: for a package entry, the package registered for
// the time of the load and the entry's name as the package sees it.
struct Road {
  std::string load_path;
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

// Why the first bytes of a file (`size` of them at `head`, or fewer when the
// file is shorter) cannot start a region text, or false when they can.
bool HeadProblem(const unsigned char* head, size_t size, LoadDiagnosis* why) {
  if (size == 0) {
    Fail(why, LoadProblem::kEmpty);
    return true;
  }
  if (size < 2 || head[0] != 0xFF || head[1] != 0xFE) {
    Fail(why, LoadProblem::kNoByteOrderMark);
    return true;
  }
  return false;
}

// Why the disk file at `path` gave the loader no text: the checks that need
// the file system and its first two bytes only.
bool DiskHeadProblem(const char* path, LoadDiagnosis* why) {
  if (DiskProblem(path, why)) return true;
  FILE* stream = PlatOpenFile(path, "rb");
  if (stream == nullptr) {
    Fail(why, LoadProblem::kCannotOpen, errno != 0 ? errno : ENOENT);
    return true;
  }
  unsigned char head[2];
  const size_t got = std::fread(head, 1, sizeof(head), stream);
  const bool failed = std::ferror(stream) != 0;
  const int error = errno;
  std::fclose(stream);
  if (failed) {
    Fail(why, LoadProblem::kCannotOpen, error != 0 ? error : EIO);
    return true;
  }
  return HeadProblem(head, got, why);
}

// Fills `why` from what the load recorded. A load that found no text is
// explained by `no_text` (the checks of where the text came from); when they
// find nothing wrong, the copy of the text is what failed.
template <typename NoText>
void Explain(const Precinct::LoadRecord& record, NoText no_text, LoadDiagnosis* why) {
  if (why == nullptr) return;
  why->regions_read = record.regions_appended;
  try {
    why->region_lines = record.region_lines;
    why->not_numbers = record.not_numbers;
  } catch (const std::bad_alloc&) {
    // Without memory for the copies the diagnosis goes without them.
  }
  if (record.version_read) why->version = record.version;
  switch (record.stop) {
    case Precinct::LoadStop::kComplete:
      if (record.text_ended_at == Precinct::LoadValue::kNone) {
        Fail(why, LoadProblem::kNone);
      } else {
        Fail(why, LoadProblem::kTextEndsEarly);
        why->failed_region = record.text_ended_region;
        why->ended_at = record.text_ended_at;
      }
      return;
    case Precinct::LoadStop::kNoText:
      if (!no_text()) Fail(why, LoadProblem::kOutOfMemory);
      return;
    case Precinct::LoadStop::kNoVersion: Fail(why, LoadProblem::kNoVersion); return;
    case Precinct::LoadStop::kUnsupportedVersion:
      Fail(why, LoadProblem::kUnsupportedVersion);
      return;
    case Precinct::LoadStop::kRegionUnreadable:
      Fail(why, LoadProblem::kRegionUnreadable);
      why->failed_region = record.failed_region;
      return;
    case Precinct::LoadStop::kOutOfMemory: Fail(why, LoadProblem::kOutOfMemory); return;
  }
}

// Loads the entry from the registered package: its bytes are read once and
// the set is loaded from them.
bool LoadEntry(Precinct& set, const Road& road, LoadDiagnosis* why) {
  if (!road.package->ContainsFile(road.relative)) {
    Fail(why, LoadProblem::kEntryNotFound);
    return false;
  }
  uint8_t* data = nullptr;
  uint32_t size = 0;
  // As a file image asks the package: whole, in the memory manager's blocks.
  void* handle = road.package->OpenSharedFile(road.relative, &data, &size, false);
  if (handle == nullptr || (data == nullptr && size != 0)) {
    if (handle != nullptr) road.package->CloseSharedFile(handle);
    Fail(why, LoadProblem::kPackageUnreadable);
    return false;
  }
  Precinct::LoadRecord record;
  const bool loaded = set.LoadFromMemory(data, size, &record);
  Explain(record, [&] { return HeadProblem(data, size, why); }, why);
  road.package->CloseSharedFile(handle);
  return loaded;
}

// The package path completed the way a file image completes a path.
bool FullPackagePath(const char* package, char* full) {
  return MakeFolderFullPath("", package, full) && full[0] != '\0';
}

// Opens `package` as the read-only game package, with either mask flag.
bool OpenPackage(const char* full, VFilePackGame* package) {
  return package->Open(full, "", 0, false) || package->Open(full, "", 0, true);
}

// Registers `source`'s package for the time of the load, and finds the
// entry's name in it: the package path followed by the entry, as the file
// layer would ask for it. The entry is read from that package only; the disk
// never stands in for it.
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

// The value the text ended at, as the tools name it after "at ".
const char* ValueName(Precinct::LoadValue value) {
  using V = Precinct::LoadValue;
  switch (value) {
    case V::kNone: break;
    case V::kVersion: return "its version number";
    case V::kFileValue: return "its file-level number";
    case V::kNumber: return "its number";
    case V::kPointCount: return "its point count";
    case V::kMarkCount: return "its mark count";
    case V::kPriority: return "its priority";
    case V::kTargetInstance: return "its target instance";
    case V::kMusicCount: return "its music count";
    case V::kMusicInterval: return "its music interval";
    case V::kLoopType: return "its loop type";
    case V::kInstance: return "its instance number";
    case V::kDomain: return "its domain number";
    case V::kPkProtect: return "its PK flag";
    case V::kRespawn: return "its respawn point";
    case V::kPoints: return "its points";
    case V::kMarks: return "its marks";
    case V::kMusicPath: return "its first music";
    case V::kMusicList: return "its music names";
    case V::kMusicPath2: return "its last music";
  }
  return "its values";
}

// The same in Chinese, as the viewer labels the values.
const char* ValueNameChinese(Precinct::LoadValue value) {
  using V = Precinct::LoadValue;
  switch (value) {
    case V::kNone: break;
    case V::kVersion: return "版本号";
    case V::kFileValue: return "文件编号";
    case V::kNumber: return "区域编号";
    case V::kPointCount: return "界点数";
    case V::kMarkCount: return "标记点数";
    case V::kPriority: return "优先级别";
    case V::kTargetInstance: return "目标实例";
    case V::kMusicCount: return "音乐数";
    case V::kMusicInterval: return "音乐间隔";
    case V::kLoopType: return "循环类型";
    case V::kInstance: return "实例编号";
    case V::kDomain: return "网域编号";
    case V::kPkProtect: return "PK保护";
    case V::kRespawn: return "复活坐标";
    case V::kPoints: return "区域界点";
    case V::kMarks: return "标记点";
    case V::kMusicPath: return "首个音乐";
    case V::kMusicList: return "区域音乐";
    case V::kMusicPath2: return "末个音乐";
  }
  return "数值";
}

}  // namespace

bool LoadRegionSource(Precinct& set, const RegionSource& source, LoadDiagnosis* why) {
  if (why != nullptr) *why = LoadDiagnosis();
  if (source.InPackage()) {
    Road road;
    if (!RegisterPackage(source, &road, why)) return false;
    const bool loaded = LoadEntry(set, road, why);
    GetFilePackMan()->ClosePackage(road.package);
    return loaded;
  }
  Precinct::LoadRecord record;
  const bool loaded = set.Load(source.path.c_str(), &record);
  Explain(record, [&] {
    // The checks look at the file as the loader's file image names it.
    char full[VFILE_MAX_PATH];
    const char* disk_path =
        MakeFolderFullPath("", source.path.c_str(), full) ? full : source.path.c_str();
    return DiskHeadProblem(disk_path, why);
  }, why);
  return loaded;
}

bool LoadRegionBytes(Precinct& set, const void* data, size_t size, LoadDiagnosis* why) {
  if (why != nullptr) *why = LoadDiagnosis();
  Precinct::LoadRecord record;
  const bool loaded = set.LoadFromMemory(data, size, &record);
  Explain(record, [&] {
    return HeadProblem(static_cast<const unsigned char*>(data), size, why);
  }, why);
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
    case LoadProblem::kTextEndsEarly:
      return (why.failed_region >= 0
                  ? "the text ends inside region " + std::to_string(why.failed_region)
                  : std::string("the text ends inside the header")) +
             " (at " + ValueName(why.ended_at) + ")";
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
    case LoadProblem::kTextEndsEarly:
      return (why.failed_region >= 0
                  ? "文件在区域 " + std::to_string(why.failed_region) + " 中途结束"
                  : std::string("文件在文件头中途结束")) +
             "（缺少" + ValueNameChinese(why.ended_at) + "及其后的数值），已读取 " +
             std::to_string(why.regions_read) + " 个区域";
  }
  return "无法读取文件";
}
