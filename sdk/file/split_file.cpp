/*
 * Presents two files as one stream and moves the bytes through a retrying transfer loop. Read and
 * Write compare the 64-bit position with kSplitPartLimit, send the bytes to the main stream, the
 * second stream or both in turn, and advance the position by what was really moved. Both go
 * through Transfer, which takes its read, write and clock functions from process-wide hooks when
 * these are set. Open must succeed before the second part can be opened, because it settles both
 * paths and the mode. Seek places one of the two streams, so code that crosses the limit rewinds
 * the second one first.
 */
#include "sdk/file/split_file.h"

#include <cstring>

#include "sdk/base/crt.h"
#include "sdk/file/file_module.h"
#include "sdk/log/vlog.h"
#include "sdk/platform/platform.h"

namespace {

TransferHooks g_hooks{};
bool g_hooks_set = false;
// Keeps a copy of the replaced hooks so that the pointer SetTransferHooks returns stays usable
// after g_hooks is overwritten.
TransferHooks g_previous{};

size_t DoRead(void* buffer, size_t count, FILE* stream) {
  if (g_hooks_set && g_hooks.read != nullptr) return g_hooks.read(g_hooks.context, buffer, count, stream);
  return fread(buffer, 1, count, stream);
}

size_t DoWrite(const void* buffer, size_t count, FILE* stream) {
  if (g_hooks_set && g_hooks.write != nullptr) {
    return g_hooks.write(g_hooks.context, buffer, count, stream);
  }
  return fwrite(buffer, 1, count, stream);
}

uint32_t Tick() {
  if (g_hooks_set && g_hooks.tick != nullptr) return g_hooks.tick(g_hooks.context);
  return PlatGetTickCount();
}

void LogError(const char* text) {
  VLog* log = GetFileErrorLog();
  if (log != nullptr) LogPrintf(log, "%s", text);
}

void LogTransferError(const char* kind, const char* tried, uint32_t count, uint32_t done,
                      uint32_t piece) {
  VLog* log = GetFileErrorLog();
  if (log == nullptr) return;
  LogPrintf(log, "%s ERROR: SIZE:%d, OFFSET:%d, %s:%d\n\n", kind, static_cast<int>(count),
            static_cast<int>(done), tried, static_cast<int>(piece));
}

// The common loop of both checked transfers. is_write selects the direction.
uint32_t Transfer(void* buffer, const void* source, uint32_t count, FILE* stream,
                  bool is_write) {
  if (stream == nullptr || (is_write ? source == nullptr : buffer == nullptr)) return 0;
  // The start offset is the base for every seek back after a failed piece, so a stream that cannot
  // report its position is refused before a byte moves.
  int64_t start = PlatTellFile(stream);
  if (start < 0) {
    LogError("ftell ERROR, check whether devices support file seeking!!\n\n");
    return 0;
  }
  uint32_t piece = kTransferPieceSize;
  uint32_t last_success = Tick();
  uint32_t done = 0;
  while (done < count) {
    // The last piece shrinks to what is left: with 9000 bytes asked, 8192 done and a piece of
    // 4096, want is 808.
    uint32_t want = count - done < piece ? count - done : piece;
    size_t moved = is_write
                       ? DoWrite(static_cast<const uint8_t*>(source) + done, want, stream)
                       : DoRead(static_cast<uint8_t*>(buffer) + done, want, stream);
    // Only a complete piece counts. The bytes of a short one are left out of done and transferred
    // again after the seek below.
    if (moved == want) {
      done += want;
      last_success = Tick();
      continue;
    }
    // Unsigned difference so the tick count may wrap.
    if (Tick() - last_success > kTransferTimeoutMs) {
      LogTransferError(is_write ? "Write" : "Read", is_write ? "TRY_WRITE" : "TRY_READ", count,
                       done, piece);
      break;
    }
    // The size stops at 1 and is not raised again after a success, so one transfer keeps its
    // reduced piece to the end.
    if (piece >= 2) piece /= 2;
    // Clears the end-of-file and error flags so that the next attempt really tries the stream; the
    // seek then undoes whatever the short piece moved.
    clearerr(stream);
    if (!PlatSeekFile(stream, start + done, SEEK_SET)) {
      LogError("fseek ERROR, check whether devices support file seeking!!\n\n");
      break;
    }
  }
  return done;
}

}  // namespace

