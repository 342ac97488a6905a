// The tracked allocator: the game-memory limit (its exact boundary and
// message, only while the game runs), refusals that internal users and
// scripts see as NULL, roll-back by sequence range that spares code memory,
// reallocation across buckets keeping the sequence number and mark, and
// frees of unknown blocks that never reach the heap.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Allocation.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

namespace {

std::vector<std::string> messages;

void collect(const char* text) {
  messages.emplace_back(text);
}

class TrackedAllocator : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xmem_init());
    messages.clear();
    script_set_message_callback(collect);
    saved_limit = *pelMaxGameMem;
    saved_running = xmem_game_running;
    saved_compile = script_compile_flag;
    script_error_flag = script_recovery_flag = 0;
  }
  void TearDown() override {
    *pelMaxGameMem = saved_limit;
    xmem_game_running = saved_running;
    script_compile_flag = saved_compile;
    script_error_flag = script_recovery_flag = 0;
    script_set_message_callback(nullptr);
  }
  // Runs with the total pinned at `tracked` so the limit arithmetic is exact;
  // the body must free what it allocates.
  template <typename Body>
  void with_tracked(uint32_t tracked, uint32_t limit, Body body) {
    uint32_t real = xmem_tracked_bytes;
    xmem_tracked_bytes = tracked;
    *pelMaxGameMem = limit;
    body();
    EXPECT_EQ(xmem_tracked_bytes, tracked);
    xmem_tracked_bytes = real;
  }

  uint32_t saved_limit = 0;
  bool saved_running = false;
  int saved_compile = 0;
};

bool all_zero(const void* block, size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < size; i++)
    if (bytes[i])
      return false;
  return true;
}

TEST_F(TrackedAllocator, LimitAllowsExactlyUpToPelMaxGameMemWhileRunning) {
  xmem_game_running = true;
  script_compile_flag = 1;
  with_tracked(1000, 1100, [&] {
    void* fits = xmem_alloc("", 1, 100);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(xmem_last_size, 100u);
    EXPECT_EQ(xmem_tracked_bytes, 1100u);
    EXPECT_TRUE(messages.empty());
    xmem_free("", 1, fits);

    void* refused = xmem_alloc("", 2, 101);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(xmem_last_size, 4u);
    ASSERT_NE(xmem_record(refused), nullptr);
    EXPECT_EQ(xmem_record(refused)->size, 4u);
    EXPECT_TRUE(all_zero(refused, 4));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Error line ", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("Attempt to access 101 bytes.\n"), std::string::npos);
    EXPECT_NE(messages[0].find("pelMaxGameMem=1101 or more"), std::string::npos);
    EXPECT_EQ(script_error_flag, 1);
    xmem_free("", 2, refused);
  });
}

TEST_F(TrackedAllocator, StoppedGameHasNoLimit) {
  xmem_game_running = false;
  with_tracked(1000, 1100, [&] {
    void* block = xmem_alloc("", 1, 101);
    EXPECT_EQ(xmem_last_size, 101u);
    EXPECT_EQ(xmem_record(block)->size, 101u);
    xmem_free("", 1, block);
  });
  EXPECT_TRUE(messages.empty());
}

TEST_F(TrackedAllocator, RefusalsReachInternalUsersAndScriptsAsNull) {
  xmem_game_running = true;
  with_tracked(1000, 1100, [&] {
    uint32_t items = xmem_item_count;
    EXPECT_EQ(xmem_try_alloc("", 1, 101), nullptr);
    EXPECT_EQ(xmem_script_alloc(101), nullptr);
    EXPECT_EQ(string_save(std::string(200, 'x').c_str()), nullptr);
    EXPECT_EQ(xmem_item_count, items);

    // A refused reallocation keeps the old block, its contents and its record.
    char* block = static_cast<char*>(xmem_script_alloc(50));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "kept", 5);
    EXPECT_EQ(xmem_script_realloc(block, 60), nullptr);
    EXPECT_STREQ(block, "kept");
    EXPECT_EQ(xmem_record(block)->size, 50u);
    EXPECT_EQ(xmem_try_realloc("", 1, block, 60), nullptr);
    EXPECT_EQ(xmem_record(block)->size, 50u);
    xmem_script_free(block);
  });
  // Outside a compile a refusal is a run-time message, not a compile error.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].rfind("Attempt to access 101 bytes.", 0), 0u) << messages[0];
  EXPECT_EQ(script_error_flag, 0);
}

