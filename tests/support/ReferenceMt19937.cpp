/*
 * Feeds 624 seeded words through std::mt19937's stream input, then position 624, so the first draw
 * regenerates the state.
 */
#include "support/ReferenceMt19937.h"

#include <sstream>

std::mt19937 ReferenceMt19937(uint32_t seed)
{
    std::ostringstream words;
    uint32_t x = seed | 1u;
    for (int k = 0; k < 624; ++k) {
        words << x << ' ';
        x *= 69069u;
    }
    words << 624;
    std::mt19937 gen;
    std::istringstream in(words.str());
    in >> gen;
    return gen;
}