uint32_t ReadWithRetry(void* buffer, uint32_t count, FILE* stream) {
  return Transfer(buffer, nullptr, count, stream, false);
}

uint32_t WriteWithRetry(const void* buffer, uint32_t count, FILE* stream) {
  return Transfer(nullptr, buffer, count, stream, true);
}

const TransferHooks* SetTransferHooks(const TransferHooks* hooks) {
  const TransferHooks* result = nullptr;
  if (g_hooks_set) {
    // Must happen before g_hooks is overwritten below, since the caller gets the old values
    // through this copy.
    g_previous = g_hooks;
    result = &g_previous;
  }
  if (hooks != nullptr) {
    g_hooks = *hooks;
    g_hooks_set = true;
  } else {
    g_hooks = TransferHooks{};
    g_hooks_set = false;
  }
  return result;
}

ScopedTransferLimit::ScopedTransferLimit(uint64_t write_budget) : budget_(write_budget) {
  TransferHooks mine{};
  mine.write = &ScopedTransferLimit::Write;
  mine.tick = &ScopedTransferLimit::Tick;
  mine.context = this;
  const TransferHooks* before = SetTransferHooks(&mine);
  if (before != nullptr) {
    // Copied by value at once, because the second SetTransferHooks call below overwrites the
    // storage that before points to.
    previous_ = *before;
    had_previous_ = true;
    // Reads keep going through whatever hook was there before.
    mine.read = before->read;
    SetTransferHooks(&mine);
  }
}

ScopedTransferLimit::~ScopedTransferLimit() {
  SetTransferHooks(had_previous_ ? &previous_ : nullptr);
}

// Passes on at most the remaining budget and reports the short count, which Transfer sees as a
// failed piece. With a budget of 300 and 200 written, a request for 800 writes 100, returns 100
// and sets refused_.
size_t ScopedTransferLimit::Write(void* context, const void* buffer, size_t count, FILE* stream) {
  auto* self = static_cast<ScopedTransferLimit*>(context);
  // Cannot wrap below zero, because allowed is capped at left and written_ therefore stays at or
  // below budget_.
  uint64_t left = self->budget_ - self->written_;
  size_t allowed = count <= left ? count : static_cast<size_t>(left);
  size_t moved = allowed > 0 ? fwrite(buffer, 1, allowed, stream) : 0;
  self->written_ += moved;
  if (moved < count) self->refused_ = true;
  return moved;
}

// Transfer compares two queries, so a jump of 120001 ms between them exceeds its limit of 120000
// and ends it at the first refusal. Later transfers see the same jump between their own queries.
uint32_t ScopedTransferLimit::Tick(void* context) {
  auto* self = static_cast<ScopedTransferLimit*>(context);
  // Once a write was refused every query lies past the time-out.
  if (self->refused_) self->clock_ += kTransferTimeoutMs + 1;
  return self->clock_;
}

VSplitFile::VSplitFile()
    : main_stream_(nullptr), second_stream_(nullptr), main_size_(0), second_size_(0),
      position_(0) {
  main_path_[0] = '\0';
  second_path_[0] = '\0';
  mode_[0] = '\0';
}

VSplitFile::~VSplitFile() { Close(); }

