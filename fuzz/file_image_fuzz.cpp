// Arbitrary file bytes through VFileImage: Init/Open from disk or from a
// package, then reads, lines, strings and seeks in an order the input picks.
// Every result is checked against the bytes themselves, so a read past the
// contents shows even where the memory manager's pools hide it from ASan; the
// package road hands out an exact-size malloc block, which ASan guards.
// fuzz-libs: tollgrove_file
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/base/vstring.h"
#include "sdk/file/file_image.h"
#include "sdk/file/file_module.h"
#include "sdk/file/vfilepackbase.h"

namespace {

// A package holding one file whose bytes are an exact-size malloc block.
class OneFilePackage : public VFilePackBase {
 public:
  std::string content;
  // When false, OpenSharedFile returns null, which sends the image to the disk file although a
  // package was found.
  bool deliver = true;
  void* OpenSharedFile(const char* /*name*/, uint8_t** data, uint32_t* size,
                       bool /*temp_memory*/) override {
    if (!deliver) return nullptr;
    // malloc(0) may return null, which would look like a refused open, so an empty file still gets
    // one byte; the reported size stays 0.
    uint8_t* block = static_cast<uint8_t*>(std::malloc(content.size() ? content.size() : 1));
    if (block == nullptr) return nullptr;
    if (!content.empty()) std::memcpy(block, content.data(), content.size());
    *data = block;
    *size = static_cast<uint32_t>(content.size());
    // The block doubles as the handle, so CloseSharedFile can free it without any lookup.
    return block;
  }
  void CloseSharedFile(void* handle) override { std::free(handle); }
};

OneFilePackage* g_package = nullptr;
bool g_use_package = false;

VFilePackBase* Finder(const char* /*path*/, bool /*localization*/) {
  return g_use_package ? g_package : nullptr;
}

const std::string& TempFile() {
  static std::string path = [] {
    char tmpl[] = "/tmp/file_image_fuzzXXXXXX";
    const char* dir = mkdtemp(tmpl);
    return std::string(dir != nullptr ? dir : "/tmp") + "/input.bin";
  }();
  return path;
}

// Traps instead of using assert, so a broken rule stops the fuzzer even in builds with NDEBUG.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initialiser runs once per process. The package is never deleted, because Finder
  // goes on returning it for later inputs.
  static bool installed = [] {
    g_package = new OneFilePackage;
    SetPackageFinder(&Finder);
    return true;
  }();
  (void)installed;

  // The order of the Consume calls defines the input format; changing it gives saved corpus inputs
  // another meaning.
  FuzzedDataProvider fdp(data, size);
  g_use_package = fdp.ConsumeBool();
  g_package->deliver = fdp.ConsumeBool();
  const uint32_t flags = fdp.ConsumeIntegral<uint8_t>();
  const bool call_open = fdp.ConsumeBool();
  const std::string content =
      fdp.ConsumeBytesAsString(fdp.ConsumeIntegralInRange<size_t>(0, fdp.remaining_bytes()));
  g_package->content = content;
  // The disk file is rewritten just for inputs that will read it. The path is shared by all
  // inputs, so it would otherwise hold an earlier input's bytes.
  if (!g_use_package || !g_package->deliver) {
    FILE* f = std::fopen(TempFile().c_str(), "wb");
    if (f == nullptr) return 0;
    if (!content.empty()) std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }

  VFileImage image;
  const bool loaded = call_open ? image.Open("", TempFile().c_str(), flags)
                                : image.Init(TempFile().c_str(), (flags & VFO_TEMPMEMORY) != 0);
  const int32_t length = image.GetFileLength();
  if (loaded) Check(length == static_cast<int32_t>(content.size()));
  // A disk file of 0 bytes never loads; a package may hand out an empty file.
  if (loaded && !(g_use_package && g_package->deliver)) Check(length > 0);
  if (loaded && call_open) Check((flags & VFO_READ) != 0);
  // The start position is taken from the image, not assumed to be 0. From here on pos is the
  // harness's own model of it, updated by each operation.
  int32_t pos = image.GetPos();
  Check(pos >= 0 && pos <= length);

