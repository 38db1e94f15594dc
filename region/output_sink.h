// OutputSink: buffered writing of a format to a stream, in large pieces as
// it goes, so that no output is ever held whole in memory.
#ifndef TOLLGROVE_REGION_OUTPUT_SINK_H_
#define TOLLGROVE_REGION_OUTPUT_SINK_H_

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

// Buffered writing to a stream that remembers the first failure. Writers
// either append to text() and call MaybeFlush now and then, or write bytes
// straight into Room() (the fast form: no string growth per piece). Either
// way the bytes reach the stream in the order given. The stream stays the
// caller's. Not copyable.
class OutputSink {
 public:
  explicit OutputSink(FILE* stream) : stream_(stream) {}
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  // The pending text; writers append to it and call Flush now and then.
  std::string& text() { return text_; }
  // Writes the pending text once it is large.
  void MaybeFlush() {
    if (text_.size() >= kChunk) Flush();
  }
  // Where to write at most `n` more bytes; Advance(end) then keeps those up
  // to `end`. Pending text() goes out first. Full pieces are written as they
  // fill, so the buffer stays about kChunk bytes.
  char* Room(size_t n) {
    if (text_.empty() && capacity_ - used_ >= n) return buffer_.get() + used_;
    return RoomSlow(n);
  }
  void Advance(char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }
  // Writes the pending text; false (and error() set) when the stream refused.
  bool Flush();
  // Flushes the stream too; false when any write failed.
  bool Finish();
  // errno of the first failed write, or 0.
  int error() const { return error_; }
  bool failed() const { return failed_; }

 private:
  static const size_t kChunk = 1 << 20;
  char* RoomSlow(size_t n);
  void Write(const char* bytes, size_t n);

  FILE* stream_;
  std::string text_;
  std::unique_ptr<char[]> buffer_;  // the bytes given through Room()
  size_t used_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

#endif  // TOLLGROVE_REGION_OUTPUT_SINK_H_
