/*
 * Moves files from disk into a package through a window of limited size. Workers claim file
 * indexes in order, load and optionally compress each file into its own slot, then mark it done.
 * The calling thread takes the slots in input order, stores each one and empties it, which makes
 * room for further claims. Only the calling thread touches the package; one mutex covers what the
 * threads share.
 */
#include "tools/vpack/pack_writer.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_format.h"
#include "sdk/platform/platform.h"
#include "tools/vpack/vpack_support.h"

namespace vpack {

namespace {

// Bytes in flight beyond the largest file's own share.
constexpr uint64_t kWindowBytes = 64ull << 20;

// One file on its way from the disk to the package.
struct Slot {
  bool done = false;
  bool ok = false;
  std::vector<uint8_t> data;    // the content
  std::vector<uint8_t> packed;  // compressed form, when it is shorter
  // Length of the block handed to the package; equal to the content's size when the file goes in
  // uncompressed, which is how Store tells the two apart.
  uint32_t stored = 0;
  uint32_t crc = 0;
  std::string why;
};

// Good for one Run: next_ and stop_ are never reset. A slot belongs to the thread preparing it
// until done is set under mutex_, then to the writing thread.
class Pipeline {
 public:
  Pipeline(const std::vector<InputFile>& files, const WriteSettings& settings)
      : files_(files), settings_(settings), slots_(files.size()) {
    uint64_t largest = 0;
    for (const InputFile& f : files) largest = std::max(largest, Cost(f));
    // At least the largest single cost, so any file fits once the window is empty. With
    // compression, 10 MiB files cost 20 MiB and a byte each: three fit in 64 MiB and the fourth
    // waits.
    budget_ = std::max(largest, kWindowBytes);
  }

  bool Run(VFilePackage* package) {
    const int workers = std::max(1, std::min<int>(settings_.jobs, static_cast<int>(files_.size())));
    std::vector<std::thread> threads;
    // A thread that cannot be started (memory or a process limit) means
    // fewer workers; with none, this thread prepares each file itself.
    try {
      threads.reserve(static_cast<size_t>(workers));  // no growth while workers run
      for (int i = 0; i < workers && !files_.empty(); ++i) threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    // Also true for an empty file list, where the loop below does nothing and Run returns true.
    const bool inline_work = threads.empty();
    bool ok = true;
    Progress progress(settings_.replace ? "replacing" : "packing", files_.size());
    for (size_t i = 0; i < files_.size() && ok; ++i) {
      Slot& slot = slots_[i];
      if (inline_work) {
        in_flight_ += Cost(files_[i]);
        PrepareGuarded(files_[i], &slot);
        slot.done = true;
      }
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return slot.done; });
      }
      // Looked at once per file, after the wait, so an interrupt takes effect between two stores
      // and not in the middle of one.
      if (InterruptSignal() != 0) {
        progress.Done();
        Complain("interrupted", "nothing saved");
        ok = false;
        break;
      }
      ok = Store(package, files_[i], &slot, &progress);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        in_flight_ -= Cost(files_[i]);
        // Frees the buffers before room_ is notified, so the bytes taken off in_flight_ are really
        // gone when a worker claims more.
        slot = Slot();
        slot.done = true;
      }
      room_.notify_all();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    // Workers use this object's members, so they must end before Run returns; one in the middle of
    // a file finishes it first.
    for (std::thread& t : threads) t.join();
    return ok;
  }

 private:
  // Compression holds the content and an output buffer of equal size, hence twice the size. The
  // extra 1 gives empty files a cost too, so in_flight_ is 0 only when no file is held.
  uint64_t Cost(const InputFile& f) const { return f.size * (settings_.compress ? 2 : 1) + 1; }

