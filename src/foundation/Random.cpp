// MT19937 with the engine's own seeding. The state regenerates in place in
// index order, as the reference generator does, so the outputs are those of
// any MT19937 put into the same 624 words.
#include "foundation/Random.h"

#include <cmath>

namespace {

constexpr int kWords = 624;
constexpr int kShift = 397;

uint32_t state[kWords];
int32_t remaining = -1;
int32_t next = 0;

void Fill(uint32_t seed) {
    uint32_t x = seed | 1u;
    state[0] = x;
    for (int k = 1; k < kWords; ++k) {
        x *= 69069u;
        state[k] = x;
    }
}

uint32_t Temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

}  // namespace

void random_seed(uint32_t seed) {
    Fill(seed);
    remaining = 0;
}

uint32_t random_reload() {
    if (remaining < -1)
        Fill(4357);
    remaining = kWords - 1;
    next = 1;
    for (int k = 0; k < kWords; ++k) {
        uint32_t y = (state[k] & 0x80000000u) | (state[(k + 1) % kWords] & 0x7FFFFFFFu);
        state[k] = state[(k + kShift) % kWords] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
    }
    return Temper(state[0]);
}

uint32_t random_next() {
    if (--remaining < 0)
        return random_reload();
    return Temper(state[next++]);
}

float random_output_to_unit(uint32_t output) {
    return static_cast<float>(static_cast<double>(output) * 2.3283064365386963e-10);
}

float random_unit() { return random_output_to_unit(random_next()); }

bool ints_differ(const int32_t& a, const int32_t& b) { return a != b; }

double point_distance(double x1, double y1, double x2, double y2) {
    return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}
