// Paths loaded on demand from a damaged or aliased game file, and a path's
// numbers at their extremes: a path once filed stays while actors follow
// it, and the tick and the speed equalising stay defined on whatever values
// a game holds.
#include "EngineTestSupport.h"

#include <cmath>

#include "GameTestSupport.h"
#include "game/PackedFileStreams.h"
#include "support/PathRecordWriter.h"

namespace {

PathRecordDesc Line(const std::string& name, double dx, double dy)
{
    PathRecordDesc p;
    p.name = name;
    p.keys = {PathKeyDesc{0, 0, 0, 0, 0, 1, 0}, PathKeyDesc{dx, dy, 0, 0, 0, 1, 10}};
    return p;
}

class EnginePaths : public EngineLoopTest {
protected:
    // Reads a game file of these indexed path records.
    void Read(const std::vector<IndexedRecord>& paths)
    {
        GameDescription g;
        g.paths = paths;
        bytes = WriteGameFile(g);
        SDL_RWops* rw = rw_from_mem(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_NE(rw, nullptr);
        ASSERT_EQ(engine->ReadGame(rw, 0), 1) << SDL_GetError();
        SDL_RWclose(rw);
    }
    std::vector<uint8_t> Record(const PathRecordDesc& p) { return WritePathRecord(p, GameStrings(55)); }

    std::vector<uint8_t> bytes;
};

} // namespace

TEST_F(EnginePaths, AnIndexKeyThatIsNotTheStoredNameNeverFreesAHeldPath)
{
    struct Case {
        const char* label;
        std::vector<IndexedRecord> paths;
    };
    std::vector<uint8_t> orbit = Record(Line("orbit", 100, 0));
    const Case cases[] = {
        // Another record that claims the name orbit.
        {"alias", {{"orbit", orbit}, {"alias", Record(Line("orbit", 0, 50))}}},
        // A key whose offset is that of the orbit record (an overlap).
        {"overlap", {{"orbit", orbit}, {"alias", {}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<IndexedRecord> paths = c.paths;
        if (paths[1].offset) {
            // The offset the writer gave the first record.
            Read(paths);
            uint32_t* at = engine->pathIndex.Find(EngineString("orbit"));
            ASSERT_NE(at, nullptr);
            paths[1].offset = *at;
        }
        ASSERT_NO_FATAL_FAILURE(Read(paths));
        Run();
        Actor* a = Live("rider");
        Path* held = engine->FindPath(EngineString("orbit"));
        ASSERT_NE(held, nullptr);
        a->xPath = a->yPath = held;
        // Each lookup by the key finds what the first one loaded.
        Path* alias = engine->FindPath(EngineString("alias"));
        ASSERT_NE(alias, nullptr);
        EXPECT_NE(alias, held);
        EXPECT_EQ(engine->FindPath(EngineString("alias")), alias);
        EXPECT_EQ(engine->FindPath(EngineString("orbit")), held);
        EXPECT_NE(engine->FindPath(EngineString("random path")), nullptr);
        EXPECT_EQ(engine->LoadAllActors(), 1);
        EXPECT_EQ(engine->paths.count, 2);
        EXPECT_EQ(engine->FindPath(EngineString("orbit")), held);
        TickAfter(33);
        EXPECT_EQ(a->vars->x, 10);
        a->xPath = a->yPath = nullptr;
        Actor::Destroy(a);
        engine->ProcessPendingActorOps();
        engine->running = 0;
    }
}

TEST_F(EnginePaths, ASaturatedPathValueMovesTheActorWithoutOverflow)
{
    // A key at x = -1e12 in an otherwise valid file: the value saturates
    // and the origin still adds to it.
    ASSERT_NO_FATAL_FAILURE(Read({{"far", Record(Line("far", -1e12, 1e12))}}));
    Run();
    Actor* a = Live("rider");
    a->originX = -1000;
    a->originY = 1000;
    Path* far = engine->FindPath(EngineString("far"));
    ASSERT_NE(far, nullptr);
    a->xPath = a->yPath = far;
    a->vars->pathxpos = a->vars->pathypos = 8;
    TickAfter(33);
    EXPECT_EQ(a->vars->pathxpos, 9);
    EXPECT_LT(a->vars->x, double(INT32_MIN));
    EXPECT_GT(a->vars->y, double(INT32_MAX));
    a->xPath = a->yPath = nullptr;
}

TEST(PathNumbers, EqualisingAPathOfSaturatedValuesStaysDefined)
{
    // Differences of a full 32-bit span on both axes.
    Path p(EngineString(), 3, 20);
    p.AddPoint(0, 0);
    p.AddPoint(INT32_MAX, INT32_MAX);
    p.AddPoint(INT32_MIN, INT32_MIN);
    p.InsertKey(-1e12, p.lastFrame, 0);
    p.InsertKey(-1e12, p.lastFrame, 1);
    p.EqualiseSpeed();
    ASSERT_EQ(p.keyCount, 3);
    EXPECT_GT(p.keys[1].frame, 0);
    EXPECT_LT(p.keys[1].frame, p.lastFrame);
}
