// Prime bucket counts of the hash maps. NextPrime answers from a built-in
// table that holds every 22nd prime from 31 to 299951, so that a growing map
// jumps in large steps (137, 661, 2659, ...); beyond the table it computes
// the next prime itself, so a map keeps growing past 299951 buckets, and
// keeps its last answers there.
#pragma once
#include <cstdint>

inline constexpr int32_t kPrimeTableCount = 1182;

// The table, followed by a 0 terminator.
extern const uint32_t kPrimeTable[kPrimeTableCount + 1];

// The smallest prime not below n: from the table while n is at most 299951,
// else computed; 0 only when no 32-bit prime is at least n.
uint32_t NextPrime(uint32_t n);
