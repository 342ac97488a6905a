// The map and list instances of the engine and its modules: each header
// stands on its own (value types of later modules stay declared only), and
// each instance that departs from the template keeps its departure.
#include <gtest/gtest.h>

#include <SDL/SDL_keysym.h>

#include <set>
#include <string>

#include "foundation/ActionDispatchMap.h"
#include "foundation/ActionRecordList.h"
#include "foundation/ActorFlagMap.h"
#include "foundation/ActorIndexMap.h"
#include "foundation/ActorKeywordMap.h"
#include "foundation/ActorNameMap.h"
#include "foundation/ActorTextList.h"
#include "foundation/ActorTimeMap.h"
#include "foundation/AnimationListMap.h"
#include "foundation/ButtonActionMap.h"
#include "foundation/CloneCounterMap.h"
#include "foundation/GameVariableMap.h"
#include "foundation/KeyActionMap.h"
#include "foundation/KeyRemapMap.h"
#include "foundation/NameByteMap.h"
#include "foundation/NameCountMap.h"
#include "foundation/NamedActionMap.h"
#include "foundation/NodeIdMap.h"
#include "foundation/OffsetIndexMap.h"
#include "foundation/PathMap.h"
#include "foundation/PeerActorMap.h"
#include "foundation/PeerEventMap.h"
#include "foundation/PeerLastKeyMap.h"
#include "foundation/PeerMouseMap.h"
#include "foundation/PeerTimeMap.h"
#include "foundation/PendingActionMap.h"
#include "foundation/PressedKeyMap.h"
#include "foundation/RegionSet.h"
#include "foundation/ScriptActorList.h"
#include "foundation/ScriptMap.h"
#include "foundation/SequenceList.h"
#include "foundation/SequenceMap.h"
#include "foundation/SoundMap.h"
#include "foundation/SpriteActionMap.h"
#include "foundation/TileNameMap.h"
#include "foundation/TileSlotMap.h"
#include "foundation/TimerDefinitionMap.h"
#include "foundation/TimerEntryMap.h"
#include "foundation/TimerIdMap.h"
#include "foundation/TimerSet.h"

namespace {

// Distinct fake addresses; the maps never dereference them.
template <typename T>
T* Fake(uintptr_t n) {
    // The factor 64 spaces the addresses, so 1 becomes 0x40 and 2 becomes 0x80; n must not be 0
    // where a test needs a non-null pointer.
    return reinterpret_cast<T*>(n * 64);
}

// Gathers the addresses of the nodes themselves, so that a test can tell a recycled node from a
// new one. The addresses are only compared, as a node may have left the map since.
template <typename Map>
std::set<const void*> NodeAddresses(Map& map) {
    std::set<const void*> nodes;
    for (auto& node : map)
        nodes.insert(&node);
    return nodes;
}

}  // namespace

TEST(MapInstances, KeyRemapMapHashesTheLow16BitsAndComparesAll) {
    KeyRemapMap map;
    // Both keys have the low 16 bits 0x0061, so they hash alike and only the full comparison keeps
    // 0x61 and 0x10061 apart.
    int32_t a = 0x61, b = 0x61 + 0x10000;
    map.Add(a, 1);
    map.Add(b, 2);
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(*map.Find(a), 1);
    EXPECT_EQ(*map.Find(b), 2);
    // The link shows that the hash really dropped the high bits: with 137 buckets, a hash of the
    // whole key would put 0x10061 in bucket 10 and 0x61 in bucket 97.
    EXPECT_EQ(map.buckets[0x61 % map.bucketCount]->next != nullptr, true);  // one chain
}

TEST(MapInstances, PointerKeysAreWhole) {
    // Pointers that differ only above bit 31 are different keys.
    auto* high = reinterpret_cast<Actor*>(uintptr_t(64) + (uintptr_t(1) << 40));
    // Both keys have the low 32 bits 0x40. Compared by those alone, the second Add would replace
    // the first value and leave a count of 1.
    ActorFlagMap flags;
    flags.Add(Fake<Actor>(1), 1);
    flags.Add(high, 2);
    EXPECT_EQ(flags.count, 2);
    EXPECT_EQ(*flags.Find(high), 2);
}

