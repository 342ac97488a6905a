// The script address space and the handle tables: addresses fit 32 bits and
// print positive, the bounds check refuses everything outside the region
// (wrap-around included), and handles refuse stale, foreign and
// wrong-kind numbers.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "foundation/Allocation.h"
#include "interpreter/memory/script_handles.h"
#include "interpreter/memory/script_space.h"

namespace {

TEST(ScriptSpace, ReservesTheRegionAtItsFixedAddressOnce) {
  ASSERT_TRUE(script_space_init());
  EXPECT_TRUE(script_space_init());
  EXPECT_EQ(script_space_lo, SCRIPT_SPACE_BASE + 4096);
  EXPECT_EQ(script_space_hi, SCRIPT_SPACE_BASE + SCRIPT_SPACE_SIZE);
}

TEST(ScriptSpace, BlocksAreZeroedInsideTheRegionAndPrintPositive) {
  ASSERT_TRUE(script_space_init());
  for (size_t size : {size_t(1), size_t(24), size_t(4800), size_t(1) << 20, size_t(100) << 20}) {
    auto* block = static_cast<unsigned char*>(script_space_alloc(size));
    ASSERT_NE(block, nullptr) << size;
    uint32_t address = script_space_address(block);
    EXPECT_TRUE(script_space_contains(address, static_cast<uint32_t>(size))) << size;
    EXPECT_EQ(script_space_pointer(address), block);
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<int32_t>(address)));
    EXPECT_NE(text[0], '-') << "address " << address << " prints negative";
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[size - 1], 0);
    script_space_free(block);
  }
}

TEST(ScriptSpace, RequestsBeyondTheRegionFailInsteadOfLeavingIt) {
  ASSERT_TRUE(script_space_init());
  EXPECT_EQ(script_space_alloc(SCRIPT_SPACE_SIZE * 2), nullptr);
  void* block = script_space_alloc(64);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 64);
  EXPECT_EQ(script_space_realloc(block, SCRIPT_SPACE_SIZE * 2), nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(block)[63], 0x5A);  // left as it was
  void* grown = script_space_realloc(block, 100000);
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(script_space_owns(grown));
  EXPECT_EQ(static_cast<unsigned char*>(grown)[63], 0x5A);
  script_space_free(grown);
}

TEST(ScriptSpace, HostPointersAreNeitherFreedNorConverted) {
  ASSERT_TRUE(script_space_init());
  int on_stack = 7;
  script_space_free(&on_stack);  // ignored
  EXPECT_EQ(script_space_realloc(&on_stack, 16), nullptr);
  EXPECT_EQ(script_space_address(&on_stack), 0u);
  EXPECT_EQ(script_space_address(nullptr), 0u);
  EXPECT_EQ(script_space_pointer(0), nullptr);
  EXPECT_EQ(on_stack, 7);
}

TEST(ScriptSpace, ContainsRefusesEverythingOutsideTheRegion) {
  ASSERT_TRUE(script_space_init());
  const uint32_t lo = script_space_lo, hi = script_space_hi;
  struct Case {
    uint32_t address, size;
    bool inside;
  } cases[] = {
      {lo, 4, true},
      {hi - 1, 1, true},
      {hi - 4, 4, true},
      {hi - 4, 8, false},
      {hi, 1, false},
      {lo - 1, 1, false},
      {static_cast<uint32_t>(SCRIPT_SPACE_BASE), 4, false},  // the inaccessible first page
      {0, 4, false},
      {0xFFFFFFF0u, 0x20, false},  // wraps around to low addresses
      {lo, 0xFFFFFFFFu, false},
      {0x80000000u, 4, false},  // handles are not addresses
  };
  for (const Case& c : cases)
    EXPECT_EQ(script_space_contains(c.address, c.size), c.inside)
        << std::hex << c.address << " + " << c.size;
}

// The arena's own bookkeeping must come from host memory and every data
// extent from the region; a jemalloc whose requests change shape fails here
// before a script can reach its metadata.
TEST(ScriptSpace, ArenaMetadataComesFromHostMemoryAndDataFromTheRegion) {
  ASSERT_TRUE(script_space_init());
  std::mt19937 random(7);
  std::vector<void*> live;
  for (int i = 0; i < 200000; i++) {
    size_t size = 16 + random() % 5001;
    void* block = script_space_alloc(size);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(script_space_contains(script_space_address(block), uint32_t(size)));
    live.push_back(block);
    if (live.size() > 2000) {
      size_t pick = random() % live.size();
      script_space_free(live[pick]);
      live[pick] = live.back();
      live.pop_back();
    }
  }
  for (size_t size : {size_t(1) << 20, size_t(5) << 20})
    live.push_back(script_space_alloc(size));
  ScriptSpaceStats stats = script_space_stats();
  size_t metadata = script_space_metadata_bytes();
  EXPECT_GE(stats.host_requests, 1u);
  EXPECT_GT(metadata, 0u);
  EXPECT_LE(metadata, stats.host_bytes) << "arena metadata served from somewhere else";
  EXPECT_GE(stats.region_requests, 1u);
  EXPECT_LE(stats.largest_region_alignment, 4096u);
  EXPECT_EQ(stats.refused_requests, 0u);
  for (void* block : live)
    script_space_free(block);
}

