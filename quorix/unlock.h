// The signed answer to a locked controller's challenge and the SK map.
//
// Unlock buffer (1536 bytes): the 512-byte challenge, then the signature
// block in its unlock layout: modulus (512..767), 01 00 01 00 (768..771),
// signature over SHA-256 of the challenge (772..1027), zeros (1028..1535).
//
// SK map (4096 bytes): eight 512-byte chunks, each a 256-byte permutation P
// and a 256-byte payload; content C is stored as payload[P[i]] = C[i].
// Chunk 0 holds the order table O; chunks O[0..5] hold a filler written
// directly, p||q, n, d and two scattered fillers; chunk 7's payload is a
// permutation with the 64-byte predefined key scattered into it. Bytes
// 0..3583 are XORed with the predefined key repeated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorix {

class CRSAKeyContext;

inline constexpr size_t kUnlockBufferSize = 1536;
inline constexpr size_t kChallengeSize = 512;
inline constexpr size_t kSkMapSize = 4096;
inline constexpr size_t kSkChunkSize = 512;
inline constexpr size_t kSkXorLength = 3584;
inline constexpr unsigned kSkMapKeySelector = 0xF000;

int RSA_Unlock(uint8_t* buffer, const char* pem, int pemLength);

// The permutations of an SK map come from one generator per map, seeded
// from this source: by default the clock in seconds (so two maps of the same
// key made within one second are the same). Tests set a fixed seed; null
// returns to the clock.
using SeedSource = uint32_t (*)();
void SetSkMapSeedSource(SeedSource source);

// Builds the map into `map` from the context's private and predefined keys;
// false, with nothing written, when either is missing.
bool GenSKMap(const CRSAKeyContext& context, uint8_t map[kSkMapSize], uint32_t seed);
// Selector 0..3: chunk O[selector] (0 filler, 1 p||q, 2 n, 3 d), 256 bytes;
// 0xF000: the 64-byte predefined key; others: 256 zero bytes.
bool DecodeSKMap(const uint8_t map[kSkMapSize], uint8_t* out, unsigned selector);
// Decodes the key again, checks p*q == n and proves it with a sign-and-verify
// round.
bool SKMapSelfTest(const uint8_t map[kSkMapSize]);

int RSA_Gen_SK_MAP(uint8_t* map, const char* pem, int pemLength, const uint8_t preDefKey[64]);
int RSA_Gen_SK_MAP(uint8_t* map, const char* pem, int pemLength);

}  // namespace quorix