TEST(MapInstances, NetAddressKeys) {
    PeerTimeMap times;
    // The fields of both keys add up to 15, so even a hash that merely summed them would leave it
    // to the comparison to tell the keys apart.
    times.Add({10, 5}, 100);
    times.Add({11, 4}, 200);
    EXPECT_EQ(times.count, 2);
    EXPECT_EQ(*times.Find({10, 5}), 100u);
    EXPECT_EQ(*times.Find({11, 4}), 200u);
    EXPECT_EQ(NetAddress().address, 0xFFFFFFFFu);

    PeerEventMap events;
    NetEventList list;
    list.PushBack(Fake<NetEvent>(1));
    list.PushBack(Fake<NetEvent>(2));
    events.Add({1, 1}, list);
    NetEventList other;
    other.PushBack(Fake<NetEvent>(3));
    // Adding under a present key replaces the whole list and does not append, so one event
    // remains, not three.
    events.Add({1, 1}, other);
    NetEventList* stored = events.Find({1, 1});
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->count, 1);
    EXPECT_EQ(stored->head->value, Fake<NetEvent>(3));
    // An empty list is stored like any other: the entry stays and Find returns a list with count
    // 0, so a non-null result does not mean that events are waiting.
    events.Add({1, 1}, NetEventList());
    EXPECT_EQ(events.Find({1, 1})->count, 0);

    PeerActorMap actors;
    // FindOrAdd creates an empty list for a missing key and returns the stored one, so the push
    // changes the map without a second Add.
    actors.FindOrAdd({2, 2})->PushBack(Fake<Actor>(9));
    EXPECT_EQ(actors.Find({2, 2})->count, 1);
}

TEST(MapInstances, ActorKeywordMapPoolsRemovedNodes) {
    ActorKeywordMap map;
    const char* keywords[] = {"Event Actor", "Collide Actor", "Creator Actor", "Parent Actor",
                              "Axis",        "collide",       "creator",       "parent"};
    // Values are integers wide enough for a pointer, holding either a small code or an actor's
    // address. Axis has the code 0, so a keyword is absent only when FindStr returns null, not
    // when its value is 0.
    const uintptr_t codes[] = {1, 4, 3, 2, 0, 4, 3, 2};
    for (int i = 0; i < 8; ++i)
        map.AddStr(keywords[i], codes[i]);
    EXPECT_EQ(*map.FindStr("Parent Actor"), 2u);
    // Only the lower-case key changes, from 2 to the address 320; its longer spelling is a
    // separate entry, and the count stays 8.
    map.AddStr("parent", reinterpret_cast<uintptr_t>(Fake<Actor>(5)));  // an actor named "parent"
    EXPECT_EQ(*map.FindStr("parent"), reinterpret_cast<uintptr_t>(Fake<Actor>(5)));
    EXPECT_EQ(map.count, 8);

    map.AddStr("Hero", 42);
    const void* heroNode = nullptr;
    for (auto& node : map)
        if (node.key.EqualsChars("Hero"))
            heroNode = &node;
    // Without a second argument this Remove keeps the node in the pool, and the next new key takes
    // it from there.
    EXPECT_EQ(map.Remove(EngineString("Hero")), 1);
    EXPECT_EQ(map.nodePool.count, 1);
    map.AddStr("Villain", 43);
    EXPECT_EQ(map.nodePool.count, 0);
    std::set<const void*> nodes = NodeAddresses(map);
    EXPECT_TRUE(nodes.count(heroNode));
    EXPECT_EQ(*map.FindStr("Villain"), 43u);
    EXPECT_EQ(map.FindStr("Hero"), nullptr);

    // Passing true frees the node instead of pooling it, so the pool stays empty.
    EXPECT_EQ(map.RemoveStr("Villain", true), 1);
    EXPECT_EQ(map.nodePool.count, 0);
}