// Everything a script can do to memory it does not own (write after free,
// write over the free parts of the arena's pages) leaves the allocator
// correct: blocks stay inside the region, come back zeroed, and the live
// blocks keep their contents.
TEST(ScriptSpace, ScribblingOverEveryFreeByteLeavesTheAllocatorCorrect) {
  ASSERT_TRUE(script_space_init());
  std::mt19937 random(11);
  std::map<uintptr_t, std::pair<size_t, unsigned char>> live;  // address -> size, fill
  auto allocate = [&](size_t size) {
    auto* block = static_cast<unsigned char*>(script_space_alloc(size));
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(script_space_contains(script_space_address(block), uint32_t(size)));
    for (size_t i = 0; i < size; i++)
      ASSERT_EQ(block[i], 0) << "block of " << size << " not zeroed at " << i;
    unsigned char fill = static_cast<unsigned char>(1 + random() % 250);
    std::memset(block, fill, size);
    live[reinterpret_cast<uintptr_t>(block)] = {size, fill};
  };
  auto release_some = [&](int n) {
    for (int i = 0; i < n && !live.empty(); i++) {
      auto at = live.begin();
      std::advance(at, random() % live.size());
      script_space_free(reinterpret_cast<void*>(at->first));
      live.erase(at);
    }
  };
  // Writes 0xAB over every byte of every committed page that no live block
  // holds, freed blocks and unused slab slots included.
  auto scribble = [&] {
    for (uint32_t page = 1; page < SCRIPT_SPACE_PAGES; page++) {
      if (!script_space_page_committed(page))
        continue;
      uintptr_t start = SCRIPT_SPACE_BASE + (uintptr_t(page) << SCRIPT_SPACE_PAGE_SHIFT);
      uintptr_t end = start + 4096;
      auto at = live.upper_bound(start);
      if (at != live.begin())
        --at;
      uintptr_t cursor = start;
      for (; at != live.end() && at->first < end; ++at) {
        uintptr_t block_end = at->first + at->second.first;
        if (block_end <= cursor)
          continue;
        if (at->first > cursor)
          std::memset(reinterpret_cast<void*>(cursor), 0xAB, at->first - cursor);
        cursor = std::max(cursor, block_end);
      }
      if (cursor < end)
        std::memset(reinterpret_cast<void*>(cursor), 0xAB, end - cursor);
    }
  };
  for (int round = 0; round < 4; round++) {
    for (int i = 0; i < 3000; i++)
      allocate(16 + random() % 5001);
    release_some(2000);
    scribble();
  }
  for (int i = 0; i < 5000; i++) {
    allocate(16 + random() % 5001);
    release_some(1);
  }
  for (const auto& [address, block] : live) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(address);
    for (size_t i = 0; i < block.first; i++)
      ASSERT_EQ(bytes[i], block.second) << "live block changed";
    script_space_free(reinterpret_cast<void*>(address));
  }
}

// Pages that no allocation holds are inaccessible and not resident: neither
// a store nor a block copy can make the region resident behind the
// allocator's back.
TEST(ScriptSpace, PagesNoAllocationHoldsAreInaccessible) {
  ASSERT_TRUE(script_space_init());
  constexpr size_t kSize = size_t(4) << 20;
  auto* block = static_cast<unsigned char*>(script_space_alloc(kSize));
  ASSERT_NE(block, nullptr);
  uint32_t address = script_space_address(block);
  EXPECT_TRUE(script_space_accessible(address, uint32_t(kSize)));
  std::memset(block, 1, kSize);
  script_space_free(block);
  script_space_purge();
  EXPECT_FALSE(script_space_accessible(address + 8192, 4));
  EXPECT_FALSE(script_space_accessible(address, uint32_t(kSize)));
  // Whole pages inside the block (large blocks may start inside their first page).
  uintptr_t first = (reinterpret_cast<uintptr_t>(block) + 4095) & ~uintptr_t(4095);
  std::vector<unsigned char> resident(kSize / 4096 - 1);
  ASSERT_EQ(mincore(reinterpret_cast<void*>(first), resident.size() * 4096, resident.data()), 0);
  size_t pages = 0;
  for (unsigned char page : resident)
    pages += page & 1;
  EXPECT_EQ(pages, 0u) << "freed pages stayed resident";

  // The end of the region was never handed out.
  EXPECT_FALSE(script_space_accessible(script_space_hi - 4096, 4));
  // A small block makes only its own pages accessible.
  void* small = script_space_alloc(64);
  uint32_t at = script_space_address(small);
  EXPECT_TRUE(script_space_accessible(at, 64));
  script_space_free(small);
}

