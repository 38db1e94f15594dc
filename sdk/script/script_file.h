// VScriptFile: the single-byte twin of VWScriptFile.
//
// Reads a whole 8-bit text file (ASCII or a multi-byte code page; bytes 0x80
// and above are ordinary characters) and hands it out as tokens with the same
// separators, comments, quoting, line handling and 2047-byte limit. No
// byte-order mark is looked for: the text starts at the first byte.
//
// Ownership: the reader owns its text buffer from a successful Open until
// Close or destruction. Not copyable. One thread at a time.
#ifndef TOLLGROVE_SDK_SCRIPT_SCRIPT_FILE_H_
#define TOLLGROVE_SDK_SCRIPT_SCRIPT_FILE_H_

#include <cstdint>

class VFile;

class VScriptFile {
 public:
  // Longest token in bytes; `token` has room for it and a terminator.
  static const int kMaxTokenLength = 2047;

  // A closed reader: no text, line 0, empty token.
  VScriptFile();
  // Calls Close.
  virtual ~VScriptFile();

  VScriptFile(const VScriptFile&) = delete;
  VScriptFile& operator=(const VScriptFile&) = delete;

  // Takes a copy of the whole content of an open file. An empty file succeeds
  // without taking text. Fails (and logs) when memory is short or the read
  // comes up short.
  bool Open(VFile* file);
  // Opens `path` through a file image and reads it as above; the image is
  // released before returning.
  bool Open(const char* path);
  // Frees the text; the reader is closed again. Harmless when closed.
  void Close();

  // Back to the first byte; line 0. The token is left as it is.
  void Rewind();
  // Reads the next token into `token`; false when none can be read, with the
  // previous token kept (positions after failure as in VWScriptFile).
  bool ReadToken(bool crossLine);
  // ReadToken, then the read position and line are put back; `token` keeps
  // what was peeked.
  bool PeekToken(bool crossLine);
  // Reads cross-line until a token equals `text` ignoring the case of A-Z.
  // Both values of `flag` compare that way.
  bool SeekToken(const char* text, bool flag);
  // Past the next line feed, or to the text end; adds 1 to line either way.
  bool SkipToNextLine();

  // True while text is held.
  bool IsOpen() const { return buffer_ != nullptr; }
  // Bytes from the text start to the read position (0 when closed).
  int GetPosition() const;

  // Fields in the order of the reader's record: token, text buffer (also
  // the text start), text end, read position, line.

  // The current token, zero-terminated, at most kMaxTokenLength bytes.
  char token[kMaxTokenLength + 1];

 private:
  uint8_t* buffer_;       // the file as read, also the text start; owned
  const uint8_t* end_;    // one past the last byte
  const uint8_t* pos_;    // next byte to examine

 public:
  // Line feeds passed since Open or Rewind.
  int32_t line;
};

#endif  // TOLLGROVE_SDK_SCRIPT_SCRIPT_FILE_H_
