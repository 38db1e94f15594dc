#include "sdk/pack/pack_names.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sdk/text/ascii_text.h"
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

// The CRC of crc followed by the first r bytes of word (1 <= r <= 7, first
// byte lowest, the bytes above them zero): one slicing round of four bytes
// and one of the rest, instead of r dependent steps.
inline uint32_t CrcTail(uint32_t crc, uint64_t word, size_t r) {
  if (r >= 4) {
    const uint32_t x = crc ^ static_cast<uint32_t>(word);
    crc = kSlices.value[3][x & 0xFF] ^ kSlices.value[2][(x >> 8) & 0xFF] ^
          kSlices.value[1][(x >> 16) & 0xFF] ^ kSlices.value[0][x >> 24];
    word >>= 32;
    r -= 4;
  }
  const uint32_t x = crc ^ static_cast<uint32_t>(word);
  switch (r) {
    case 1:
      return (crc >> 8) ^ kSlices.value[0][x & 0xFF];
    case 2:
      return (crc >> 16) ^ kSlices.value[1][x & 0xFF] ^ kSlices.value[0][(x >> 8) & 0xFF];
    case 3:
      return (crc >> 24) ^ kSlices.value[2][x & 0xFF] ^ kSlices.value[1][(x >> 8) & 0xFF] ^
             kSlices.value[0][(x >> 16) & 0xFF];
    default:
      return crc;
  }
}

// The first r bytes at p (r < 8) as a word, first byte lowest.
inline uint64_t LoadShort(const unsigned char* p, size_t r) {
  uint64_t word = 0;
  for (size_t j = 0; j < r; ++j) word |= static_cast<uint64_t>(p[j]) << (8 * j);
  return word;
}

#ifdef __SSE2__
// block with A-Z turned into a-z: they are the bytes that land below -102
// once 'A' is moved to -128.
inline __m128i FoldBlock(__m128i block) {
  const __m128i shifted = _mm_add_epi8(block, _mm_set1_epi8(static_cast<char>(0x80 - 'A')));
  const __m128i upper = _mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 26));
  return _mm_or_si128(block, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLLGROVE_PACK_CLMUL 1

// The 16 bytes at p, A-Z folded with kFoldBlocks.
template <bool kFoldBlocks>
inline __m128i LoadBlock(const unsigned char* p) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return kFoldBlocks ? FoldBlock(block) : block;
}

// The CRC register after the 16-byte blocks at p (blocks >= 1), by carry-less
// multiplication: each block is folded into the next with two products, and
// the last 128 bits are reduced to the 32-bit register (a Barrett reduction
// with the same reflected polynomial). The constants are powers of x modulo
// the polynomial, so the result is exactly the table's (the tests hold it
// against zlib at every length).
template <bool kFoldBlocks>
__attribute__((target("pclmul,sse2"))) uint32_t CrcBlocks(uint32_t crc, const unsigned char* p,
                                                            size_t blocks) {
  const __m128i k1k2 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);  // 16-byte fold
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124LL);                  // 64 to 32 bits
  const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);  // mu, P
  const __m128i low32 = _mm_set_epi32(0, -1, 0, -1);
  __m128i x = _mm_xor_si128(LoadBlock<kFoldBlocks>(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  for (size_t b = 1; b < blocks; ++b) {
    const __m128i next = LoadBlock<kFoldBlocks>(p + 16 * b);
    const __m128i lo = _mm_clmulepi64_si128(x, k1k2, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k1k2, 0x11);
    x = _mm_xor_si128(_mm_xor_si128(lo, hi), next);
  }
  // 128 bits to 64.
  __m128i t = _mm_clmulepi64_si128(x, k1k2, 0x10);
  x = _mm_xor_si128(_mm_srli_si128(x, 8), t);
  // 64 bits to 32.
  t = _mm_srli_si128(x, 4);
  x = _mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00);
  x = _mm_xor_si128(x, t);
  // Barrett reduction to the register.
  t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  x = _mm_xor_si128(x, t);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

// Whether the processor multiplies without carries (every x86-64 of the last
// fifteen years; the tables serve the rest).
const bool kHasClmul = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") != 0;
}();
#endif