TEST(MapInstances, ActorNameMapRemovalByTextPools) {
    ActorNameMap map;
    // Join appends to the list under the name and creates that list for the first actor, unlike
    // Add, which would replace it.
    map.Join(EngineString("Enemy"), Fake<Actor>(1));
    map.Join(EngineString("Enemy"), Fake<Actor>(2));
    EXPECT_EQ(map.FindStr("Enemy")->count, 2);
    ActorList** values = map.GetValueArray();
    EXPECT_EQ(values[0]->count, 2);
    EXPECT_EQ(values[1], nullptr);
    EXPECT_EQ(map.RemoveStr("Enemy"), 1);
    EXPECT_EQ(map.nodePool.count, 1);
    // The array must be fetched again after a removal. For an empty map it is still an array, with
    // the closing null as its first element.
    EXPECT_EQ(map.GetValueArray()[0], nullptr);
}

TEST(MapInstances, ListValuedMapsShareTheirRecords) {
    auto* r1 = Fake<ActionRecord>(1);
    auto* r2 = Fake<ActionRecord>(2);
    ActionRecordList handlers;
    handlers.PushBack(r1);
    handlers.PushBack(r2);

    PendingActionMap pending;
    pending.Add(7, handlers);
    EXPECT_EQ(pending.Find(7)->count, 2);
    EXPECT_EQ(pending.Find(7)->head->value, r1);
    // Removal destroys the map's own list but must leave the records alone: they are fake
    // addresses, and freeing them would corrupt the heap.
    EXPECT_EQ(pending.Remove(7), 1);
    EXPECT_EQ(handlers.count, 2);  // the given list and its records are intact

    ButtonActionMap buttons;
    // 0 and 255 are the ends of an unsigned byte's range; 0 has to work as an ordinary key, not as
    // a mark for an empty slot.
    buttons.FindOrAdd(0)->PushBack(r1);
    buttons.FindOrAdd(255)->PushBack(r2);
    EXPECT_EQ(buttons.count, 2);
    EXPECT_EQ(buttons.Find(0)->head->value, r1);
    EXPECT_EQ(buttons.Find(255)->head->value, r2);

    KeyActionMap keys;
    keys.FindOrAdd(SDLK_SPACE)->PushBack(r1);
    EXPECT_EQ(keys.Find(SDLK_SPACE)->count, 1);
    NamedActionMap named;
    named.FindOrAdd(EngineString("Any Actor"))->PushBack(r2);
    EXPECT_EQ(named.FindStr("Any Actor")->head->value, r2);
}

TEST(MapInstances, TimerMaps) {
    TimerEntryMap entries;
    TimerEntry* fresh = entries.FindOrAdd(reinterpret_cast<SDL_TimerID>(Fake<char>(3)));
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->name, "");
    EXPECT_EQ(fresh->interval, 0);
    // SetName cuts the 50 characters to 31 and still terminates them, so names that differ only
    // after the 31st character read the same here.
    fresh->SetName(std::string(50, 't').c_str());
    EXPECT_EQ(std::string(fresh->name), std::string(31, 't'));

    TimerIdMap ids;
    char key1[64], key2[64];
    // The key is the name followed by 12 hex digits, here blink000000001000 and then
    // blink000000002000, so one timer name can have several entries.
    std::snprintf(key1, sizeof key1, "%s%012llX", "blink", 0x1000ull);
    std::snprintf(key2, sizeof key2, "%s%012llX", "blink", 0x2000ull);
    ids.AddStr(key1, reinterpret_cast<SDL_TimerID>(Fake<char>(1)));
    ids.AddStr(key2, reinterpret_cast<SDL_TimerID>(Fake<char>(2)));
    EXPECT_EQ(ids.count, 2);

    TimerSet timers;
    // Membership is what counts in this map: the value 1 is a filler, and a non-null Find means
    // that the timer is present.
    timers.Add(Fake<ActorTimer>(1), 1);
    EXPECT_NE(timers.Find(Fake<ActorTimer>(1)), nullptr);
}

