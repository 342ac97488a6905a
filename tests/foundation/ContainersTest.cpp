// DynArray and ItemList: capacity rules, grow-on-index, aliasing and
// self-assignment, list ends, and element types that point into themselves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/DynArray.h"
#include "foundation/EngineString.h"
#include "foundation/ItemList.h"

namespace {

// Checks a growable array and a linked list from outside, by reading public fields such as count,
// capacity, data, head and tail after each operation. The array tests fix when storage grows,
// shrinks or is released, and what must hold when the source of an append or assignment lies in
// the array itself. The removal test puts a std::vector through the same edits and compares the
// two. The list tests watch both ends and the optional index of value pointers, which a push
// extends and a removal drops. The last test runs in a child process, so its changes to allocation
// state stay there.
TEST(DynArray, PushBackGrowsByPowersOfTwoAndRemoveKeepsCapacity) {
    DynArray<int> a;
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.data, nullptr);
    // Entry i is the smallest power of two that holds i + 1 elements: the fifth append moves 4 to
    // 8, the ninth 8 to 16.
    const int expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(a.PushBack(i * 10), i);
        EXPECT_EQ(a.capacity, expected[i]) << "after " << i + 1 << " appends";
    }
    // Remove takes a value, not a position, and returns how many elements went. The 8 left are
    // half of 16, a point at which SetCount would shrink; Remove does not.
    EXPECT_EQ(a.Remove(30), 1);
    EXPECT_EQ(a.Remove(30), 0);
    EXPECT_EQ(a.count, 8);
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a[3], 40);
    EXPECT_EQ(a[7], 80);
}

TEST(DynArray, SetCountShrinksOnlyAtHalf) {
    struct Case {
        // SetCount(8) on 16 slots is exactly half and shrinks, while 9 keeps all 16. A count of 0
        // still keeps one slot, unlike Clear, which leaves none.
        int from, to, capacity;
    } cases[] = {
        {16, 8, 8}, {16, 9, 16}, {16, 17, 32}, {16, 0, 1}, {5, 5, 8}, {0, 1, 1}, {0, 3, 4},
    };
    for (const Case& c : cases) {
        DynArray<int> a;
        a.SetCount(c.from);
        a.SetCount(c.to);
        EXPECT_EQ(a.count, c.to) << c.from << " -> " << c.to;
        EXPECT_EQ(a.capacity, c.capacity) << c.from << " -> " << c.to;
    }
}

TEST(DynArray, ShrinkKeepsLeadingElements) {
    DynArray<int> a;
    for (int i = 0; i < 16; i++) a.PushBack(i);
    // 4 is below half of 16, so the elements move to a smaller block and the first four must be
    // carried over.
    a.SetCount(4);
    ASSERT_EQ(a.capacity, 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(a[i], i);
}

TEST(DynArray, AtNegativeAddressesFirstAndGrowOnIndexExtends) {
    DynArray<int> a;
    a.growOnIndex = 1;
    a.zeroNewStorage = 1;
    // Index 10 raises the count to 11 and the capacity to the next power of two, 16. The elements
    // skipped on the way read as 0 because zeroNewStorage is set.
    a.At(10) = 7;
    EXPECT_EQ(a.count, 11);
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a[10], 7);
    EXPECT_EQ(a[3], 0);
    a.At(-5) = 9;
    EXPECT_EQ(a[0], 9);
}

TEST(DynArrayDeathTest, AtPastCountWithoutGrowFlagStops) {
    DynArray<int> a;
    a.PushBack(1);
    // Index 1 equals the count, so it is already one past the last element.
    EXPECT_DEATH(a.At(1), "outside count");
}

TEST(DynArray, AppendOfOwnElementWhileGrowing) {
    DynArray<EngineString> a;
    a.PushBack(EngineString("first name"));
    for (int i = 0; i < 6; i++) a.PushBack(a[0]); // each growth frees the storage a[0] lives in
    ASSERT_EQ(a.count, 7);
    for (const EngineString& s : a) EXPECT_STREQ(s.GetChars(), "first name");

    // Both self-appends happen at a full array, 1 to 2 and then 2 to 4, so the value must be read
    // before the old block goes.
    DynArray<int> b;
    b.PushBack(42);
    b.PushBack(b[0]);
    b.PushBack(b[1]);
    EXPECT_EQ(b[2], 42);
}

