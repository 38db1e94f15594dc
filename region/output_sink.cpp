#include "region/output_sink.h"

#include <cerrno>

void OutputSink::Write(const char* bytes, size_t n) {
  if (n == 0 || failed_) return;
  errno = 0;
  if (std::fwrite(bytes, 1, n, stream_) != n) {
    failed_ = true;
    error_ = errno != 0 ? errno : EIO;
  }
}

bool OutputSink::Flush() {
  // Room() bytes always precede pending text: Room() flushes text first.
  Write(buffer_.get(), used_);
  used_ = 0;
  Write(text_.data(), text_.size());
  text_.clear();
  return !failed_;
}

char* OutputSink::RoomSlow(size_t n) {
  Flush();
  if (capacity_ < n || capacity_ < kChunk) {
    const size_t size = n > kChunk ? n : kChunk;
    buffer_.reset(new char[size]);
    capacity_ = size;
  }
  return buffer_.get();
}

bool OutputSink::Finish() {
  Flush();
  errno = 0;
  if (!failed_ && (std::fflush(stream_) != 0 || std::ferror(stream_) != 0)) {
    failed_ = true;
    error_ = errno != 0 ? errno : EIO;
  }
  return !failed_;
}