  void Work() {
    for (;;) {
      size_t index;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Claims go in input order, so the file the writing thread waits for is claimed before any
        // later one can take up the room.
        room_.wait(lock, [&] {
          return stop_ || next_ >= files_.size() || in_flight_ == 0 ||
                 in_flight_ + Cost(files_[next_]) <= budget_;
        });
        if (stop_ || next_ >= files_.size()) return;
        index = next_++;
        in_flight_ += Cost(files_[index]);
      }
      // Runs without the lock, so files are prepared side by side; slots_ never changes length,
      // which keeps the pointer valid.
      PrepareGuarded(files_[index], &slots_[index]);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[index].done = true;
      }
      ready_.notify_all();
    }
  }

  // Prepare, with memory running short reported on the slot: an exception
  // must not leave a worker thread.
  void PrepareGuarded(const InputFile& file, Slot* slot) {
    try {
      Prepare(file, slot);
    } catch (const std::bad_alloc&) {
      std::vector<uint8_t>().swap(slot->data);
      std::vector<uint8_t>().swap(slot->packed);
      slot->ok = false;
      slot->why = "out of memory";
    }
  }

  // Reads, checks and compresses one file (on a worker).
  void Prepare(const InputFile& file, Slot* slot) {
    // On failure ok stays false, yet the slot is still marked done, so Run reports the error when
    // that file's turn comes.
    if (!ReadDiskFile(file.path, file.size, &slot->data, &slot->why)) return;
    const uint32_t size = static_cast<uint32_t>(slot->data.size());
    slot->stored = size;
    if (settings_.crc) slot->crc = ContentCrc(slot->data.data(), slot->data.size());
    if (settings_.compress && size > 0) {
      // The package's own rule for its compressed append.
      slot->packed.resize(size);
      const uint32_t packed = CompressIfShorter(slot->data.data(), size, slot->packed.data());
      if (packed < size) {
        slot->stored = packed;
        slot->packed.resize(packed);
      } else {
        // An empty packed buffer tells Store to use data instead.
        slot->packed = std::vector<uint8_t>();
      }
    }
    slot->ok = true;
  }

  // Appends one prepared file (on the writing thread).
  bool Store(VFilePackage* package, const InputFile& file, Slot* slot, Progress* progress) {
    progress->Step();
    if (!slot->ok) progress->Done();
    if (!slot->ok) return Fail("cannot read " + Utf8Of(file.path), slot->why) == 0;
    // Gives an empty file a real address to pass, since data() of an empty vector may be null.
    uint8_t empty = 0;
    std::vector<uint8_t>& block = slot->packed.empty() ? slot->data : slot->packed;
    uint8_t* bytes = block.empty() ? &empty : block.data();
    const uint32_t size = static_cast<uint32_t>(slot->data.size());
    ClearSdkMessages();
    const bool stored =
        settings_.replace
            ? package->ReplaceFileCompressed(file.name, bytes, size, slot->stored)
            : package->AppendFileCompressed(file.name, bytes, size, slot->stored);
    if (!stored) {
      progress->Done();
      return Fail("cannot store " + file.shown) == 0;
    }
    // A replaced entry keeps its old reserved word unless it is set again.
    if ((settings_.crc || settings_.replace) &&
        !package->SetFileReserved(file.name, settings_.crc ? slot->crc : 0)) {
      return Fail("cannot store " + file.shown) == 0;
    }
    if (settings_.verbose) {
      // Share saved, cut to a whole number: 200 bytes stored as 50 give 75. An empty file gives 0
      // and avoids the division.
      const int percent = size > 0 ? static_cast<int>(100 - (100.0 * slot->stored) / size) : 0;
      std::printf("%s %s (%s %d%%)\n", settings_.replace ? "replaced" : "added",
                  file.shown.c_str(), slot->stored < size ? "deflated" : "stored", percent);
    }
    return true;
  }

  const std::vector<InputFile>& files_;
  const WriteSettings& settings_;
  std::vector<Slot> slots_;
  uint64_t budget_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;  // a slot is done
  std::condition_variable room_;   // the window has room, or stop
  size_t next_ = 0;
  uint64_t in_flight_ = 0;
  bool stop_ = false;
};

}  // namespace

// zlib takes the length as a uInt, so a long block is fed in steps of at most 1 GiB, each
// continuing the last value; 3 GiB takes three. An empty block gives 0.
uint32_t ContentCrc(const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

bool WriteFiles(VFilePackage* package, const std::vector<InputFile>& files,
                const WriteSettings& settings) {
  Pipeline pipeline(files, settings);
  return pipeline.Run(package);
}

}  // namespace vpack
