// The machine's and the library's confinement test answers as the script
// address space's own does, for ranges of every size around the edges of
// allocations, holes and the region.
#include "interpreter/machine/script_access.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ScriptAccess, AgreesWithTheScriptSpaceOnEveryEdge) {
    ASSERT_TRUE(script_space_init());
    // Three large blocks with the middle one freed and purged: a hole of
    // pages inside a span that a large range crosses.
    constexpr size_t kLarge = size_t(1) << 20;
    void *large[3];
    for (void *&block : large)
        block = script_space_alloc(kLarge);
    void *small = script_space_alloc(40);
    ASSERT_NE(small, nullptr);
    script_space_free(large[1]);
    script_space_purge();

    std::vector<uint32_t> addresses = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, uint32_t(SCRIPT_SPACE_BASE),
                                       uint32_t(SCRIPT_SPACE_BASE) + 4095, script_space_lo - 1,
                                       script_space_lo, script_space_hi - 4096, script_space_hi - 1,
                                       script_space_hi, script_space_hi + 1};
    for (void *block : {large[0], large[1], large[2], small}) {
        uint32_t at = uint32_t(reinterpret_cast<uintptr_t>(block));
        const int64_t deltas[] = {-4097, -4096, -8, -1, 0, 1, 36, 40, 4090, 4096, 65536,
                                  int64_t(kLarge) - 8, int64_t(kLarge), int64_t(kLarge) + 4096};
        for (int64_t delta : deltas)
            addresses.push_back(uint32_t(int64_t(at) + delta));
        uint32_t page = at & ~(SCRIPT_PAGE_SIZE - 1);
        for (uint32_t edge : {page - 1, page, page + SCRIPT_PAGE_SIZE - 4, page + SCRIPT_PAGE_SIZE})
            addresses.push_back(edge);
    }
    const uint32_t sizes[] = {0, 1, 2, 4, 8, 12, 16, 4095, 4096, 4097, 8192, 65537, uint32_t(kLarge),
                              uint32_t(3 * kLarge), uint32_t(SCRIPT_SPACE_SIZE), 0x80000000u, 0xFFFFFFFFu};
    int accessible = 0;
    for (uint32_t address : addresses)
        for (uint32_t size : sizes) {
            bool expected = script_space_accessible(address, size);
            EXPECT_EQ(script_range_accessible(address, size), expected) << address << " + " << size;
            accessible += expected;
        }
    EXPECT_GT(accessible, 100);  // the cases reach both answers
    script_space_free(large[0]);
    script_space_free(large[2]);
    script_space_free(small);
}
