// The engine's small records: path normalisation and confinement, the bit
// reader, game-variable copies, the NetEvent pool, the timer registry and
// the split of the start path.
#include <gtest/gtest.h>

#include <fstream>
#include <new>

#include "game/GameEngine.h"
#include "game/GamePaths.h"
#include "game/GameVariable.h"
#include "game/NetEvent.h"
#include "foundation/Allocation.h"
#include "sprite/GxSpriteAction.h"
#include "GameTestSupport.h"

// Checks path helpers, variable assignment, event recycling, timer creation and animation record
// assignment with small input tables and direct looks at fields. The TimerRegistry tests take
// their engine from the EngineTest fixture, while the plain tests build the objects they need.
// Shared state is handled by hand: TheEngine is put back after the path split, and the event pool
// is drained around its test because its count is compared exactly.
TEST(GamePaths, NormalizePathSeparators)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a//b/c.wav", "a/b/c.wav"}, {"a\\\\b\\c", "a/b/c"}, {"plain.dat", "plain.dat"},
        {"//lead", "/lead"},         {"\\/\\x", "/x"},        {"", ""},
        {"dir/", "dir/"},
    };
    for (const Case& c : cases) {
        // The function is told no output size, so the buffer has to hold the longest case, here 10
        // characters and the terminator.
        char buffer[64];
        NormalizePathSeparators(c.in, buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
        EXPECT_EQ(NormalizedPath(c.in), c.out);
    }
}

TEST(GamePaths, CaseInsensitiveMatchInTheSameFolder)
{
    ScratchFolder dir;
    std::ofstream(dir / "Sound.WAV") << "x";
    EXPECT_EQ(ResolveExistingPath(dir / "sound.wav"), dir / "Sound.WAV");
    EXPECT_EQ(ResolveExistingPath(dir / "Sound.WAV"), dir / "Sound.WAV");
    // A name without a match comes back as it was asked for, not as an empty path.
    EXPECT_EQ(ResolveExistingPath(dir / "missing.wav"), dir / "missing.wav");
}

TEST(GamePaths, ResolveDataPathSplitsTheStartPath)
{
    GameEngine* saved = TheEngine;
    TheEngine = nullptr;
    struct Case {
        const char* path;
        const char* file;
        const char* folder;
    } cases[] = {
        {"\\Games\\My\\game.dat", "game.dat", "\\Games\\My"},
        {"/home/u/game.plx", "game.plx", "/home/u"},
        {"a\\b/c", "b/c", "a"}, // the last '\' wins over a later '/'
        {"game.dat", "game.dat", ""},
        {"\\game.dat", "game.dat", ""},
        {"database\\x.dat", "x.dat", "data"}, // "data" also matches "database"
    };
    // The checks are EXPECTs, which do not leave the test on failure, so TheEngine is restored
    // below in any case.
    for (const Case& c : cases) {
        EngineString file, folder;
        ResolveDataPath(EngineString(c.path), file, folder);
        EXPECT_STREQ(file.GetChars(), c.file) << c.path;
        EXPECT_STREQ(folder.GetChars(), c.folder) << c.path;
    }
    TheEngine = saved;
}

TEST(GameVariableCopy, BorrowedStaysBorrowedOwnedIsCopied)
{
    uint8_t interpreterCell[4] = {1, 2, 3, 4};
    GameVariable borrowing;
    borrowing.name = EngineString("score");
    borrowing.data = interpreterCell;
    borrowing.size = 4;

    GameVariable a;
    a.Assign(borrowing);
    EXPECT_EQ(a.data, interpreterCell);
    EXPECT_FALSE(a.ownsData);

    GameVariable owning;
    owning.AllocateOwned(300);
    // The last byte of the block: finding 42 there after the copy shows that the copy reaches the
    // end.
    owning.data[299] = 42;
    // A record that borrows a small block gets a block of its own of the new
    // size instead of writing 300 bytes into the 4-byte cell.
    a.Assign(owning);
    EXPECT_TRUE(a.ownsData);
    EXPECT_NE(a.data, owning.data);
    EXPECT_NE(a.data, interpreterCell);
    ASSERT_EQ(a.size, 300u);
    EXPECT_EQ(a.data[299], 42);
    EXPECT_EQ(interpreterCell[3], 4);

    // An owning record that takes a borrowing one copies the bytes.
    a.Assign(borrowing);
    // Ownership stays with the target even though the source borrows; only the size drops, from
    // 300 to 4.
    EXPECT_TRUE(a.ownsData);
    ASSERT_EQ(a.size, 4u);
    EXPECT_EQ(a.data[2], 3);
    // Self-assignment must leave the bytes readable, so the owned block cannot be released before
    // it is copied.
    a.Assign(a);
    EXPECT_EQ(a.data[2], 3);
}