// MakeFileId of the n bytes at p (no terminator needed), sixteen or eight at
// a time; kFolded says the bytes have no A-Z left to fold.
template <bool kFolded>
uint32_t FileIdOf(const unsigned char* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  size_t i = 0;
#ifdef TOLLGROVE_PACK_CLMUL
  if (n >= 16 && kHasClmul) {
    crc = CrcBlocks<!kFolded>(crc, p, n / 16);
    i = n & ~static_cast<size_t>(15);
  }
#endif
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    memcpy(&word, p + i, 8);
    crc = CrcWord(crc, kFolded ? word : FoldWord(word));
  }
  const size_t r = n - i;
  if (r != 0) {
    uint64_t word;
    if (n >= 8) {
      // The last eight bytes, shifted down to the r not yet taken.
      memcpy(&word, p + n - 8, 8);
      word >>= 8 * (8 - r);
    } else {
      word = LoadShort(p, r);
    }
    crc = CrcTail(crc, kFolded ? word : FoldWord(word), r);
  }
#else
  for (size_t i = 0; i < n; ++i) crc = CrcStep(crc, FoldByte(p[i]));
#endif
  return ~crc;
}

// The steps of CopyName (259 bytes at most) and NormalizeFileName as one
// pass into prepared, A-Z folded when kFold; returns the length. Each byte
// is emitted (slash turned, backslash runs collapsed), the length at the
// last non-space byte is kept so trailing spaces can be dropped at the end,
// and a leading ".\" is dropped once a third character follows it. Eight
// bytes go at a time where nothing needs rewriting.
template <bool kFold>
size_t NormalizingCopy(const char* name, char* prepared) {
  const size_t n = name != nullptr ? strnlen(name, 259) : 0;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(name);
  unsigned char* out = reinterpret_cast<unsigned char*>(prepared);
  size_t length = 0;     // bytes emitted since the last restart
  size_t kept = 0;       // length up to the last non-space byte
  uint8_t previous = 0;  // last byte emitted (before any restart)
  // Only a name beginning with '.' can lose a leading ".\".
  bool settled = n > 0 && in[0] != '.';  // the leading ".\" question is decided
  size_t i = 0;
  while (i < n) {
#ifdef __SSE2__
    if (settled && (i + 16 <= n || (n >= 16 && length == i && kept == length))) {
      // Sixteen bytes the same way as the eight below.
      const size_t at = i + 16 <= n ? i : n - 16;
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
      const __m128i forward = _mm_cmpeq_epi8(block, _mm_set1_epi8('/'));
      block = _mm_xor_si128(block, _mm_and_si128(forward, _mm_set1_epi8('/' ^ '\\')));
      const unsigned slashes = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))));
      const bool collapse = (slashes & (slashes >> 1)) != 0 ||
                            ((slashes & 1) != 0 && previous == '\\' && at == i);
      if (!collapse && _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(' '))) == 0) {
        if (kFold) block = FoldBlock(block);
        const size_t to = length - (i - at);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + to), block);
        length = to + 16;
        kept = length;
        previous = in[at + 15] == '/' ? '\\' : in[at + 15];
        i = at + 16;
        continue;
      }
    }
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (settled && (i + 8 <= n || (n >= 8 && length == i && kept == length))) {
      // A whole word, or the last eight bytes when nothing was dropped or
      // held back so far (bytes already emitted are emitted again unchanged).
      const size_t at = i + 8 <= n ? i : n - 8;
      uint64_t word;
      memcpy(&word, in + at, 8);
      word ^= (BytesEqual(word, '/') >> 7) * ('/' ^ '\\');  // '/' -> '\\'
      const uint64_t slashes = BytesEqual(word, '\\');
      const bool collapse = (slashes & (slashes >> 8)) != 0 ||
                            ((slashes & 0x80) != 0 && previous == '\\' && at == i);
      if (!collapse && BytesEqual(word, ' ') == 0) {
        const size_t to = length - (i - at);
        if (kFold) {
          const uint64_t folded = FoldWord(word);
          memcpy(out + to, &folded, 8);
        } else {
          memcpy(out + to, &word, 8);
        }
        length = to + 8;
        kept = length;
        previous = static_cast<uint8_t>(word >> 56);
        i = at + 8;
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
      settled = true;
    }
    out[length++] = kFold ? FoldByte(c) : c;
    previous = c;
    if (c != ' ') kept = length;
    if (!settled && (out[0] != '.' || (length >= 2 && out[1] != '\\'))) settled = true;
  }
  // The input ended on ".\": it goes when the name had more than two characters.
  if (!settled && length == 2 && out[0] == '.' && out[1] == '\\' && n > 2) kept = 0;
  prepared[kept] = '\0';
  return kept;
}