TEST_F(TrackedAllocator, AFullRegionIsReportedAsSuchAndNotAsTheLimit) {
  // The limit allows everything: only the region refuses.
  xmem_game_running = true;
  const size_t beyond = SCRIPT_SPACE_SIZE + (SCRIPT_SPACE_SIZE >> 1);
  with_tracked(1000, UINT32_MAX, [&] {
    char* block = static_cast<char*>(xmem_script_alloc(50));
    ASSERT_NE(block, nullptr);
    struct Case {
      const char* what;
      std::function<void*()> ask;
    } cases[] = {
        {"tracked", [&] { return xmem_try_alloc("", 1, beyond); }},
        {"reserved", [&] { return xmem_try_reserve("", 1, beyond, beyond); }},
        {"tracked realloc", [&] { return xmem_try_realloc("", 1, block, beyond); }},
        {"script heap", [&] { return xmem_script_alloc(beyond); }},
        {"script heap realloc", [&] { return xmem_script_realloc(block, beyond); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      messages.clear();
      EXPECT_EQ(c.ask(), nullptr);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], "Not enough script memory for " + std::to_string(beyond) + " bytes\n");
    }
    EXPECT_EQ(xmem_record(block)->size, 50u);
    xmem_script_free(block);
  });
  EXPECT_EQ(script_error_flag, 0);
}

