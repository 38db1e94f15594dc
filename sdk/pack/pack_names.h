// Names of files inside packages: normalisation, file ids (CRC-32 of the
// case-folded name) and the folder stripping both package classes share.
#ifndef TOLLGROVE_SDK_PACK_PACK_NAMES_H_
#define TOLLGROVE_SDK_PACK_PACK_NAMES_H_

#include <cstddef>
#include <cstdint>

// Normalises a writable NUL-terminated name in place: '/' becomes '\', runs
// of '\' collapse to one, a leading ".\" goes (only when the name had more
// than two characters), trailing spaces go. No case change. Always true.
bool NormalizeFileName(char* name);

// The package manager's form of a path, the one its folders are matched
// against: at most 259 bytes of path copied into name (260 bytes), A-Z folded
// to a-z, then normalised as NormalizeFileName does. Longer paths are cut:
// the folder prefix is what is matched, and no folder is anywhere near that
// long.
void PrepareManagerName(const char* path, char* name);
// CRC-32 (reflected 0xEDB88320, preset and result complemented) of the name's
// bytes with A-Z folded to a-z. "abc" gives 0x352441C2; "" gives 0, which
// callers treat as no id.
uint32_t MakeFileId(const char* name);

// The same CRC-32 without case folding, of a NUL-terminated text...
uint32_t MakeCrc32(const char* text);
// ...or of size bytes.
uint32_t MakeCrc32(const void* data, size_t size);

// When text begins with prefix (exactly), copies the rest into dest and
// returns true; otherwise dest becomes "" and the result is false. An empty
// prefix copies the whole text. dest holds dest_size bytes; a longer rest is cut.
bool StripPrefix(const char* text, const char* prefix, char* dest, size_t dest_size = 260);

// PrepareFileName of both package classes: normalises name (260-byte buffer)
// and, when strip_folder is set, removes folder (lower-case, ending in '\')
// and one following '\' from its front, comparing ASCII case-insensitively;
// with an empty folder only a leading '\' goes. Always true.
bool PreparePackFileName(char* name, const char* folder, bool strip_folder);

// The look-up's name preparation: copies at most 259 bytes of name into
// prepared (260 bytes), normalised as NormalizeFileName does (case kept),
// folder stripped as PreparePackFileName does, and returns the file id of the
// result (MakeFileId of prepared; 0 for an empty result). Exactly what the
// three steps give one after the other; the normalising copy goes eight bytes
// at a time where nothing needs rewriting, and the CRC, taken after the
// folder is gone, eight at a time too. A null name gives "" and 0.
// With fold_copy the copy has A-Z folded to a-z as well (the id is the same).
// length, when given, receives the length of prepared.
uint32_t PrepareFileNameAndId(const char* name, const char* folder, bool strip_folder,
                              char* prepared, bool fold_copy = false,
                              size_t* length = nullptr);

// The same pass without the id, with A-Z folded to a-z in the copy (the
// folder is then stripped from the folded name): the tree look-up's form.
void PrepareFoldedFileName(const char* name, const char* folder, bool strip_folder,
                           char* prepared);

// _stricmp of a name whose ASCII letters are already folded and any name
// (null counts as ""): only the second needs folding, so the loop is half
// the work. Only the sign matters.
int CompareFoldedName(const char* folded, const char* name);

// CompareFoldedName(folded, name) == 0 for a folded name of the given length,
// eight bytes at a time: the look-up's check of the entry its id found.
bool SameFoldedName(const char* folded, size_t length, const char* name);

#endif  // TOLLGROVE_SDK_PACK_PACK_NAMES_H_