// The pass behind PrepareFileNameAndId and PrepareFoldedFileName: the
// normalising copy, the folder stripped from it, then (kHash) the id of what
// is left, so a stripped folder never enters the CRC. Returns the id (0
// without kHash) and the length in *length.
template <bool kFold, bool kHash>
uint32_t PreparePass(const char* name, const char* folder, bool strip_folder, char* prepared,
                     size_t* length) {
  size_t n = NormalizingCopy<kFold>(name, prepared);
  if (folder == nullptr) folder = "";
  // With an empty folder only a leading separator can go; the copy has no '/'.
  if (strip_folder && (folder[0] != '\0' || prepared[0] == '\\')) {
    char relative[VFILE_MAX_PATH];
    if (MakeRelativePath(prepared, folder, relative)) {
      const size_t rest = strlen(relative);
      if (rest != n) {
        memcpy(prepared, relative, rest + 1);
        n = rest;
      }
    }
  }
  if (length != nullptr) *length = n;
  if (!kHash) return 0;
  return FileIdOf<kFold>(reinterpret_cast<const unsigned char*>(prepared), n);
}

}  // namespace

uint32_t MakeFileId(const char* name) {
  if (name == nullptr) return 0;
  return FileIdOf<false>(reinterpret_cast<const unsigned char*>(name), strlen(name));
}

uint32_t PrepareFileNameAndId(const char* name, const char* folder, bool strip_folder,
                              char* prepared, bool fold_copy, size_t* length) {
  if (fold_copy) return PreparePass<true, true>(name, folder, strip_folder, prepared, length);
  return PreparePass<false, true>(name, folder, strip_folder, prepared, length);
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

bool SameFoldedName(const char* folded, size_t length, const char* name) {
  if (name == nullptr) return length == 0;
  // The length first, so the words below never read past either text.
  if (strlen(name) != length) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(folded);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(name);
  if (length < 8) {
    for (size_t i = 0; i < length; ++i) {
      if (p[i] != FoldByte(q[i])) return false;
    }
    return true;
  }
  // Whole words, then the last eight bytes (overlapping the words before).
  uint64_t a;
  uint64_t b;
  for (size_t i = 0; i + 8 <= length; i += 8) {
    memcpy(&a, p + i, 8);
    memcpy(&b, q + i, 8);
    if (a != FoldWord(b)) return false;
  }
  memcpy(&a, p + length - 8, 8);
  memcpy(&b, q + length - 8, 8);
  return a == FoldWord(b);
}

void PrepareFoldedFileName(const char* name, const char* folder, bool strip_folder,
                           char* prepared) {
  PreparePass<true, false>(name, folder, strip_folder, prepared, nullptr);
}

void PrepareManagerName(const char* path, char* name) {
  std::strncpy(name, path, 259);
  name[259] = '\0';
  for (char* c = name; *c != '\0'; ++c) {
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c + ('a' - 'A'));
  }
  NormalizeFileName(name);
}