// The old file is closed first, even when the arguments are then refused. The path and mode
// members change only after the main part is open, so a failed call leaves the earlier strings in
// place.
bool VSplitFile::Open(const char* path, const char* mode) {
  Close();
  if (path == nullptr || mode == nullptr) return false;
  // The ".pkx" name is settled before anything is opened so that a name that
  // does not fit can never leave the second part under the main part's name.
  char main_path[260];
  size_t length = strlen(path);
  // A path of 259 characters is the longest that fits with its terminating zero.
  if (length >= sizeof(main_path)) return false;
  memcpy(main_path, path, length + 1);
  char second_path[260];
  memcpy(second_path, main_path, length + 1);
  if (!ReplaceExtension(second_path, static_cast<int>(sizeof(second_path)), ".pkx")) return false;

  FILE* stream = PlatOpenFile(main_path, mode);
  if (stream == nullptr) return false;
  main_stream_ = stream;
  PlatSeekFile(main_stream_, 0, SEEK_END);
  main_size_ = PlatTellFile(main_stream_);
  if (main_size_ < 0) main_size_ = 0;
  PlatSeekFile(main_stream_, 0, SEEK_SET);
  position_ = 0;
  memcpy(main_path_, main_path, length + 1);
  memcpy(second_path_, second_path, strlen(second_path) + 1);
  size_t mode_length = strlen(mode);
  // Longer modes are cut to 31 characters; OpenSecondPart reuses this copy for the second file.
  if (mode_length > sizeof(mode_) - 1) mode_length = sizeof(mode_) - 1;
  memcpy(mode_, mode, mode_length);
  mode_[mode_length] = '\0';
  return true;
}

bool VSplitFile::OpenSecondPart(uint32_t recorded_size) {
  if (recorded_size < kSplitPartLimit) return true;
  if (second_stream_ != nullptr) return true;
  FILE* stream = PlatOpenFile(second_path_, mode_);
  if (stream == nullptr) {
    // "r+b" needs an existing file, so a missing second part is created here. The FileExists check
    // matters because "wb+" would empty a file that exists but could not be opened.
    if (vcrt::_stricmp(mode_, "r+b") != 0 || FileExists(second_path_)) return false;
    stream = PlatOpenFile(second_path_, "wb+");
    if (stream == nullptr) return false;
  }
  second_stream_ = stream;
  PlatSeekFile(second_stream_, 0, SEEK_END);
  second_size_ = PlatTellFile(second_stream_);
  if (second_size_ < 0) second_size_ = 0;
  PlatSeekFile(second_stream_, 0, SEEK_SET);
  return true;
}

bool VSplitFile::Close() {
  if (second_stream_ != nullptr) fclose(second_stream_);
  if (main_stream_ != nullptr) fclose(main_stream_);
  second_stream_ = nullptr;
  main_stream_ = nullptr;
  main_size_ = 0;
  second_size_ = 0;
  position_ = 0;
  return true;
}

void VSplitFile::RewindSecond() {
  if (second_stream_ != nullptr) PlatSeekFile(second_stream_, 0, SEEK_SET);
}

uint32_t VSplitFile::Read(void* buffer, uint32_t element_size, uint32_t count) {
  uint32_t total = element_size * count;
  if (position_ + total <= kSplitPartLimit) {
    uint32_t got = ReadWithRetry(buffer, total, main_stream_);
    position_ += got;
    // The next read starts at the second part's first byte, while its stream may still stand where
    // an earlier access left it.
    if (position_ == kSplitPartLimit) RewindSecond();
    return got;
  }
  if (position_ < kSplitPartLimit) {
    // At limit - 10 a read of 16 takes 10 bytes from the main part and 6 from the second.
    uint32_t first = static_cast<uint32_t>(kSplitPartLimit - position_);
    uint32_t got = ReadWithRetry(buffer, first, main_stream_);
    // Stops after a short first half, since going on would put bytes of the second part behind a
    // gap in the buffer.
    if (got < first || second_stream_ == nullptr) {
      position_ += got;
      return got;
    }
    RewindSecond();
    uint32_t rest = ReadWithRetry(static_cast<uint8_t*>(buffer) + first, total - first,
                                  second_stream_);
    position_ += got + rest;
    return got + rest;
  }
  uint32_t got = ReadWithRetry(buffer, total, second_stream_);
  position_ += got;
  return got;
}