TEST(DynArray, AssignCopiesFlagsAndSurvivesSelfAssignment) {
    DynArray<EngineString> a;
    a.growOnIndex = 1;
    a.At(2).AssignChars("two");
    const DynArray<EngineString>& same = a;
    // Source and target are one object: releasing the target's storage before copying would lose
    // "two".
    a = same;
    ASSERT_EQ(a.count, 3);
    EXPECT_STREQ(a[2].GetChars(), "two");

    DynArray<EngineString> b;
    b.Assign(a);
    EXPECT_EQ(b.count, 3);
    EXPECT_EQ(b.capacity, a.capacity);
    EXPECT_EQ(b.growOnIndex, 1);
    EXPECT_STREQ(b[2].GetChars(), "two");
    // The copy owns its elements, so a later change in a must not show in b.
    a[2].AssignChars("changed");
    EXPECT_STREQ(b[2].GetChars(), "two");

    DynArray<EngineString> empty;
    // Assigning an empty array also gives up the old storage, where SetCount(0) would keep one
    // slot.
    b = empty;
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(b.capacity, 0);
    EXPECT_EQ(b.data, nullptr);
}

TEST(DynArray, ZeroFlagDoesNotWipeConstructedElements) {
    DynArray<EngineString> a;
    a.zeroNewStorage = 1;
    a.PushBack(EngineString("kept through growth"));
    // Growing to 9 relocates a[0] and constructs the rest. Zeroing has to come before
    // construction, or it would erase what the constructors set up.
    a.SetCount(9);
    EXPECT_STREQ(a[0].GetChars(), "kept through growth");
    EXPECT_EQ(a[8].Length(), 0);
    a[8].AssignChars("late");
    EXPECT_STREQ(a[8].GetChars(), "late");
}

TEST(DynArray, ClearReleasesStorage) {
    DynArray<int> a;
    a.SetCount(100);
    a.Clear();
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.data, nullptr);
}

TEST(DynArray, RemoveAtKeepsTheOrderFromEitherEnd) {
    // Strings point into themselves: every element must be copied by
    // assignment, also the ones RemoveAt leaves before the array's start.
    DynArray<EngineString> a;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; i++) {
        std::string text = "actor number " + std::to_string(i);
        a.PushBack(EngineString(text.c_str()));
        expected.push_back(text);
    }
    // Reads through a.data, so data itself must point at the first remaining element after
    // removals at the front.
    auto same = [&] {
        if (a.count != int32_t(expected.size()))
            return false;
        for (int32_t i = 0; i < a.count; i++)
            if (expected[size_t(i)] != a.data[i].GetChars())
                return false;
        return true;
    };
    // Oldest first, newest first, then from the middle on both sides.
    for (int32_t at : {0, 0, 0, 36, 35, 1, 30, 3, 15, 16}) {
        a.RemoveAt(at);
        expected.erase(expected.begin() + at);
        ASSERT_TRUE(same()) << "after removing at " << at;
    }
    // Growing and copying after removals at the front.
    for (int i = 0; i < 20; i++) {
        std::string text = "late " + std::to_string(i);
        a.PushBack(EngineString(text.c_str()));
        expected.push_back(text);
        // Each round adds one and drops the oldest, so the count stays at the 30 left by the ten
        // removals above.
        a.RemoveAt(0);
        expected.erase(expected.begin());
    }
    EXPECT_TRUE(same());
    // Taken before the cut to 3, so it must still hold 30 elements afterwards.
    DynArray<EngineString> copy(a);
    a.SetCount(3);
    expected.resize(3);
    EXPECT_TRUE(same());
    EXPECT_EQ(copy.count, 30);
    while (a.count > 0)
        a.RemoveAt(0);
    // An array emptied from the front must restart at position 0 and remain usable.
    EXPECT_EQ(a.PushBack(EngineString("again")), 0);
    EXPECT_STREQ(a.data[0].GetChars(), "again");
}

class IntList : public ItemList<int> {};
class PairList : public ItemList<EngineString> {};

// Follows next from the head, so it proves order and forward links but says nothing about tail;
// the tests check that separately.
std::vector<int> Values(const IntList& list) {
    std::vector<int> v;
    for (auto* n = list.head; n != nullptr; n = n->next) v.push_back(n->value);
    return v;
}

