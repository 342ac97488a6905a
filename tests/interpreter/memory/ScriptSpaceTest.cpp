// The script address space and the handle tables: addresses fit 32 bits and
// print positive, the bounds check refuses everything outside the region
// (wrap-around included), and handles refuse stale, foreign and
// wrong-kind numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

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

}  // namespace
