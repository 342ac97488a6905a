// The confinement test of the machine's loads and stores and of the C
// library's ranges, in as few steps as the map of committed pages allows.
//
// It rests on the map's invariant (script_space.cpp): a page is marked
// committed only while an allocation of the region holds it, and no page
// outside the addressable range [script_space_lo, script_space_hi) ever
// holds one (the guard page below it neither). A range is therefore
// accessible exactly when it lies within the region's reservation and every
// page it touches is marked; the bounds themselves need not be read, and the
// answer equals script_space_accessible's.
#pragma once

#include "interpreter/memory/script_space.h"

#include <cstdint>

constexpr uint32_t SCRIPT_PAGE_SIZE = uint32_t(1) << SCRIPT_SPACE_PAGE_SHIFT;

inline bool script_page_marked(uint32_t page) {
    return (script_space_committed[page >> 6] >> (page & 63)) & 1;
}

// [address, address + size) for 1 <= size <= SCRIPT_PAGE_SIZE: one page, or
// two when the range crosses a page edge, tested without a loop.
inline bool script_small_range_accessible(uint32_t address, uint32_t size) {
    uint32_t offset = address - uint32_t(SCRIPT_SPACE_BASE);  // wraps below the region
    if (offset > uint32_t(SCRIPT_SPACE_SIZE) - size)
        return false;
    uint32_t page = offset >> SCRIPT_SPACE_PAGE_SHIFT;
    if ((offset & (SCRIPT_PAGE_SIZE - 1)) + size <= SCRIPT_PAGE_SIZE)
        return script_page_marked(page);
    return script_page_marked(page) && script_page_marked(page + 1);
}

// Any range: the pages it touches are tested 64 at a time against the map.
bool script_large_range_accessible(uint32_t address, uint32_t size);

// True when [address, address + size) lies inside the region on committed
// pages (an empty range: when its address lies in the addressable range or
// at its end, as script_space_accessible says).
inline bool script_range_accessible(uint32_t address, uint32_t size) {
    if (size - 1 < SCRIPT_PAGE_SIZE)  // 1 .. one page
        return script_small_range_accessible(address, size);
    if (size == 0)
        return script_space_contains(address, 0);
    return script_large_range_accessible(address, size);
}