TEST(MapInstances, SequenceMapAssignCopiesEveryEntry) {
    SequenceMap source;
    // Using i + 1 keeps the first value from being a null pointer.
    for (uintptr_t i = 0; i < 500; ++i)
        source.Add(EngineString(("anim" + std::to_string(i)).c_str()), Fake<Sequence>(i + 1));
    SequenceMap copy;
    copy.Add(EngineString("stale"), Fake<Sequence>(9999));
    // Assign replaces the contents rather than merging, so the entry added before it is gone.
    copy.Assign(source);
    EXPECT_EQ(copy.count, 500);
    EXPECT_EQ(copy.FindStr("stale"), nullptr);
    for (uintptr_t i = 0; i < 500; ++i)
        ASSERT_EQ(*copy.FindStr(("anim" + std::to_string(i)).c_str()), Fake<Sequence>(i + 1));
    // Assigning a map to itself must change nothing; clearing the target before the copy would
    // empty the source too.
    copy.Assign(copy);
    EXPECT_EQ(copy.count, 500);

    SequenceList order;
    order.PushBack(Fake<Sequence>(1));
    EXPECT_EQ(order.count, 1);
}

TEST(MapInstances, StringKeyedInstancesAddByText) {
    CloneCounterMap clones;
    clones.AddStr("Enemy", 3);
    clones.AddStr("Enemy", 4);
    EXPECT_EQ(clones.count, 1);
    EXPECT_EQ(*clones.FindStr("Enemy"), 4);
    EXPECT_EQ(clones.RemoveStr("Enemy"), 1);

    ActorIndexMap index;
    index.AddStr("Hero", {1234, 0});
    // The second Add overwrites both fields of the stored value, so the latest offset and flag
    // win.
    index.AddStr("Hero", {5678, 1});
    EXPECT_EQ(index.FindStr("Hero")->offset, 5678u);
    EXPECT_EQ(index.FindStr("Hero")->destroyed, 1);

    NameByteMap types;
    types.AddStr("score", 1);
    NameCountMap names;
    names.AddStr("x", 1);
    // The key array holds pointers to the keys, hence the dereference before the comparison.
    EXPECT_EQ(*names.GetKeyArray()[0], EngineString("x"));
    OffsetIndexMap offsets;
    offsets.Add(EngineString("script"), 99);
    EXPECT_EQ(*offsets.FindStr("script"), 99u);
    TileNameMap tileNames;
    tileNames.Add(0, EngineString("tile0"));
    EXPECT_TRUE(tileNames.Find(0)->EqualsChars("tile0"));
}

TEST(MapInstances, ScriptActorListStackSavesAndDropsTheGlobalList) {
    // These lists are global, so the test empties the actor list first and again at the end,
    // leaving no fake address for later tests.
    ScriptActors.Clear();
    ScriptActors.PushBack(Fake<Actor>(1));
    // PushFront takes no argument: it saves a copy of ScriptActors as it stands, which a later
    // push to the global list does not change.
    ScriptActorStack.PushFront();
    EXPECT_EQ(ScriptActorStack.count, 1);
    EXPECT_EQ(ScriptActorStack.head->value.head->value, Fake<Actor>(1));
    ScriptActors.PushBack(Fake<Actor>(2));
    EXPECT_EQ(ScriptActorStack.head->value.count, 1);
    // PopFront only drops the saved copy and restores nothing: ScriptActors keeps both of its
    // actors.
    ScriptActorStack.PopFront();
    EXPECT_EQ(ScriptActorStack.count, 0);
    EXPECT_EQ(ScriptActors.count, 2);
    ScriptActorStack.PopFront();  // empty: nothing happens
    EXPECT_EQ(ScriptActorStack.count, 0);
    ScriptActors.Clear();

    ActorTextList texts;
    texts.PushBack(Fake<ActorText>(1));
    // Remove searches by value and returns 1 when it took an element out, 0 when there was none.
    EXPECT_EQ(texts.Remove(Fake<ActorText>(1)), 1);
    EXPECT_EQ(texts.Remove(Fake<ActorText>(1)), 0);
}