// A block that would fit the region's size but not what is left of its
// range is refused by the region's hooks as one beyond the region is: the
// range is a bound of the region, and the game goes on.
TEST_F(TrackedAllocator, ABlockPastWhatIsLeftOfTheRangeIsTheRegionsRefusal) {
  xmem_game_running = true;
  const size_t past = SCRIPT_SPACE_SIZE - (size_t(64) << 10);
  with_tracked(1000, UINT32_MAX, [&] {
    messages.clear();
    EXPECT_EQ(xmem_try_alloc("", 1, past), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Not enough script memory for " + std::to_string(past) + " bytes\n");
  });
}

// Memory that the system refuses the region (a commit of its pages, the
// arena's metadata) is memory that ran out: the process ends with exit code
// 5 and its message, as for every other host refusal, rather than go on
// with every script block refused. The refusals of the limit and of the
// region's bounds stay messages (the tests above). In a process of its own.
[[noreturn]] void ask_while_the_system_refuses(size_t size) {
  script_set_message_callback([](const char* text) { std::fputs(text, stderr); });
  xmem_game_running = true;
  *pelMaxGameMem = UINT32_MAX;
  script_space_refuse_system_for_testing(true);
  // Larger than anything the arena holds free: it needs fresh pages.
  void* block = xmem_script_alloc(size);
  std::fprintf(stderr, "went on with %p\n", block);
  std::_Exit(0);
}

TEST_F(TrackedAllocator, MemoryTheSystemRefusesTheRegionEndsTheProcessForWantOfMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (size_t size : {size_t(24) << 20, size_t(300) << 20}) {
    SCOPED_TRACE(size);
    EXPECT_EXIT(ask_while_the_system_refuses(size), ::testing::ExitedWithCode(5),
                ::testing::AllOf(::testing::HasSubstr("Not Enough Memory to execute the game"),
                                 ::testing::Not(::testing::HasSubstr("Not enough script memory")),
                                 ::testing::Not(::testing::HasSubstr("went on"))));
  }
}

TEST_F(TrackedAllocator, PlainReallocOverTheLimitShrinksToFourBytes) {
  xmem_game_running = true;
  with_tracked(1000, 1100, [&] {
    void* block = xmem_alloc("", 1, 50);
    // The old 50 bytes still count while the new size is tested.
    void* shrunk = xmem_realloc("", 1, block, 60);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(xmem_record(shrunk)->size, 4u);
    EXPECT_EQ(xmem_last_size, 4u);
    xmem_free("", 1, shrunk);
  });
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(TrackedAllocator, ReallocationAcrossBucketsKeepsSequenceAndMark) {
  void* block = xmem_alloc("", 1, 8);
  uint32_t sequence = xmem_record(block)->sequence;
  xmem_set_mark("", 1, block, XMEM_MARK_TEMPORARY);
  uint32_t bucket = script_space_address(block) % XMEM_BUCKETS;
  size_t size = 8;
  while (script_space_address(block) % XMEM_BUCKETS == bucket) {
    size *= 2;
    ASSERT_LT(size, size_t(1) << 26);
    block = xmem_realloc("", 2, block, size);
  }
  MemoryRecord* record = xmem_record(block);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->sequence, sequence);
  EXPECT_EQ(record->mark, XMEM_MARK_TEMPORARY);
  EXPECT_EQ(record->size, size);
  uint32_t items = xmem_item_count;
  xmem_free_range(sequence, sequence + 1);
  EXPECT_EQ(xmem_item_count, items - 1);
  EXPECT_EQ(xmem_find(block), -1);
}

TEST_F(TrackedAllocator, ReallocToZeroFreesAndNullAllocates) {
  uint32_t bytes = xmem_tracked_bytes, items = xmem_item_count;
  void* block = xmem_realloc("", 1, nullptr, 40);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(xmem_tracked_bytes, bytes + 40);
  EXPECT_EQ(xmem_realloc("", 1, block, 0), nullptr);
  EXPECT_EQ(xmem_tracked_bytes, bytes);
  EXPECT_EQ(xmem_item_count, items);
}

TEST_F(TrackedAllocator, RollBackFreesTheTextsBlocksButNotCodeMemory) {
  void* older = xmem_alloc("", 1, 16);
  uint32_t mark = xmem_sequence + 1;
  void* ordinary = xmem_alloc("", 2, 16);
  void* temporary = xmem_alloc("", 3, 16);
  void* code = xmem_alloc("", 4, 16);
  xmem_set_mark("", 3, temporary, XMEM_MARK_TEMPORARY);
  xmem_set_mark("", 4, code, XMEM_MARK_CODE);
  uint32_t bytes = xmem_tracked_bytes;
  xmem_free_range(mark, xmem_sequence + 1);
  EXPECT_EQ(xmem_find(ordinary), -1);
  EXPECT_EQ(xmem_find(temporary), -1);
  EXPECT_GE(xmem_find(code), 0);
  EXPECT_GE(xmem_find(older), 0);
  EXPECT_EQ(xmem_tracked_bytes, bytes - 32);
  xmem_free("", 5, code);
  xmem_free("", 5, older);
}

TEST_F(TrackedAllocator, UnknownAndFreedBlocksNeverReachTheHeap) {
  int on_stack = 3;
  void* untracked = script_space_alloc(32);
  void* block = xmem_alloc("", 1, 32);
  xmem_free("", 1, block);
  uint32_t bytes = xmem_tracked_bytes, items = xmem_item_count;

  xmem_free("", 2, &on_stack);
  xmem_free("", 2, block);  // already freed
  xmem_free("", 2, untracked);
  EXPECT_EQ(xmem_realloc("", 2, block, 64), nullptr);
  EXPECT_EQ(xmem_script_realloc(&on_stack, 64), nullptr);
  xmem_script_free(block);
  EXPECT_EQ(messages.size(), 6u);
  for (const std::string& text : messages)
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
  EXPECT_EQ(xmem_tracked_bytes, bytes);
  EXPECT_EQ(xmem_item_count, items);

  // Scripts may free only their own heap blocks, not interpreter memory.
  char* name = string_save("symbol name");
  messages.clear();
  xmem_script_free(name);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_GE(xmem_find(name), 0);
  EXPECT_STREQ(name, "symbol name");
  xmem_free("", 3, name);
  xmem_script_free(nullptr);
  script_space_free(untracked);
}

TEST_F(TrackedAllocator, ScriptHeapBlocksAreZeroedTrackedAndFreeable) {
  uint32_t items = xmem_item_count;
  void* block = xmem_script_alloc(100);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(all_zero(block, 100));
  EXPECT_EQ(xmem_record(block)->mark, XMEM_MARK_SCRIPT_HEAP);
  block = xmem_script_realloc(block, 5000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(xmem_record(block)->mark, XMEM_MARK_SCRIPT_HEAP);
  xmem_script_free(block);
  EXPECT_EQ(xmem_item_count, items);
  EXPECT_TRUE(messages.empty());
}

// A game's end frees its script-heap blocks however they came and went
// (moved by realloc, freed in any order, by realloc to 0, by the
// interpreter's own free, by a roll-back), and nothing else; their pages go
// back to the system.
TEST_F(TrackedAllocator, AGamesEndFreesEveryScriptHeapBlockAndNothingElse) {
  ASSERT_TRUE(xmem_release_script_heap(nullptr));
  const uint32_t bytes = xmem_tracked_bytes, items = xmem_item_count;
  void* kept = xmem_try_alloc("", 1, 64);
  void* code = xmem_try_alloc("", 2, 64);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(code, nullptr);
  xmem_set_mark("", 2, code, XMEM_MARK_CODE);
  // Taken out of the heap, a block stays when the heap goes.
  void* unmarked = xmem_script_alloc(64);
  ASSERT_NE(unmarked, nullptr);
  xmem_set_mark("", 3, unmarked, XMEM_MARK_NEW);

  std::vector<void*> blocks;
  for (uint32_t i = 0; i < 3000; i++) {
    blocks.push_back(xmem_script_alloc(16 + (i * 37) % 5000));
    ASSERT_NE(blocks.back(), nullptr);
  }
  for (uint32_t i = 0; i < blocks.size(); i += 3) {
    blocks[i] = xmem_script_realloc(blocks[i], i % 2 ? 20000 : 8);
    ASSERT_NE(blocks[i], nullptr);
  }
  uint32_t freed = 0;
  for (uint32_t i = 1; i < blocks.size(); i += 7, freed++) {
    if (i % 3 == 1)
      xmem_script_free(blocks[i]);
    else if (i % 3 == 2)
      EXPECT_EQ(xmem_script_realloc(blocks[i], 0), nullptr);
    else
      xmem_free("", 4, blocks[i]);
  }
  const uint32_t first = xmem_sequence + 1;
  for (uint32_t i = 0; i < 100; i++)
    ASSERT_NE(xmem_script_alloc(100), nullptr);
  xmem_free_range(first, xmem_sequence + 1);
  EXPECT_EQ(xmem_script_heap_count(), blocks.size() - freed);

  void* large = xmem_script_alloc(8u << 20);
  ASSERT_NE(large, nullptr);
  std::memset(large, 1, 8u << 20);
  const uint32_t page = uint32_t((reinterpret_cast<uintptr_t>(large) - SCRIPT_SPACE_BASE) >> SCRIPT_SPACE_PAGE_SHIFT);
  ASSERT_TRUE(script_space_page_committed(page + 16));

  EXPECT_TRUE(xmem_release_script_heap(nullptr));
  script_space_decommit_freed();
  EXPECT_EQ(xmem_script_heap_count(), 0u);
  EXPECT_FALSE(script_space_page_committed(page + 16));
  EXPECT_NE(xmem_record(kept), nullptr);
  EXPECT_NE(xmem_record(code), nullptr);
  EXPECT_NE(xmem_record(unmarked), nullptr);
  // The heap works as before once it is empty.
  void* again = xmem_script_alloc(100);
  ASSERT_NE(again, nullptr);
  xmem_script_free(again);
  xmem_free("", 5, kept);
  xmem_free("", 5, code);
  xmem_free("", 5, unmarked);
  EXPECT_EQ(xmem_tracked_bytes, bytes);
  EXPECT_EQ(xmem_item_count, items);
  EXPECT_TRUE(messages.empty());
}

int stop_looks = 0;
bool stop_at_once() {
  stop_looks++;
  return true;
}
bool never_stop() {
  stop_looks++;
  return false;
}

// However many blocks a game holds, and however large, the release looks at
// the stop within every 16,384 blocks and every 64 MiB, and a stop ends it
// there; the blocks not yet freed stay tracked.
TEST_F(TrackedAllocator, AGamesEndLooksAtTheStopBetweenBoundedSteps) {
  ASSERT_TRUE(xmem_release_script_heap(nullptr));
  const struct {
    uint32_t blocks;
    uint32_t size;
    uint32_t most_between_looks;
  } cases[] = {{100000, 16, 16384}, {40, 4u << 20, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    for (uint32_t i = 0; i < c.blocks; i++)
      ASSERT_NE(xmem_script_alloc(c.size), nullptr);
    stop_looks = 0;
    EXPECT_FALSE(xmem_release_script_heap(stop_at_once));
    EXPECT_EQ(stop_looks, 1);
    EXPECT_GE(xmem_script_heap_count(), c.blocks - c.most_between_looks);
    EXPECT_LT(xmem_script_heap_count(), c.blocks);
    const uint32_t left = xmem_script_heap_count();
    stop_looks = 0;
    EXPECT_TRUE(xmem_release_script_heap(never_stop));
    EXPECT_GE(uint32_t(stop_looks), left / c.most_between_looks);
    EXPECT_EQ(xmem_script_heap_count(), 0u);
  }
}

TEST_F(TrackedAllocator, HostBlocksAreTrackedLimitedAndRolledBackOutsideTheSpace) {
  uint32_t mark = xmem_sequence + 1;
  uint32_t bytes = xmem_tracked_bytes;
  void* host = xmem_try_alloc_host("", 1, 40);
  ASSERT_NE(host, nullptr);
  EXPECT_FALSE(script_space_owns(host));
  EXPECT_TRUE(all_zero(host, 40));
  EXPECT_EQ(xmem_tracked_bytes, bytes + 40);
  host = xmem_try_realloc("", 2, host, 4000);
  ASSERT_NE(host, nullptr);
  EXPECT_FALSE(script_space_owns(host));
  EXPECT_EQ(xmem_record(host)->size, 4000u);
  xmem_free_range(mark, xmem_sequence + 1);
  EXPECT_EQ(xmem_find(host), -1);
  EXPECT_EQ(xmem_tracked_bytes, bytes);

  xmem_game_running = true;
  with_tracked(1000, 1100, [&] { EXPECT_EQ(xmem_try_alloc_host("", 3, 101), nullptr); });
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(TrackedAllocator, NodesCountLikeBlocksWithoutRecordsAndMeetTheLimit) {
  uint32_t bytes = xmem_tracked_bytes, items = xmem_item_count, sequence = xmem_sequence;
  // A freed node is given out again zero-filled, a large one too.
  for (size_t size : {24u, 24u, 88u, 300u}) {
    auto* node = static_cast<unsigned char*>(xmem_try_alloc_node(size));
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(script_space_owns(node));
    EXPECT_TRUE(all_zero(node, size));
    EXPECT_EQ(xmem_tracked_bytes, bytes + size);
    EXPECT_EQ(xmem_item_count, items + 1);
    EXPECT_EQ(xmem_find(node), -1);
    std::memset(node, 0xAB, size);
    xmem_free_node(node, size);
    EXPECT_EQ(xmem_tracked_bytes, bytes);
    EXPECT_EQ(xmem_item_count, items);
  }
  EXPECT_EQ(xmem_sequence, sequence + 4);
  xmem_game_running = true;
  script_compile_flag = 1;
  with_tracked(1000, 1100, [&] {
    void* fits = xmem_try_alloc_node(100);
    ASSERT_NE(fits, nullptr);
    xmem_free_node(fits, 100);
    EXPECT_EQ(xmem_try_alloc_node(101), nullptr);
  });
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("pelMaxGameMem=1101 or more"), std::string::npos);
}

// Once every small host block is back, the next ones are carved in the
// order they are asked for, not handed out in the order the last were freed.
TEST_F(TrackedAllocator, SmallHostBlocksComeInTheOrderMadeOnceAllAreBack) {
  if (!PEL_BLOCK_CACHE || xmem_live_host_blocks != 0)
    GTEST_SKIP() << "blocks of the cache only, none live: " << xmem_live_host_blocks;
  std::vector<void*> first;
  for (int i = 0; i < 64; i++)
    first.push_back(xmem_try_alloc_node(24));
  std::vector<void*> shuffled = first;
  std::reverse(shuffled.begin(), shuffled.end());
  std::rotate(shuffled.begin(), shuffled.begin() + 17, shuffled.end());
  for (void* block : shuffled)
    xmem_free_node(block, 24);
  EXPECT_EQ(xmem_live_host_blocks, 0u);
  std::vector<void*> again;
  for (int i = 0; i < 64; i++)
    again.push_back(xmem_try_alloc_node(24));
  EXPECT_EQ(again, first);
  for (void* block : again)
    xmem_free_node(block, 24);
}

TEST_F(TrackedAllocator, RecordsFindMarkAndSequence) {
  uint32_t before = xmem_sequence;
  char* text = string_save("abc");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(xmem_record(text)->size, 4u);
  EXPECT_EQ(xmem_record(text)->sequence, before + 1);
  EXPECT_EQ(xmem_record(text)->mark, XMEM_MARK_NEW);
  EXPECT_GE(xmem_find(text), 0);
  EXPECT_EQ(xmem_set_mark("", 1, text, XMEM_MARK_CODE), 1);
  EXPECT_EQ(xmem_record(text)->mark, XMEM_MARK_CODE);
  int on_stack = 0;
  EXPECT_EQ(xmem_find(&on_stack), -1);
  EXPECT_EQ(xmem_set_mark("", 1, &on_stack, 1), 0);
  EXPECT_EQ(string_save(nullptr), nullptr);
  xmem_free("", 1, text);
  EXPECT_EQ(xmem_find(text), -1);
}

TEST_F(TrackedAllocator, FreedSlotsAreReusedAndBucketsGrow) {
  // Many blocks in one run: every one keeps its own record.
  std::vector<void*> blocks;
  uint32_t items = xmem_item_count;
  for (int i = 0; i < 3000; i++)
    blocks.push_back(xmem_alloc("", i, 24));
  EXPECT_EQ(xmem_item_count, items + 3000);
  for (void* block : blocks)
    ASSERT_GE(xmem_find(block), 0);
  for (void* block : blocks)
    xmem_free("", 0, block);
  EXPECT_EQ(xmem_item_count, items);
  EXPECT_TRUE(messages.empty());
}

TEST_F(TrackedAllocator, ABucketReusesTheSlotFreedLastFirst) {
  // Blocks of one bucket until three share it; the others wait.
  std::vector<void*> waiting, same;
  uint32_t bucket = XMEM_BUCKETS;
  for (int i = 0; i < 5000 && same.size() < 3; i++) {
    void* block = xmem_alloc("", i, 40);
    uint32_t home = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)) % XMEM_BUCKETS;
    if (bucket == XMEM_BUCKETS)
      bucket = home;
    (home == bucket ? same : waiting).push_back(block);
  }
  ASSERT_EQ(same.size(), 3u);
  int slots[3];
  for (int i = 0; i < 3; i++)
    slots[i] = xmem_find(same[i]);
  for (void* block : same)
    xmem_free("", 0, block);
  // The next blocks that land in the bucket take the freed slots in reverse.
  std::vector<int> reused;
  for (int i = 0; i < 20000 && reused.size() < 3; i++) {
    void* block = xmem_alloc("", i, 40);
    if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)) % XMEM_BUCKETS == bucket)
      reused.push_back(xmem_find(block));
    waiting.push_back(block);
  }
  EXPECT_EQ(reused, (std::vector<int>{slots[2], slots[1], slots[0]}));
  for (void* block : waiting)
    xmem_free("", 0, block);
}

