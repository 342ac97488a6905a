// The string tables: interning, truncation to a mark and removal by name.
#include <gtest/gtest.h>

#include "interpreter/text/source_table.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

namespace {

// Each test gets its own `table_`, while `source_file_table` is a global that outlives the
// fixture, so teardown must empty both or names left by one test would change the counts of the
// next.
class SourceTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(xmem_init()); }
  void TearDown() override {
    intern_table_clear(&table_);
    intern_table_clear(&source_file_table);
  }
  InternTable table_;
};

TEST_F(SourceTableTest, AddingTheSameTextReturnsTheStoredCopy) {
  // Taken before the first add, so that the check below measures the growth and not whatever is
  // already tracked.
  uint32_t items = xmem_item_count;
  const char* first = intern_table_add(&table_, "STRING");
  const char* second = intern_table_add(&table_, "STRING");
  EXPECT_EQ(first, second);
  EXPECT_EQ(table_.count(), 1);
  EXPECT_EQ(xmem_item_count, items + 1);  // one tracked copy
  EXPECT_GE(xmem_find(first), 0);
  EXPECT_FALSE(script_space_owns(first));  // a key no script store can change
  EXPECT_EQ(intern_table_find(&table_, "STRING"), first);
  EXPECT_EQ(intern_table_find(&table_, "other"), nullptr);
}

TEST_F(SourceTableTest, TruncateRemovesEntriesAboveTheMark) {
  intern_table_add(&table_, "a");
  // The mark is the count itself, here 1: truncating to it at once removes nothing, and after "b"
  // and "c" raise the count to 3 it drops just those two.
  int32_t mark = table_.count();
  intern_table_truncate(&table_, mark);
  EXPECT_EQ(table_.count(), 1);
  const char* b = intern_table_add(&table_, "b");
  intern_table_add(&table_, "c");
  intern_table_truncate(&table_, mark);
  EXPECT_EQ(table_.count(), 1);
  // `b` serves only as an address to look up here; its text must not be read after the truncation.
  EXPECT_EQ(xmem_find(b), -1);
  EXPECT_EQ(intern_table_find(&table_, "c"), nullptr);
  EXPECT_NE(intern_table_add(&table_, "b"), nullptr);  // can come back
}

TEST_F(SourceTableTest, FileTableRemovalKeepsTheOrderOfTheRest) {
  intern_table_add(&source_file_table, "one");
  intern_table_add(&source_file_table, "two");
  intern_table_add(&source_file_table, "three");
  EXPECT_EQ(source_file_known("two"), 1);
  EXPECT_EQ(file_table_remove("two"), 1);
  EXPECT_EQ(source_file_known("two"), 0);
  // A name no longer in the table gives -1. The 1 for a removal is no position: "one" at index 0
  // gives it too.
  EXPECT_EQ(file_table_remove("two"), -1);
  // Fatal on a mismatch, since the next lines index both entries.
  ASSERT_EQ(source_file_table.count(), 2);
  EXPECT_STREQ(source_file_table.items[0], "one");
  EXPECT_STREQ(source_file_table.items[1], "three");
  EXPECT_EQ(file_table_remove("one"), 1);
  EXPECT_EQ(file_table_remove("three"), 1);
  EXPECT_EQ(source_file_table.count(), 0);
  EXPECT_EQ(source_file_table.items.capacity(), 0u);  // the empty table holds no array
  EXPECT_NE(intern_table_add(&source_file_table, "again"), nullptr);
}

}  // namespace
