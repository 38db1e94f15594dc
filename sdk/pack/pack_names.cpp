#include "sdk/pack/pack_names.h"

#include <cstring>

#include "sdk/base/text/ascii_text.h"
#include "sdk/file/file_module.h"

namespace {

// Table of the reflected IEEE 802.3 polynomial, built at compile time.
struct CrcTable {
  uint32_t value[256];
  constexpr CrcTable() : value() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      value[i] = c;
    }
  }
};
constexpr CrcTable kCrc;

inline uint32_t CrcStep(uint32_t crc, uint8_t byte) {
  return kCrc.value[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// Slicing-by-8 tables: slice k advances a byte through k further zero bytes,
// so eight bytes are folded into the CRC with eight independent loads.
struct CrcSlices {
  uint32_t value[8][256];
  constexpr CrcSlices() : value() {
    for (uint32_t i = 0; i < 256; ++i) value[0][i] = kCrc.value[i];
    for (int k = 1; k < 8; ++k) {
      for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t c = value[k - 1][i];
        value[k][i] = (c >> 8) ^ kCrc.value[c & 0xFF];
      }
    }
  }
};
constexpr CrcSlices kSlices;

// The CRC of crc followed by the eight bytes of word (first byte lowest).
inline uint32_t CrcWord(uint32_t crc, uint64_t word) {
  const uint32_t lo = crc ^ static_cast<uint32_t>(word);
  const uint32_t hi = static_cast<uint32_t>(word >> 32);
  return kSlices.value[7][lo & 0xFF] ^ kSlices.value[6][(lo >> 8) & 0xFF] ^
         kSlices.value[5][(lo >> 16) & 0xFF] ^ kSlices.value[4][lo >> 24] ^
         kSlices.value[3][hi & 0xFF] ^ kSlices.value[2][(hi >> 8) & 0xFF] ^
         kSlices.value[1][(hi >> 16) & 0xFF] ^ kSlices.value[0][hi >> 24];
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// High bit set in exactly the bytes of word equal to c.
inline uint64_t BytesEqual(uint64_t word, uint8_t c) {
  const uint64_t x = word ^ (kOnes * c);
  return ~(((x & ~kHigh) + ~kHigh) | x) & kHigh;
}

// word with A-Z turned into a-z (other bytes, 0x80 and above included, unchanged).
inline uint64_t FoldWord(uint64_t word) {
  const uint64_t low = word & ~kHigh;
  const uint64_t at_least_a = low + kOnes * (0x80 - 'A');
  const uint64_t above_z = low + kOnes * (0x80 - 'Z' - 1);
  const uint64_t upper = at_least_a & ~above_z & ~word & kHigh;
  return word | (upper >> 2);
}

// The byte form is the text library's one rule.
inline uint8_t FoldByte(uint8_t c) {
  return static_cast<uint8_t>(vtext::LowerAscii(static_cast<char>(c)));
}

}  // namespace

bool NormalizeFileName(char* name) {
  if (name == nullptr) return true;
  size_t original = strlen(name);
  // Slashes become backslashes and runs of backslashes collapse, in one pass.
  char* out = name;
  for (const char* in = name; *in != '\0'; ++in) {
    char c = *in == '/' ? '\\' : *in;
    if (c == '\\' && out > name && out[-1] == '\\') continue;
    *out++ = c;
  }
  *out = '\0';
  if (original > 2 && name[0] == '.' && name[1] == '\\') {
    memmove(name, name + 2, strlen(name + 2) + 1);
  }
  size_t length = strlen(name);
  while (length > 0 && name[length - 1] == ' ') name[--length] = '\0';
  return true;
}

uint32_t MakeFileId(const char* name) {
  if (name == nullptr) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    uint8_t c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 0x20);
    crc = CrcStep(crc, c);
  }
  return ~crc;
}

uint32_t MakeCrc32(const char* text) {
  if (text == nullptr) return 0;
  return MakeCrc32(text, strlen(text));
}

uint32_t MakeCrc32(const void* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) crc = CrcStep(crc, p[i]);
  return ~crc;
}

bool StripPrefix(const char* text, const char* prefix, char* dest, size_t dest_size) {
  if (dest == nullptr || dest_size == 0) return false;
  dest[0] = '\0';
  if (text == nullptr || prefix == nullptr) return false;
  size_t prefix_length = strlen(prefix);
  if (strncmp(text, prefix, prefix_length) != 0) return false;
  const char* rest = text + prefix_length;
  size_t length = strlen(rest);
  if (length > dest_size - 1) length = dest_size - 1;
  memmove(dest, rest, length);
  dest[length] = '\0';
  return true;
}