TEST_F(TrackedAllocator, FreesGiveBackTheSizeTheBlockHasNow) {
  // Whatever changed a block's size since it was made (a reallocation in
  // place or moved, a reserved block's count), its free takes exactly that
  // size off the total.
  uint32_t bytes = xmem_tracked_bytes, items = xmem_item_count;
  void* shrunk = xmem_try_alloc("", 0, 100);
  ASSERT_EQ(xmem_try_realloc("", 0, shrunk, 60), shrunk) << "a shrink stays in place";
  void* grown = xmem_try_alloc("", 0, 24);
  grown = xmem_try_realloc("", 0, grown, 5000);
  void* host = xmem_try_alloc_host("", 0, 40);
  host = xmem_try_realloc("", 0, host, 300);
  void* reserved = xmem_try_reserve("", 0, 4096, 64);
  ASSERT_NE(reserved, nullptr);
  ASSERT_TRUE(xmem_try_resize_reserved("", 0, reserved, 1000));
  EXPECT_EQ(xmem_tracked_bytes, bytes + 60 + 5000 + 300 + 1000);
  EXPECT_EQ(xmem_record(reserved)->size, 1000u);
  ASSERT_TRUE(xmem_try_resize_reserved("", 0, reserved, 4096));
  for (void* block : {shrunk, grown, host, reserved})
    xmem_free("", 0, block);
  EXPECT_EQ(xmem_tracked_bytes, bytes);
  EXPECT_EQ(xmem_item_count, items);
  EXPECT_TRUE(messages.empty());
}

