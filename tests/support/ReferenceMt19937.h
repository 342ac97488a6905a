// The reference the engine's random generator is checked against: a
// std::mt19937 holding the state the engine fills from a seed (x | 1, then
// each word the last times 69069), due to regenerate.
#pragma once
#include <cstdint>
#include <random>

std::mt19937 ReferenceMt19937(uint32_t seed);
