// Random identifiers and byte permutations from the cryptographic generator.
#pragma once

#include <cstdint>

// length characters A-Z and 0-9, uniformly from a cryptographic source, then
// a terminator (out holds length + 1 bytes). seed is accepted for the callers
// and not needed. 1, or 0 for bad arguments or no random source.
int MakeRandomString(char* out, int length, int seed);

// count bytes of a 512-entry table (index modulo 256) shuffled by swapping
// entry i with a random entry below n; n = 256 with count <= 256 gives
// distinct bytes. n and count must be 1 to 512: otherwise 0 and out untouched.
int MakeRandomPermutation(int n, int count, uint8_t* out);