// While the player shuts down the host may refuse the growth of the record
// list or a host block. Failing the n-th host request, for every n over a
// workload, ends each operation in a refusal that loses nothing: NULL, the
// old block intact and tracked, totals that add up. Blocks stay live from one
// round to the next, so the record list keeps growing under the failures.
struct Kept {
  void* block;
  size_t size;
  char fill;
};

bool kept_intact(const Kept& kept) {
  const MemoryRecord* record = xmem_record(kept.block);
  if (!record || record->size != kept.size)
    return false;
  for (size_t i = 0; i < kept.size; i++)
    if (static_cast<char*>(kept.block)[i] != kept.fill)
      return false;
  return true;
}

bool round_survives_failure_at(int32_t n, std::vector<Kept>& kept) {
  bool sound = true;
  engine_alloc_fail_next(1, n);
  for (int i = 0; i < 1000 && sound; i++) {
    size_t size = 8 + i % 40;
    uint32_t items = xmem_item_count, bytes = xmem_tracked_bytes;
    void* block = i % 7 == 0 ? xmem_try_alloc_host("", i, size) : xmem_try_alloc("", i, size);
    if (!block) {
      sound = xmem_item_count == items && xmem_tracked_bytes == bytes;
      continue;
    }
    char fill = static_cast<char>('a' + i % 26);
    std::memset(block, fill, size);
    kept.push_back({block, size, fill});
    if (i % 5 == 0) {
      Kept& old = kept[size_t(i * 7919) % kept.size()];
      size_t grown = old.size < 200 ? old.size + 24 : 8;
      void* moved = xmem_try_realloc("", i, old.block, grown);
      if (!moved) {
        sound = kept_intact(old);
        continue;
      }
      for (size_t k = 0; k < std::min(old.size, grown) && sound; k++)
        sound = static_cast<char*>(moved)[k] == old.fill;
      std::memset(moved, old.fill, grown);
      old.block = moved;
      old.size = grown;
      sound = sound && kept_intact(old);
    }
  }
  engine_alloc_fail_next(0);
  return sound;
}

