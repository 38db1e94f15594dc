// VSplitFile: one logical byte stream with 64-bit positions kept in two files.
// The first 0x7FFFFF00 bytes live in the package file itself (the main part),
// everything beyond in a file next to it with the extension ".pkx" (the second
// part), so no single file ever needs offsets past what 32 bits can address.
//
// ReadWithRetry / WriteWithRetry: the checked transfers every access to either
// part goes through. They move at most 1 MiB per call, retry a failed piece at
// once with half the size, and give up after 120 s without a successful piece.
//
// Testing: the transfers and the clock they use can be replaced process-wide
// with SetTransferHooks (or the ScopedTransferLimit helper below), so a test can
// make a device refuse writes after N bytes and let the 120 s time-out pass at
// once. Hooks are meant for tests; install them while no other thread transfers.
#ifndef TOLLGROVE_SDK_FILE_SPLIT_FILE_H_
#define TOLLGROVE_SDK_FILE_SPLIT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Largest size of the main part: 256 bytes less than 2 GiB.
constexpr int64_t kSplitPartLimit = 0x7FFFFF00;
// Largest piece a checked transfer hands to the runtime library at once.
constexpr uint32_t kTransferPieceSize = 1048576;
// Milliseconds without a successful piece after which a transfer gives up.
constexpr uint32_t kTransferTimeoutMs = 120000;

// Reads count bytes from stream at its position; returns the bytes read.
// Writes "ftell ERROR, ..." / "Read ERROR: ..." / "fseek ERROR, ..." to the file
// module's error log on failure. Null stream or buffer: 0.
uint32_t ReadWithRetry(void* buffer, uint32_t count, FILE* stream);
// Writes count bytes to stream at its position; returns the bytes written.
uint32_t WriteWithRetry(const void* buffer, uint32_t count, FILE* stream);

// Replaceable pieces of the checked transfers. A null member keeps the default
// (fread, fwrite, PlatGetTickCount). context is passed to every hook.
struct TransferHooks {
  size_t (*read)(void* context, void* buffer, size_t count, FILE* stream);
  size_t (*write)(void* context, const void* buffer, size_t count, FILE* stream);
  uint32_t (*tick)(void* context);
  void* context;
};

// Installs hooks (copied) for all later transfers; null restores the defaults.
// Returns the hooks in force before (null when those were the defaults); the
// pointer stays valid until the next call. Not thread-safe: tests only.
const TransferHooks* SetTransferHooks(const TransferHooks* hooks);

// Test helper: while alive, writes stop for good after `write_budget` more bytes
// (a piece that would cross the budget writes only the bytes left, like a full
// disk), and the clock the transfers see jumps by more than the time-out on each
// query once a write has been refused, so the failing transfer returns at once
// with its short count instead of retrying for 120 s. Reads pass through.
// Restores the previous hooks on destruction. Not copyable; one at a time.
//
//   { ScopedTransferLimit limit(1000);  // the 1001st byte is refused
//     package.Close(); }                // a save that "crashes" mid-way
class ScopedTransferLimit {
 public:
  explicit ScopedTransferLimit(uint64_t write_budget);
  ~ScopedTransferLimit();
  ScopedTransferLimit(const ScopedTransferLimit&) = delete;
  ScopedTransferLimit& operator=(const ScopedTransferLimit&) = delete;

  // Bytes actually written through the hook so far.
  uint64_t written() const { return written_; }
  // Whether some write was refused.
  bool refused() const { return refused_; }

 private:
  static size_t Write(void* context, const void* buffer, size_t count, FILE* stream);
  static uint32_t Tick(void* context);

  uint64_t budget_;
  uint64_t written_ = 0;
  bool refused_ = false;
  uint32_t clock_ = 0;
  TransferHooks previous_{};
  bool had_previous_ = false;
};

// The split stream. Owned by one package, which serialises all access to it.
// Not copyable. The destructor closes both parts.
class VSplitFile {
 public:
  VSplitFile();
  ~VSplitFile();
  VSplitFile(const VSplitFile&) = delete;
  VSplitFile& operator=(const VSplitFile&) = delete;

  // Closes whatever is open and opens path with a runtime mode ("wb", "r+b",
  // "rb") as the main part. The second part is not opened here. False when the
  // main part cannot be opened or the ".pkx" name would not fit in 259 bytes.
  bool Open(const char* path, const char* mode);
  // Opens (or with "r+b", creates when missing) the second part when the
  // recorded package size reaches the part limit; true and nothing done below it.
  bool OpenSecondPart(uint32_t recorded_size);
  // Closes both parts and resets sizes and position. Always true.
  bool Close();

  // Reads element_size * count bytes at the position, across the part limit
  // when needed; returns the bytes read and advances the position by them.
  uint32_t Read(void* buffer, uint32_t element_size, uint32_t count);
  // Writes element_size * count bytes at the position, opening or creating the
  // second part when the write crosses the limit; returns the bytes written.
  uint32_t Write(const void* buffer, uint32_t element_size, uint32_t count);
  // Hands both parts' buffered bytes to the system and waits until they are
  // on the device. False when a write of either part failed since it was
  // opened: only after a true here has a write really reached the file.
  bool Flush();
  // Moves the position (origin 0 start, 1 current, 2 end).
  void Seek(int64_t offset, int origin);
  // Low 32 bits of the logical position.
  uint32_t GetPos() const { return static_cast<uint32_t>(position_); }
  // Cuts or extends the stream to size; at or below the limit the second part
  // is closed and deleted. The position is left alone. False when the size of
  // a part could not be changed.
  bool SetSize(uint32_t size);

  // Inspection (packages use these to check offsets against the real size).
  int64_t position() const { return position_; }
  int64_t main_size() const { return main_size_; }
  int64_t second_size() const { return second_size_; }
  // Bytes in both parts together.
  int64_t total_size() const { return main_size_ + second_size_; }
  bool is_open() const { return main_stream_ != nullptr; }
  bool has_second_part() const { return second_stream_ != nullptr; }
  const char* main_path() const { return main_path_; }
  const char* second_path() const { return second_path_; }

 private:
  // Moves the second part's stream to offset 0 (after the main part filled up).
  void RewindSecond();

  char main_path_[260];
  char second_path_[260];
  char mode_[32];
  FILE* main_stream_;
  FILE* second_stream_;
  int64_t main_size_;
  int64_t second_size_;
  int64_t position_;
};

#endif  // TOLLGROVE_SDK_FILE_SPLIT_FILE_H_