TEST(ItemList, PushesPopsAndEnds) {
    IntList list;
    list.PushBack(1);
    EXPECT_EQ(list.head, list.tail);
    EXPECT_EQ(list.count, 1);
    // Removing the sole node has to clear both ends; a tail left behind would make the next
    // PushBack link to a freed node.
    list.PopBack();
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);

    list.PushBack(2);
    list.PushFront(1);
    list.PushBack(3);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.tail->value, 3);
    list.PopBack();
    EXPECT_EQ(list.tail->value, 2);
    list.PopFront();
    EXPECT_EQ(Values(list), (std::vector<int>{2}));
    EXPECT_EQ(list.head, list.tail);
    list.PopFront();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.tail, nullptr);
    list.PopFront(); // empty: nothing
    list.PopBack();
    EXPECT_EQ(list.count, 0);
    list.PushBack(5);
    EXPECT_EQ(Values(list), (std::vector<int>{5}));
}

TEST(ItemList, RemoveMovesTailBack) {
    IntList list;
    for (int v : {1, 2, 3, 2}) list.PushBack(v);
    // Removes the first match and no more: {1, 2, 3, 2} becomes {1, 3, 2}. The second call takes
    // the last node, so tail must step back to 3 for PushBack(4) to link correctly.
    EXPECT_EQ(list.Remove(2), 1);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(list.Remove(2), 1);
    EXPECT_EQ(list.tail->value, 3);
    EXPECT_EQ(list.Remove(9), 0);
    list.PushBack(4);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 4}));
}

TEST(ItemList, ClearLeavesPointedObjectsAlive) {
    int objects[3] = {7, 8, 9};
    ItemList<int*> list;
    for (int& o : objects) list.PushBack(&o);
    // Clear frees the nodes, not what their values point to; these objects are on the stack and
    // must not be deleted.
    list.Clear();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(objects[1], 8);
}

TEST(ItemList, AssignCopiesInOrderAndSurvivesSelfAssignment) {
    PairList a;
    a.PushBack(EngineString("one"));
    a.PushBack(EngineString("two"));
    const PairList& same = a;
    a = same;
    ASSERT_EQ(a.count, 2);
    EXPECT_STREQ(a.tail->value.GetChars(), "two");
    PairList b(a);
    // The argument refers to a value inside the same list.
    b.PushBack(b.head->value);
    ASSERT_EQ(b.count, 3);
    EXPECT_STREQ(b.tail->value.GetChars(), "one");
    EXPECT_EQ(a.count, 2);
}

TEST(ItemList, IndexArrayIsMaintainedOnlyWhenItExists) {
    IntList plain;
    plain.PushBack(1);
    EXPECT_EQ(plain.index.data, nullptr);

    IntList indexed;
    // Giving the index storage switches its upkeep on. It holds one entry more than the list, a
    // closing null: three values make four entries.
    indexed.index.SetCount(1);
    indexed.index.data[0] = nullptr;
    indexed.PushBack(10);
    indexed.PushBack(20);
    indexed.PushFront(5); // its pointer goes to position count, as a push at the back
    ASSERT_EQ(indexed.index.count, 4);
    EXPECT_EQ(*indexed.index.data[0], 10);
    EXPECT_EQ(*indexed.index.data[1], 20);
    EXPECT_EQ(*indexed.index.data[2], 5);
    EXPECT_EQ(indexed.index.data[3], nullptr);
    // A single pop discards the whole index instead of closing the gap.
    indexed.PopFront();
    EXPECT_EQ(indexed.index.data, nullptr);
}

} // namespace

// While shutting down a list's index may fail to grow: it is then dropped,
// as a removal drops it, never left short of an entry.
[[noreturn]] static void GrowListIndexWithStorageRefused() {
    SetShuttingDown();
    ItemList<int> list;
    list.PushBack(1);
    list.index.Resize(2);
    list.PushBack(2);  // the index grows to 4 entries
    list.PushBack(3);
    // Three values and the closing null fill the 4 entries, so the fourth push needs a fifth and
    // must grow the index.
    engine_alloc_fail_next(1, 1);  // the node, then the index's growth
    list.PushBack(4);
    // No failure may still be pending, which shows the refusal really struck; the value itself
    // must have been added all the same.
    bool ok = !engine_alloc_failures_pending() && list.count == 4 && !list.index.HasStorage();
    // _exit ends the child without running exit handlers or static destructors, and its code
    // carries the verdict to the parent.
    _exit(ok ? 0 : 1);
}

TEST(ItemListDeathTest, AnIndexThatCannotGrowIsDropped) {
    EXPECT_EXIT(GrowListIndexWithStorageRefused(), ::testing::ExitedWithCode(0), "");
}