// Once the player shuts down, freed pages stay committed: decommitting them
// (a mapping call that waits for every core the process ran on) gains
// nothing at the end of the process. Exits 7 when they do.
[[noreturn]] void FreeAcrossTheShutdown() {
  if (!script_space_init())
    _exit(9);
  std::vector<void*> blocks;
  for (int i = 0; i < 16; i++)
    blocks.push_back(script_space_alloc(size_t(1) << 20));
  const uint64_t committed = script_space_stats().committed_pages;
  SetShuttingDown();
  for (void* block : blocks)
    script_space_free(block);
  script_space_decommit_freed();
  _exit(script_space_stats().committed_pages == committed ? 7 : 8);
}

TEST(ScriptSpace, FromTheShutdownOnFreedPagesStayCommitted) {
  EXPECT_EXIT(FreeAcrossTheShutdown(), ::testing::ExitedWithCode(7), "^$");
}

TEST(ScriptHandles, LiveHandlesResolveOnlyToTheirOwnKind) {
  int object = 1, other = 2;
  uint32_t handle = script_handle_new(SCRIPT_HANDLE_STREAM, &object);
  uint32_t second = script_handle_new(SCRIPT_HANDLE_CODE, &other);
  ASSERT_NE(handle, 0u);
  EXPECT_NE(handle, second);
  EXPECT_EQ(script_handle_get(handle, SCRIPT_HANDLE_STREAM), &object);
  EXPECT_EQ(script_handle_kind(handle), SCRIPT_HANDLE_STREAM);
  EXPECT_EQ(script_handle_get(handle, SCRIPT_HANDLE_CODE), nullptr);
  EXPECT_EQ(script_handle_get(second, SCRIPT_HANDLE_CODE), &other);
  EXPECT_FALSE(script_space_contains(handle, 1));
  script_handle_release(handle);
  script_handle_release(second);
}

TEST(ScriptHandles, ReleasedAndForgedNumbersAreRefused) {
  int object = 1;
  uint32_t before = script_handle_count(SCRIPT_HANDLE_STREAM);
  uint32_t handle = script_handle_new(SCRIPT_HANDLE_STREAM, &object);
  EXPECT_EQ(script_handle_count(SCRIPT_HANDLE_STREAM), before + 1);
  script_handle_release(handle);
  EXPECT_EQ(script_handle_count(SCRIPT_HANDLE_STREAM), before);
  EXPECT_EQ(script_handle_get(handle, SCRIPT_HANDLE_STREAM), nullptr);
  script_handle_release(handle);  // a second release is ignored
  EXPECT_EQ(script_handle_count(SCRIPT_HANDLE_STREAM), before);

  // Reusing slots never brings the old number back to life.
  for (int i = 0; i < 5000; i++) {
    uint32_t again = script_handle_new(SCRIPT_HANDLE_STREAM, &object);
    EXPECT_NE(again, handle);
    EXPECT_EQ(script_handle_get(handle, SCRIPT_HANDLE_STREAM), nullptr);
    script_handle_release(again);
  }

  uint32_t live = script_handle_new(SCRIPT_HANDLE_STREAM, &object);
  uint32_t forged[] = {0u, 1u, 0x12345678u, script_space_lo, live & 0x7FFFFFFFu,
                       live ^ (1u << 16), live ^ (1u << 26), live ^ (7u << 27)};
  for (uint32_t number : forged) {
    EXPECT_EQ(script_handle_get(number, SCRIPT_HANDLE_STREAM), nullptr) << std::hex << number;
    script_handle_release(number);  // ignored
  }
  EXPECT_EQ(script_handle_get(live, SCRIPT_HANDLE_STREAM), &object);
  script_handle_release(live);
  EXPECT_EQ(script_handle_new(SCRIPT_HANDLE_STREAM, nullptr), 0u);
  EXPECT_EQ(script_handle_new(SCRIPT_HANDLE_NONE, &object), 0u);
}

TEST(ScriptHandles, OrderedFreeSlotsAreReusedFrontToBackAndOldNumbersStayRefused) {
  if (script_handle_count(SCRIPT_HANDLE_STREAM) != 0)
    GTEST_SKIP() << "streams still open";
  int object = 1;
  std::vector<uint32_t> first;
  for (int i = 0; i < 200; i++)
    first.push_back(script_handle_new(SCRIPT_HANDLE_STREAM, &object));
  // Released back to front, the way a shutdown scatters them.
  for (size_t i = first.size(); i-- > 0;)
    script_handle_release(first[i]);
  script_handle_order_free_slots();

  std::vector<uint32_t> second;
  for (int i = 0; i < 150; i++)
    second.push_back(script_handle_new(SCRIPT_HANDLE_STREAM, &object));
  for (size_t i = 1; i < second.size(); i++)
    EXPECT_EQ(second[i] & 0xFFFFu, (second[i - 1] & 0xFFFFu) + 1) << i;
  for (uint32_t old : first)
    EXPECT_EQ(script_handle_get(old, SCRIPT_HANDLE_STREAM), nullptr) << std::hex << old;
  for (uint32_t handle : second)
    EXPECT_EQ(script_handle_get(handle, SCRIPT_HANDLE_STREAM), &object);
  for (uint32_t handle : second)
    script_handle_release(handle);
  EXPECT_EQ(script_handle_count(SCRIPT_HANDLE_STREAM), 0u);
}

}  // namespace