uint32_t VSplitFile::Write(const void* buffer, uint32_t element_size, uint32_t count) {
  uint32_t total = element_size * count;
  if (position_ + total <= kSplitPartLimit) {
    uint32_t put = WriteWithRetry(buffer, total, main_stream_);
    position_ += put;
    if (position_ > main_size_) main_size_ = position_;
    if (position_ == kSplitPartLimit) RewindSecond();
    return put;
  }
  if (position_ < kSplitPartLimit) {
    uint32_t first = static_cast<uint32_t>(kSplitPartLimit - position_);
    uint32_t put = WriteWithRetry(buffer, first, main_stream_);
    position_ += put;
    if (position_ > main_size_) main_size_ = position_;
    if (put < first) {
      // Transfer may give up after a short piece without seeking back, so the stream is put where
      // position_ says.
      PlatSeekFile(main_stream_, position_, SEEK_SET);
      return put;
    }
    main_size_ = kSplitPartLimit;
    // Passing the limit itself gets past OpenSecondPart's size check, which returns early only
    // below it.
    if (second_stream_ == nullptr) OpenSecondPart(static_cast<uint32_t>(kSplitPartLimit));
    if (second_stream_ == nullptr) return put;
    RewindSecond();
    uint32_t rest = WriteWithRetry(static_cast<const uint8_t*>(buffer) + first, total - first,
                                   second_stream_);
    position_ += rest;
    // Overwriting inside the second part leaves its size alone; the size grows only when the
    // position passes the known end.
    if (position_ > main_size_ + second_size_) second_size_ = position_ - main_size_;
    return put + rest;
  }
  if (second_stream_ == nullptr) {
    OpenSecondPart(static_cast<uint32_t>(kSplitPartLimit));
    if (second_stream_ == nullptr) return 0;
    RewindSecond();
  }
  uint32_t put = WriteWithRetry(buffer, total, second_stream_);
  position_ += put;
  if (position_ - main_size_ > second_size_) second_size_ = position_ - main_size_;
  return put;
}

void VSplitFile::Seek(int64_t offset, int origin) {
  if (main_stream_ == nullptr) return;
  if (second_stream_ != nullptr) {
    int64_t end = main_size_ + second_size_;
    int64_t target;
    switch (origin) {
      case SEEK_SET: target = offset; break;
      case SEEK_CUR: target = position_ + offset; break;
      case SEEK_END: target = end + offset; break;
      default: target = position_; break;
    }
    if (target < 0) target = 0;
    if (target > end) target = end;
    // The split is taken at main_size_, whereas Read and Write split at kSplitPartLimit. The two
    // agree while the main part is full, which is the state a second part relies on.
    if (target >= main_size_) {
      PlatSeekFile(second_stream_, target - main_size_, SEEK_SET);
    } else {
      PlatSeekFile(main_stream_, target, SEEK_SET);
    }
    position_ = target;
    return;
  }
  // A single part behaves like the runtime library's 32-bit fseek / ftell.
  PlatSeekFile(main_stream_, static_cast<int32_t>(static_cast<uint32_t>(offset)), origin);
  position_ = static_cast<int32_t>(static_cast<uint32_t>(PlatTellFile(main_stream_)));
}

bool VSplitFile::Flush() {
  if (main_stream_ == nullptr) return false;
  bool ok = PlatFlushFile(main_stream_, true);
  // The second part is flushed even after the main part failed, so one failure does not keep the
  // other's bytes back.
  if (second_stream_ != nullptr && !PlatFlushFile(second_stream_, true)) ok = false;
  return ok;
}

bool VSplitFile::SetSize(uint32_t size) {
  if (main_stream_ == nullptr) return false;
  if (second_stream_ == nullptr) {
    bool ok = PlatSetFileSize(main_stream_, size);
    main_size_ = size;
    return ok;
  }
  if (size > kSplitPartLimit) {
    bool ok = PlatSetFileSize(second_stream_, size - kSplitPartLimit);
    second_size_ = size - kSplitPartLimit;
    return ok;
  }
  bool ok = PlatSetFileSize(main_stream_, size);
  main_size_ = size;
  // A second part whose bytes may still matter (the main part could not be
  // cut) is kept.
  if (!ok) return false;
  // The stream is closed before its file is removed, and the pointer is cleared so that Close does
  // not close it twice.
  fclose(second_stream_);
  second_stream_ = nullptr;
  PlatRemoveFile(second_path_);
  second_size_ = 0;
  return true;
}
