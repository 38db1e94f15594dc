/*
 * Holds a whole 8-bit text in one owned buffer and reads tokens from it in place. Opening sets the
 * start, end and read position together, and closing clears them together. Each reading call
 * builds a short-lived tokenizer over the reader's own position, line and token, so all progress
 * between calls lives in the reader.
 */
#include "sdk/script/script_file.h"

#include "sdk/memory/memory.h"
#include "sdk/script/script_tokenizer.h"

namespace {

using Tokenizer = script_internal::ScriptTokenizer<char>;

static_assert(VScriptFile::kMaxTokenLength == Tokenizer::kMaxTokenLength,
              "token array sized for the shared rules");
// The tokenizer is handed the bare array without its size, so a mismatch has to stop the build
// here.
static_assert(sizeof(VScriptFile::token) == Tokenizer::kMaxTokenLength + 1,
              "token array sized for the shared rules");

const script_internal::ScriptLoadMessages kMessages = {
    "VScriptFile::Open, Empty ini file",
    "VScriptFile::Open, Not enough memory",
    "VScriptFile::Open, Failed to read file content",
};

}  // namespace

VScriptFile::VScriptFile() : buffer_(nullptr), end_(nullptr), pos_(nullptr), line(0) {
  token[0] = '\0';
}

VScriptFile::~VScriptFile() { Close(); }

bool VScriptFile::Open(VFile* file) {
  uint8_t* buffer = nullptr;
  int32_t length = 0;
  // Loading goes into locals first, so an empty or failed load leaves a text already held, and its
  // position, untouched.
  switch (script_internal::LoadScriptText(file, kMessages, &buffer, &length)) {
    case script_internal::ScriptLoad::kEmpty: return true;
    case script_internal::ScriptLoad::kFailed: return false;
    case script_internal::ScriptLoad::kLoaded: break;
  }
  // A text still held from an earlier Open would otherwise be lost.
  if (buffer_ != nullptr) MemFree(buffer_);
  buffer_ = buffer;
  end_ = buffer + length;
  pos_ = buffer;
  line = 0;
  return true;
}

bool VScriptFile::Open(const char* path) { return script_internal::OpenThroughImage(this, path); }

void VScriptFile::Close() {
  if (buffer_ != nullptr) MemFree(buffer_);
  buffer_ = nullptr;
  end_ = nullptr;
  pos_ = nullptr;
  line = 0;
}

void VScriptFile::Rewind() {
  // In a closed reader buffer_ is null, so pos_ simply stays null.
  pos_ = buffer_;
  line = 0;
}

int VScriptFile::GetPosition() const {
  return buffer_ == nullptr ? 0 : static_cast<int>(pos_ - buffer_);
}

bool VScriptFile::ReadToken(bool crossLine) {
  // The tokenizer gets the addresses of pos_ and line, which is how its progress outlives this
  // temporary object.
  return Tokenizer(&pos_, end_, &line, token).ReadToken(crossLine);
}

bool VScriptFile::PeekToken(bool crossLine) {
  return Tokenizer(&pos_, end_, &line, token).PeekToken(crossLine);
}

bool VScriptFile::SeekToken(const char* text, bool /*flag*/) {
  return Tokenizer(&pos_, end_, &line, token).SeekToken(text);
}

bool VScriptFile::SkipToNextLine() {
  Tokenizer(&pos_, end_, &line, token).SkipToNextLine();
  return true;
}