// A child's failed checks go to its standard error as well: its exit status
// alone does not tell them from the quiet end that a refused operator new
// takes in that state (status 5).
int reported(int failures) {
  if (failures)
    std::fprintf(stderr, "%d checks failed\n", failures);
  return failures;
}

// The number of failed checks (at most 100); runs in a child process.
int shutting_down_workload() {
  SetShuttingDown();
  script_set_message_callback([](const char*) {});
  uint32_t bytes = xmem_tracked_bytes, items = xmem_item_count;
  std::vector<Kept> kept;
  kept.reserve(200000);  // operator new must not meet the failures
  int failures = 0;
  for (int32_t n = 0; n < 150; n++)
    failures += round_survives_failure_at(n, kept) ? 0 : 1;
  for (const Kept& block : kept) {
    failures += kept_intact(block) ? 0 : 1;
    xmem_free("", 0, block.block);
  }
  failures += xmem_tracked_bytes == bytes && xmem_item_count == items ? 0 : 1;
  return failures > 100 ? 100 : failures;
}

TEST_F(TrackedAllocator, RefusedHostRequestsWhileShuttingDownLoseNothing) {
  EXPECT_EXIT(std::exit(reported(shutting_down_workload())), ::testing::ExitedWithCode(0), "");
}

// Small host blocks come from slabs, and a new slab may need a longer slab
// list: two host requests for one block. Failing the second of every such
// pair ends in a refusal (NULL, totals unchanged) that the next request
// overcomes, never in the quiet end of the process; the blocks made before
// keep their bytes.
int slab_growth_workload() {
  SetShuttingDown();
  script_set_message_callback([](const char*) {});
  constexpr size_t kSize = 128;
  std::vector<unsigned char*> nodes;
  nodes.reserve(300000);  // operator new must not meet the failures
  int failures = 0, refusals = 0;
  for (int i = 0; i < 300000 && refusals < 3; i++) {
    uint32_t bytes = xmem_tracked_bytes, items = xmem_item_count;
    engine_alloc_fail_next(1, 1);
    auto* node = static_cast<unsigned char*>(xmem_try_alloc_node(kSize));
    bool refused = !engine_alloc_failures_pending();
    engine_alloc_fail_next(0);
    if (refused) {
      refusals++;
      failures += !node && xmem_tracked_bytes == bytes && xmem_item_count == items ? 0 : 1;
      node = static_cast<unsigned char*>(xmem_try_alloc_node(kSize));
    }
    if (!node)
      return 100;
    std::memset(node, static_cast<unsigned char>(i), kSize);
    nodes.push_back(node);
  }
  failures += refusals == 3 ? 0 : 1;
  for (size_t i = 0; i < nodes.size(); i++) {
    failures += nodes[i][0] == static_cast<unsigned char>(i) &&
                        nodes[i][kSize - 1] == static_cast<unsigned char>(i)
                    ? 0
                    : 1;
    xmem_free_node(nodes[i], kSize);
  }
  return failures > 100 ? 100 : failures;
}

TEST_F(TrackedAllocator, ARefusedSlabListGrowthWhileShuttingDownIsARefusal) {
  if (!PEL_BLOCK_CACHE)
    GTEST_SKIP() << "small host blocks come from the heap one by one";
  EXPECT_EXIT(std::exit(reported(slab_growth_workload())), ::testing::ExitedWithCode(0), "");
}

}  // namespace