TEST(NetEventPool, RecordsAndTheirStringsAreReused)
{
    // Records left by earlier tests would upset the exact pool counts below.
    NetEvent::DrainPool();
    NetEvent* e = NetEvent::Acquire(7, 2, EngineString("a"), EngineString("b"), 1, 2, EngineString("c"), 3, 4);
    // Kept to show later that the record's string object is reused with new text, not allocated
    // again.
    EngineString* name = e->name;
    NetEvent::Recycle(e);
    EXPECT_EQ(NetEvent::PoolCount(), 1);
    NetEvent* again = NetEvent::Acquire(9, 1, EngineString("x"), EngineString("y"), 5, 6, EngineString("z"), 7, 8);
    EXPECT_EQ(again, e);
    EXPECT_EQ(again->name, name);
    EXPECT_STREQ(again->name->GetChars(), "x");
    EXPECT_EQ(again->timeStamp, 9u);
    EXPECT_EQ(again->value3, 7);
    EXPECT_EQ(NetEvent::PoolCount(), 0);
    NetEvent::Recycle(again);
    NetEvent::DrainPool();
}

class TimerRegistry : public EngineTest {};

TEST_F(TimerRegistry, RefusalsAndDisplayForm)
{
    EngineString t("blink");
    EXPECT_EQ(engine->CreateTimer(t, 0, kTimerForever, 0, 0), 0);
    EXPECT_EQ(engine->CreateTimer(t, 100, 0, 0, 0), 0);
    EXPECT_EQ(engine->CreateTimer(t, 100, -5, 0, 0), 0);
    // With kTimerRandom the last argument matters too: 200 against an interval of 100 is refused.
    EXPECT_EQ(engine->CreateTimer(t, 100, 3, kTimerRandom, 200), 0);
    EXPECT_EQ(engine->CreateTimer(t, 100, kTimerForever, 0, 0), 1);
    // The name is already taken by the timer just created, so a different interval and count do
    // not help; the interval found below is still 100.
    EXPECT_EQ(engine->CreateTimer(t, 300, 1, 0, 0), 0);
    TimerDefinition* d = engine->FindTimerDefinition(EngineString("blink (100)"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->interval, 100u);
    // The suffix alone leaves an empty name, which finds nothing.
    EXPECT_EQ(engine->FindTimerDefinition(EngineString(" (100)")), nullptr);
}

TEST_F(TimerRegistry, SaveGroupFileNameStaysInTheGameFolder)
{
    engine->gameFolder = EngineString("\\games\\demo");
    EXPECT_EQ(SaveGroupFileName("scores.sav"), "/games/demo/scores.sav");
    // Only the part after the last separator survives, so the climbing folders are dropped.
    EXPECT_EQ(SaveGroupFileName("..\\..\\etc\\passwd"), "/games/demo/passwd");
    EXPECT_EQ(SaveGroupFileName("../"), "");
    EXPECT_EQ(SaveGroupFileName(".."), "");
    EXPECT_EQ(SaveGroupFileName(""), "");
}

TEST(AnimationRecordCopy, KeepsTheTargetsFramesAndCount)
{
    GxSpriteAction source(EngineString("run"), EngineString("run.png"), 1, 2, 3, 4, 15);
    source.id = 9;
    source.param6 = 6;
    auto* block = static_cast<GxRleFrame*>(engine_calloc(2, sizeof(GxRleFrame)));
    // engine_calloc gives raw zeroed memory, so each frame is constructed in place before the
    // block is handed over.
    new (&block[0]) GxRleFrame();
    new (&block[1]) GxRleFrame();
    source.AdoptFrames(block, 2);
    GxSpriteAction target;
    target = source;
    EXPECT_STREQ(target.name.GetChars(), "run");
    EXPECT_STREQ(target.sourceName.GetChars(), "run.png");
    EXPECT_EQ(target.id, 9u);
    EXPECT_EQ(target.param6, 6);
    EXPECT_EQ(target.frameRate, 15);
    // The source holds 2 frames, yet the target keeps its own count of 0; copying the pointer
    // would leave two records holding one block.
    EXPECT_EQ(target.frameCount, 0);
    EXPECT_EQ(target.Frame(0), nullptr);
}
