// The list of a name's actors: actors leave in any order at a count of
// moves and slot readings in proportion to them (no search, no shift of the
// rest) and with little of the list copied as it empties, walks skip the
// holes and see the others in the order they joined, and a map's lists go
// with their last actor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "foundation/ActorList.h"
#include "foundation/ActorNameMap.h"
#include "support/HeapCount.h"

namespace {

// Stand-ins for actors: addresses into a block of slots, one slot each,
// every use of a slot counted.
constexpr int kListActors = 20000;
int32_t listSlots[kListActors];
uint64_t slotUses = 0;

Actor* ListActor(int i) { return reinterpret_cast<Actor*>(&listSlots[i]); }
int32_t& CountedSlot(Actor* a)
{
    slotUses++;
    return *reinterpret_cast<int32_t*>(a);
}

std::vector<Actor*> Walk(const ActorList& list)
{
    std::vector<Actor*> out;
    for (Actor* a : list)
        out.push_back(a);
    return out;
}

} // namespace

TEST(ActorList, ActorsLeaveInAnyOrderAtACostInProportionToThem)
{
    std::fill(std::begin(listSlots), std::end(listSlots), -1);
    ActorList list;
    std::vector<Actor*> joined;
    for (int i = 0; i < kListActors; i++) {
        ASSERT_TRUE(list.PushBack(ListActor(i), CountedSlot));
        joined.push_back(ListActor(i));
    }
    std::vector<Actor*> order = joined;
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    slotUses = 0;
    for (size_t i = 0; i < order.size(); i++) {
        ASSERT_TRUE(list.Remove(order[i], CountedSlot));
        EXPECT_FALSE(list.Remove(order[i], CountedSlot)) << "gone already";
        if (i == order.size() / 3) {
            std::vector<Actor*> left;
            for (Actor* a : joined)
                if (listSlots[reinterpret_cast<int32_t*>(a) - listSlots] >= 0)
                    left.push_back(a);
            EXPECT_EQ(Walk(list), left);
            EXPECT_EQ(list.count, int32_t(left.size()));
            EXPECT_LE(list.Places(), 2 * list.count + 17);
        }
    }
    // Each removal reads two slots and writes one; every squeeze moves at
    // most the actors left, and squeezes come after as many removals.
    EXPECT_LE(slotUses, uint64_t(6 * kListActors));
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.Places(), 0);
    EXPECT_EQ(list.Last(), nullptr);
}

// A list emptied in any order squeezes its holes out again and again, each
// time with fewer actors; its storage is copied into a smaller one only once
// the actors fill an eighth of it, so the copies come to a few bytes an
// actor, not a new array at every halving.
TEST(ActorList, AListThatEmptiesCopiesLittleOfItsStorage)
{
    if (!HeapCounted())
        GTEST_SKIP() << "the heap keeps no count of its bytes";
    std::fill(std::begin(listSlots), std::end(listSlots), -1);
    ActorList list;
    std::vector<Actor*> order;
    for (int i = 0; i < kListActors; i++) {
        ASSERT_TRUE(list.PushBack(ListActor(i), CountedSlot));
        order.push_back(ListActor(i));
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    const uint64_t before = ThreadHeapBytesAllocated();
    for (Actor* a : order)
        list.Remove(a, CountedSlot);
    const uint64_t copied = ThreadHeapBytesAllocated() - before;
    EXPECT_EQ(list.count, 0);
    EXPECT_LE(copied, uint64_t(kListActors) * sizeof(Actor*) / 2);
}

TEST(ActorList, AHoleMovesNothingAndAJoinTakesTheHolesAway)
{
    std::fill(std::begin(listSlots), std::end(listSlots), -1);
    ActorList list;
    for (int i = 0; i < 100; i++)
        list.PushBack(ListActor(i), CountedSlot);
    // Holes punched while a walk reads the list by place: nobody moves.
    for (int i = 0; i < 100; i += 2)
        ASSERT_TRUE(list.Punch(ListActor(i), CountedSlot));
    EXPECT_EQ(list.Places(), 100);
    for (int place = 1; place < 100; place += 2)
        EXPECT_EQ(list.At(place), ListActor(place));
    EXPECT_EQ(list.At(0), nullptr);
    EXPECT_EQ(list.count, 50);
    // Holes at the end go at once.
    ASSERT_TRUE(list.Punch(ListActor(99), CountedSlot));
    EXPECT_EQ(list.Places(), 98);
    EXPECT_EQ(list.Last(), ListActor(97));
    // Outnumbering the actors, the holes go with the next join.
    for (int i = 1; i < 60; i += 2)
        list.Punch(ListActor(i), CountedSlot);
    list.PushBack(ListActor(100), CountedSlot);
    std::vector<Actor*> expected;
    for (int i = 61; i < 99; i += 2)
        expected.push_back(ListActor(i));
    expected.push_back(ListActor(100));
    EXPECT_EQ(Walk(list), expected);
    EXPECT_EQ(list.Places(), int32_t(expected.size()));
    for (int place = 0; place < list.Places(); place++)
        EXPECT_EQ(listSlots[reinterpret_cast<int32_t*>(list.At(place)) - listSlots], place);
}

TEST(ActorList, AMapsListGoesWithItsLastActor)
{
    std::fill(std::begin(listSlots), std::end(listSlots), -1);
    ActorNameMap map(CountedSlot);
    EngineString name("rock");
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(map.Join(name, ListActor(i)));
    map.Leave(name, ListActor(1));
    ASSERT_NE(map.Find(name), nullptr);
    EXPECT_EQ(Walk(*map.Find(name)), (std::vector<Actor*>{ListActor(0), ListActor(2)}));
    // A punched actor leaves its list to Tidy.
    map.Punch(name, ListActor(0));
    map.Tidy(name);
    EXPECT_EQ(map.Find(name)->count, 1);
    map.Punch(name, ListActor(2));
    map.Tidy(name);
    EXPECT_EQ(map.Find(name), nullptr);
    EXPECT_EQ(map.count, 0);
}
