// The next step a table says it will take, from its present sizes, is the
// step the game heap then counts: entries are added one at a time to maps
// (with and without a lookup index), arrays and chunked blocks while a game
// runs, and at every one the game heap's count grows by the entry's own
// bytes and exactly the step the table announced before it (none when it
// announced none).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ChunkedBlocks.h"
#include "foundation/DynArray.h"
#include "foundation/EngineString.h"
#include "foundation/GameHeap.h"
#include "foundation/HashMap.h"

namespace {

struct GrowthCase {
    const char* name;
    int entries;
    // Adds entry i; the table's growth if one more came, before and after.
    std::function<void(int)> add;
    std::function<TableGrowth()> growth;
};

class TableGrowthSteps : public ::testing::Test {
protected:
    void TearDown() override { GameHeapSetRunning(false); }

    // Adds the entries and compares, from the second on, what the game heap
    // counted beyond an entry's own bytes (what each add that announced no
    // step took, all alike) with the step announced before the add. The
    // first takes the table's first storage.
    void ExpectAnnouncedSteps(const GrowthCase& c)
    {
        SCOPED_TRACE(c.name);
        struct Added {
            int entry;
            uint64_t announced;
            int64_t taken, storage;
        };
        std::vector<Added> adds;
        adds.reserve(size_t(c.entries));
        GameHeapSetRunning(true);
        c.add(0);
        for (int i = 1; i < c.entries; i++) {
            const TableGrowth announced = c.growth();
            const int64_t before = int64_t(GameHeapHeldBytes());
            c.add(i);
            adds.push_back(Added{i, announced.next, int64_t(GameHeapHeldBytes()) - before,
                                 int64_t(c.growth().held) - int64_t(announced.held)});
        }
        GameHeapSetRunning(false);
        int64_t entryBytes = -1;
        for (const Added& a : adds)
            if (a.announced == 0) {
                if (entryBytes < 0)
                    entryBytes = a.taken;
                ASSERT_EQ(a.taken, entryBytes) << "entry " << a.entry << ": a step came unannounced";
            }
        int steps = 0;
        for (const Added& a : adds) {
            ASSERT_EQ(a.taken - entryBytes, int64_t(a.announced)) << "entry " << a.entry;
            ASSERT_EQ(a.storage, int64_t(a.announced)) << "entry " << a.entry;
            steps += a.announced != 0 ? 1 : 0;
        }
        EXPECT_GE(steps, 3) << "the table grew in steps";
    }
};

TEST_F(TableGrowthSteps, AnnouncedStepsAreTheStepsTaken)
{
    // Maps of integer keys (chains only) and of names (with the lookup index
    // beside the chains), an array, and chunked blocks.
    auto* numbers = new HashMap<int32_t, int32_t>;
    auto* names = new HashMap<EngineString, int32_t>;
    std::vector<EngineString> keys;
    for (int i = 0; i < 20000; i++)
        keys.emplace_back(("n" + std::to_string(100000 + i)).c_str());
    auto* array = new DynArray<int64_t>;
    auto* blocks = new ChunkedBlocks(200);
    std::vector<void*> taken;
    taken.reserve(20000);

    const GrowthCase cases[] = {
        {"map", 20000, [&](int i) { numbers->Add(i, i); }, [&] { return numbers->Growth(1); }},
        {"indexed map", 20000, [&](int i) { names->Add(keys[size_t(i)], i); }, [&] { return names->Growth(1); }},
        {"array", 20000, [&](int i) { array->PushBack(i); }, [&] { return array->Growth(1); }},
        {"chunked blocks", 20000, [&](int) { taken.push_back(blocks->Take()); }, [&] { return blocks->Growth(1); }},
    };
    for (const GrowthCase& c : cases)
        ExpectAnnouncedSteps(c);
    EXPECT_TRUE(names->index.Active());

    delete numbers;
    delete names;
    delete array;
    for (void* block : taken)
        blocks->Give(block);
    delete blocks;
}

TEST_F(TableGrowthSteps, AStepIsAnnouncedAsSoonAsTheNextEntriesWouldTakeIt)
{
    // Four entries ahead, the step of a map that grows at its fourth.
    HashMap<int32_t, int32_t> map;
    GameHeapSetRunning(true);
    int added = 0;
    while (map.Growth(1).next == 0 || added < 200)
        map.Add(added++, 0);
    GameHeapSetRunning(false);
    // The next add steps: three adds before, only a look four ahead sees it.
    HashMap<int32_t, int32_t> early;
    GameHeapSetRunning(true);
    for (int i = 0; i < added - 3; i++)
        early.Add(i, 0);
    EXPECT_EQ(early.Growth(1).next, 0u);
    EXPECT_EQ(early.Growth(4).next, map.Growth(1).next);
    GameHeapSetRunning(false);
}

} // namespace
