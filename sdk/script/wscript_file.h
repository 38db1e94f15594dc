// VWScriptFile: a token reader over a whole UTF-16 little-endian text file.
//
// The file is read into one buffer on Open and handed out as tokens: words
// separated by blanks, control characters, commas and semicolons; "//" and
// "/* */" comments skipped; "..." and (...) kept whole. Reads are either
// cross-line (may skip line feeds) or same-line (fail at the end of the line
// and stay on its line feed). A failed read leaves `token` holding the text of
// the last successful read, so ReadInt/ReadFloat then repeat that value.
//
// Ownership: the reader owns its text buffer from a successful Open until
// Close or destruction. Not copyable. One thread at a time.
#ifndef TOLLGROVE_SDK_SCRIPT_WSCRIPT_FILE_H_
#define TOLLGROVE_SDK_SCRIPT_WSCRIPT_FILE_H_

#include <cstdint>

class VFile;

class VWScriptFile {
 public:
  // Longest token in code units; `token` has room for it and a terminator.
  static const int kMaxTokenLength = 2047;

  // A closed reader: no text, line 0, empty token.
  VWScriptFile();
  // Calls Close.
  virtual ~VWScriptFile();

  VWScriptFile(const VWScriptFile&) = delete;
  VWScriptFile& operator=(const VWScriptFile&) = delete;

  // Takes a copy of the whole content of an open file. An empty file succeeds
  // without taking text. Fails (and logs) when memory is short, the read comes
  // up short, or the text lacks the little-endian byte-order mark.
  bool Open(VFile* file);
  // Opens `path` (narrow, process code page) through a file image and reads it
  // as above; the image is released before returning. A file read from disk
  // is taken over from the image instead of copied.
  bool Open(const char* path);
  // Frees the text; the reader is closed again. Harmless when closed.
  void Close();

  // Back to the first character after the byte-order mark (after
  // DiscardTextBehind: to the first character still held); line 0. The token
  // is left as it is.
  void Rewind();
  // Reads the next token into `token`. False when no token can be read; the
  // read position is then on the line feed (same-line), at the text end,
  // after a block comment that crossed a line, or on the character that did
  // not fit in an over-long token.
  bool ReadToken(bool crossLine);
  // ReadToken, then the read position and line are put back; `token` keeps
  // what was peeked.
  bool PeekToken(bool crossLine);
  // Reads cross-line until a token equals `text` ignoring the case of A-Z.
  // Both values of `flag` compare that way.
  bool SeekToken(const char16_t* text, bool flag);
  // Past the next line feed, or to the text end; adds 1 to line either way.
  bool SkipToNextLine();
  // ReadToken (result ignored), then `token` as a decimal integer: optional
  // blanks and sign, digits up to the first non-digit; 0 without digits.
  // Values beyond 32 bits saturate at INT_MIN / INT_MAX.
  int ReadInt(bool crossLine);
  // ReadToken (result ignored), then `token` scanned like "%f" in the C
  // locale whatever the process locale; 0.0 when it does not start a number.
  float ReadFloat(bool crossLine);

  // For a reader that goes through its text once: gives the memory of the
  // text well behind the read position (whole 2 MiB stretches) back to the
  // system, so a large file does not stay in memory beside what was made of
  // it. That text is gone; Rewind then goes back only to what is still held.
  void DiscardTextBehind();

  // True while text is held.
  bool IsOpen() const { return buffer_ != nullptr; }
  // Code units from the text start to the read position (0 when closed).
  int GetPosition() const;
  // Whole code units between the read position and the text end.
  int GetRemainingLength() const;
  // True when the read position is at the text end (or no text is held):
  // every read from here fails.
  bool AtTextEnd() const;
  // Moves the read position to `position` code units from the text start,
  // as GetPosition counts them, kept within the text still held; `line` and
  // `token` are left as they are.
  void SetPosition(int position);

  // Fields in the order of the reader's record: token, text buffer, text
  // start, text end, read position, line.

  // The current token, zero-terminated, at most kMaxTokenLength units.
  char16_t token[kMaxTokenLength + 1];

 private:
  // One past the last whole code unit of the text.
  const char16_t* UnitEnd() const;
  // Keeps `buffer` (length bytes, from MemAlloc) as the text when it starts
  // with the byte-order mark; else frees it, logs and fails.
  bool Adopt(uint8_t* buffer, int32_t length);

  uint8_t* buffer_;            // the file as read, mark included; owned
  const char16_t* start_;      // first unit after the byte-order mark
  const uint8_t* end_;         // one past the last byte of the file
  const char16_t* pos_;        // next unit to examine

 public:
  // Line feeds passed since Open or Rewind.
  int32_t line;

 private:
  const char16_t* kept_;       // first unit still held: start_ unless discarded
};

#endif  // TOLLGROVE_SDK_SCRIPT_WSCRIPT_FILE_H_
