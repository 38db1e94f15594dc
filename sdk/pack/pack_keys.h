// Built-in package keys and guard values, and the constants from which
// SetPackageKeys derives other key sets. Chosen once at random; a package can
// only be read with the values it was written with, so these never change.
#ifndef TOLLGROVE_SDK_PACK_PACK_KEYS_H_
#define TOLLGROVE_SDK_PACK_PACK_KEYS_H_

#include <cstdint>

constexpr uint32_t kBuiltinPackGuard1 = 0xBFA66F94u;
constexpr uint32_t kBuiltinPackGuard2 = 0xF15BE85Du;
constexpr uint32_t kBuiltinPackKey1 = 0x2FF8A398u;
constexpr uint32_t kBuiltinPackKey2 = 0x35238405u;
constexpr uint32_t kBuiltinPackMaskBase = 0x659A7BE8u;

// SetPackageKeys with this seed restores the four built-in values above.
constexpr uint32_t kPackKeysDefaultSeed = 0xB2542947u;

// Any other seed s gives value = s * multiplier + addend (mod 2^32).
constexpr uint32_t kPackGuard1Multiplier = 0xF3C6B6C1u;
constexpr uint32_t kPackGuard1Addend = 0xBD2754D1u;
constexpr uint32_t kPackGuard2Multiplier = 0x6C8518EFu;
constexpr uint32_t kPackGuard2Addend = 0x9750F37Cu;
constexpr uint32_t kPackKey1Multiplier = 0xD6D489CDu;
constexpr uint32_t kPackKey1Addend = 0x7D0B07DEu;
constexpr uint32_t kPackKey2Multiplier = 0x32312D99u;
constexpr uint32_t kPackKey2Addend = 0xB743B845u;

#endif  // TOLLGROVE_SDK_PACK_PACK_KEYS_H_