bool PreparePackFileName(char* name, const char* folder, bool strip_folder) {
  if (name == nullptr) return true;
  NormalizeFileName(name);
  if (!strip_folder) return true;
  char relative[VFILE_MAX_PATH];
  if (MakeRelativePath(name, folder != nullptr ? folder : "", relative)) {
    size_t length = strlen(relative);
    memmove(name, relative, length + 1);
  }
  return true;
}

namespace {

// The pass behind PrepareFileNameAndId and PrepareFoldedFileName: kFold folds
// the copy itself, kHash computes the id.
template <bool kFold, bool kHash>
uint32_t PreparePass(const char* name, const char* folder, bool strip_folder, char* prepared) {
  // The steps of CopyName (259 bytes at most), NormalizeFileName and MakeFileId
  // as one stream: each byte is emitted (slash turned, backslash runs
  // collapsed) and folded into the CRC; the state at the last non-space byte
  // is kept so trailing spaces can be dropped at the end; a leading ".\" is
  // dropped (stream and CRC restarted) once a third character follows it.
  const size_t n = name != nullptr ? strnlen(name, 259) : 0;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(name);
  unsigned char* out = reinterpret_cast<unsigned char*>(prepared);
  size_t length = 0;           // bytes emitted since the last restart
  size_t kept = 0;             // length up to the last non-space byte
  uint32_t crc = 0xFFFFFFFFu;  // CRC of the emitted bytes
  uint32_t crc_kept = crc;     // CRC up to the last non-space byte
  uint8_t previous = 0;        // last byte emitted (before any restart)
  bool settled = false;        // the leading ".\" question is decided
  size_t i = 0;
  while (i < n) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (settled && i + 8 <= n) {
      uint64_t word;
      memcpy(&word, in + i, 8);
      word ^= (BytesEqual(word, '/') >> 7) * ('/' ^ '\\');  // '/' -> '\\'
      const uint64_t slashes = BytesEqual(word, '\\');
      const bool collapse = (slashes & (slashes >> 8)) != 0 ||
                            ((slashes & 0x80) != 0 && previous == '\\');
      if (!collapse && BytesEqual(word, ' ') == 0) {
        const uint64_t folded = FoldWord(word);
        memcpy(out + length, kFold ? &folded : &word, 8);
        length += 8;
        kept = length;
        if (kHash) crc = CrcWord(crc, folded);
        crc_kept = crc;
        previous = static_cast<uint8_t>(word >> 56);
        i += 8;
        continue;
      }
    }
#endif
    uint8_t c = in[i++];
    if (c == '/') c = '\\';
    if (c == '\\' && previous == '\\') continue;
    if (!settled && length == 2 && out[0] == '.' && out[1] == '\\') {
      // A third character follows ".\": the pair goes.
      length = 0;
      kept = 0;
      crc = crc_kept = 0xFFFFFFFFu;
      settled = true;
    }
    out[length++] = kFold ? FoldByte(c) : c;
    previous = c;
    if (kHash) crc = CrcStep(crc, FoldByte(c));
    if (c != ' ') {
      kept = length;
      crc_kept = crc;
    }
    if (!settled && (out[0] != '.' || (length >= 2 && out[1] != '\\'))) settled = true;
  }
  // The input ended on ".\": it goes when the name had more than two characters.
  if (!settled && length == 2 && out[0] == '.' && out[1] == '\\' && n > 2) {
    kept = 0;
    crc_kept = 0xFFFFFFFFu;
  }
  prepared[kept] = '\0';
  uint32_t id = ~crc_kept;
  if (strip_folder) {
    char relative[VFILE_MAX_PATH];
    if (MakeRelativePath(prepared, folder != nullptr ? folder : "", relative) &&
        strcmp(relative, prepared) != 0) {
      memmove(prepared, relative, strlen(relative) + 1);
      if (kHash) id = MakeFileId(prepared);
    }
  }
  return id;
}

}  // namespace

uint32_t PrepareFileNameAndId(const char* name, const char* folder, bool strip_folder,
                              char* prepared, bool fold_copy) {
  if (fold_copy) return PreparePass<true, true>(name, folder, strip_folder, prepared);
  return PreparePass<false, true>(name, folder, strip_folder, prepared);
}

int CompareFoldedName(const char* folded, const char* name) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(folded);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(name != nullptr ? name : "");
  for (;; ++p, ++q) {
    const int x = *p;
    const int y = FoldByte(*q);
    if (x != y || x == 0) return x - y;
  }
}

void PrepareFoldedFileName(const char* name, const char* folder, bool strip_folder,
                           char* prepared) {
  PreparePass<true, false>(name, folder, strip_folder, prepared);
}
