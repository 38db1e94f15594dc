// Reading the whole of a program's input into memory: standard input, or a
// file named on the command line.
#ifndef TOLLGROVE_PROGRAM_READ_INPUT_H_
#define TOLLGROVE_PROGRAM_READ_INPUT_H_

#include <cstdio>
#include <string>

// Appends what is left of `stream` to *bytes: in one read when the stream can
// tell its length (a file), else in pieces joined once at the end (a pipe).
// True with *error set to 0, or false with *error set to the errno value of
// a failed read (ENOMEM when memory for the bytes ran short); *bytes then
// holds at most what was read.
bool ReadWholeStream(std::FILE* stream, std::string* bytes, int* error);

// ReadWholeStream without asking the stream its length: in pieces of growing
// size, joined once at the end, so that the bytes are not moved as they come
// (as a string grown by doubling would move them).
bool ReadStreamInPieces(std::FILE* stream, std::string* bytes, int* error);

// Appends all of standard input, switched to binary first, to *bytes; as
// ReadWholeStream.
bool ReadStandardInput(std::string* bytes, int* error);

// Appends all of the input `name` names to *bytes: "-" is standard input,
// anything else a file path in UTF-8. False with *error set to what went
// wrong, as text: "is a folder", or the system's words for the error.
bool ReadInput(const std::string& name, std::string* bytes, std::string* error);

#endif  // TOLLGROVE_PROGRAM_READ_INPUT_H_
