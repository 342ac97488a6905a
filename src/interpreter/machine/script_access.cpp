/*
 * Tests each page of a range against the committed bitmap, one 64-bit word at a time, and stops at
 * the first word with an unmarked page.
 */
#include "interpreter/machine/script_access.h"

bool script_large_range_accessible(uint32_t address, uint32_t size) {
    uint32_t offset = address - uint32_t(SCRIPT_SPACE_BASE);
    if (size > uint32_t(SCRIPT_SPACE_SIZE) || offset > uint32_t(SCRIPT_SPACE_SIZE) - size)
        return false;
    uint32_t first = offset >> SCRIPT_SPACE_PAGE_SHIFT;
    uint32_t last = (offset + size - 1) >> SCRIPT_SPACE_PAGE_SHIFT;
    for (uint32_t word = first >> 6; word <= last >> 6; word++) {
        uint32_t low = word == first >> 6 ? first & 63 : 0;
        uint32_t high = word == last >> 6 ? last & 63 : 63;
        // Bits low to high: pages 60 to 70 test bits 60..63 of one word, then 0..6 of the next.
        uint64_t mask = (~uint64_t(0) >> (63 - high)) & (~uint64_t(0) << low);
        if ((script_space_committed[word] & mask) != mask)
            return false;
    }
    return true;
}