  std::vector<char> buffer;
  // Each operation number uses up at least one input byte, so the loop ends.
  while (fdp.remaining_bytes() > 0) {
    const int op = fdp.ConsumeIntegralInRange<int>(0, 8);
    switch (op) {
      case 0: {  // Read
        const int32_t count = fdp.ConsumeIntegralInRange<int32_t>(-4, 600);
        buffer.assign(count > 0 ? static_cast<size_t>(count) : 1, '\0');
        int32_t got = -1;
        const bool ok = image.Read(buffer.data(), count, &got);
        // With length 10 and pos 8, a count of 5 leaves 2 to read: got must be 2 and pos becomes
        // 10. A further read of 5 gets 0 and fails, while a count of 0 succeeds with 0 bytes.
        // Negative counts must also get 0.
        const int32_t left = length - pos;
        const int32_t expect = count < left ? count : left;
        Check(got == (expect > 0 ? expect : 0));
        Check(ok == (got > 0 || count == 0));
        if (got > 0) Check(std::memcmp(buffer.data(), content.data() + pos, got) == 0);
        pos += got;
        break;
      }
      case 1: {  // ReadLine
        const int32_t capacity = fdp.ConsumeIntegralInRange<int32_t>(1, 300);
        // The 'x' filling ensures that a zero found later was written by ReadLine.
        buffer.assign(static_cast<size_t>(capacity), 'x');
        int32_t line_length = -1;
        const bool ok = image.ReadLine(buffer.data(), capacity, &line_length);
        const int32_t now = image.GetPos();
        // The last byte must be zero whether or not the call succeeds, and for short lines too.
        Check(buffer[capacity - 1] == '\0');
        if (ok) {
          const int32_t text = static_cast<int32_t>(std::strlen(buffer.data()));
          // The reported length includes the terminator: "abc" gives 4.
          Check(line_length == text + 1 && text <= capacity - 1);
          Check(std::memcmp(buffer.data(), content.data() + pos, text) == 0);
          // An empty line must still move the position, or a caller looping over lines would never
          // finish.
          Check(now > pos && now - pos <= capacity);
        } else {
          Check(now == pos);
        }
        pos = now;
        break;
      }
      case 2: {  // ReadString
        VString s;
        image.ReadString(s);
        const int32_t now = image.GetPos();
        Check(now >= pos && now <= length);
        Check(s.GetLength() <= now - pos);
        pos = now;
        break;
      }
      case 3: {  // ReadCString
        const int32_t capacity = fdp.ConsumeIntegralInRange<int32_t>(1, 300);
        buffer.assign(static_cast<size_t>(capacity), 'x');
        int32_t got = -1;
        if (image.ReadCString(buffer.data(), capacity, &got)) {
          Check(got >= 1 && got <= capacity && buffer[got - 1] == '\0');
          Check(std::memcmp(buffer.data(), content.data() + pos, got) == 0);
        }
        // Checked on failure as well: the call may have moved, but by no more than capacity.
        const int32_t now = image.GetPos();
        Check(now >= pos && now <= length && now - pos <= capacity);
        pos = now;
        break;
      }
      case 4: {  // Seek
        const int32_t offset = fdp.ConsumeIntegral<int32_t>();
        // -1 and 3 are invalid origins; they must be refused and leave the position alone.
        const int32_t origin = fdp.ConsumeIntegralInRange<int32_t>(-1, 3);
        const bool ok = image.Seek(offset, origin);
        Check(ok == (origin >= 0 && origin <= 2));
        // 64 bits, since pos 5 plus offset 2147483647 would overflow int32_t. The target is then
        // clamped: with length 10, origin 2 and offset 4 give 14, which becomes 10.
        int64_t target = origin == 0 ? offset : origin == 1 ? int64_t{pos} + offset
                                                            : int64_t{length} + offset;
        if (!ok) target = pos;
        if (target < 0) target = 0;
        if (target > length) target = length;
        Check(image.GetPos() == target);
        pos = image.GetPos();
        break;
      }
      case 5:
        Check(image.Rewind() && image.GetPos() == 0);
        pos = 0;
        break;
      case 6: {  // the writing side always fails
        // 123 is a marker showing that a failed Write leaves the count untouched.
        int32_t written = 123;
        Check(!image.Write("ab", 2, &written) && written == 123);
        Check(!image.WriteLine("ab") && !image.WriteString(VString("ab")));
        break;
      }
      case 7:
        Check(image.GetFileLength() == length);
        break;
      default:
        image.Close();
        Check(image.GetPos() == 0 && image.GetFileLength() == 0);
        return 0;
    }
    Check(image.GetPos() == pos && pos >= 0 && pos <= length);
  }
  // Inputs that end here skip Close, leaving the cleanup to the image's destructor.
  return 0;
}
