// The engine's one random generator: MT19937 over a state filled by the
// linear-congruential rule x(k) = x(k-1) * 69069 from x(0) = seed | 1 (seed
// 4357 when never seeded). A draw is the 32-bit output times 2^-32 rounded to
// single precision, so it lies in [0, 1] and is exactly 1.0 for the 128
// largest outputs. Process-wide and unguarded: main thread only.
#pragma once
#include <cstdint>

void random_seed(uint32_t seed);
// Regenerates the state and returns the first output of it (used by the draws).
uint32_t random_reload();
// The next 32-bit output of the generator.
uint32_t random_next();
// The next draw in [0, 1] at single precision; callers widen it to double.
float random_unit();
// The draw that a 32-bit output gives.
float random_output_to_unit(uint32_t output);

// Small helpers of the canvas line drawing.
bool ints_differ(const int32_t& a, const int32_t& b);
double point_distance(double x1, double y1, double x2, double y2);
