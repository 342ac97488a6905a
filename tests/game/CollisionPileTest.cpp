// A pile of balls at one spot, each with a handler for "ball" that counts
// the meeting, and a draw script that takes a frame block of 200 bytes,
// played by the engine with the player's own action sets and scripts:
// every ball touches every other, so a pass holds N(N - 1) / 2 pairs of
// balls in contact both ways. A pair takes at least its record and at most
// 64 bytes of the game's memory, as the game heap counts it, so a pile of
// 750 plays on at the default cap, its draw script running every frame.
// Before, a pair took 440 bytes: from the third frame on the draw script was
// refused ("Not enough script memory for a frame of 200 bytes"). The pairs
// are the game's all the same: under a cap just above what the game held
// before them, its draw script is refused once they are made, and it runs
// again once the cap is raised.
#include "ScriptedGame.h"
#include "actions/ActorPairSet.h"
#include "foundation/GameHeap.h"
#include "support/CollisionGame.h"
#include "support/SanitizedBuild.h"

namespace {

class CollisionPile : public MemoryFillingGame {
protected:
    // Opens the pile and plays its first frame, which makes the balls.
    void Open(uint32_t balls)
    {
        CollisionGameOptions options;
        options.pairs = balls;
        options.layout = CollisionLayout::Pile;
        options.handler = CollisionHandler::Named;
        options.reportBuffer = 200;
        ASSERT_TRUE(WriteFileBytes(dir / "pile.dat", CollisionGameBytes(options)));
        ASSERT_EQ(engine->OpenGame(EngineString("pile")), 1) << SDL_GetError();
        for (int tick = 0; tick < 10 && Variable("frames") < 1; tick++)
            TickAfter(33);
        ASSERT_EQ(Variable("frames"), 1);
    }
};

TEST_F(CollisionPile, APileOf750PlaysAtTheDefaultCapAPairTakingAtMost64Bytes)
{
    // The sanitizers' heap is slower: a smaller pile shows the bytes.
    const int32_t balls = kSanitizedBuild ? 400 : 750;
    ASSERT_NO_FATAL_FAILURE(Open(uint32_t(balls)));
    ASSERT_EQ(*pelMaxGameMem, XMEM_DEFAULT_LIMIT);
    const uint64_t before = GameHeapHeldBytes();
    TickAfter(33);
    const double pairs = double(balls) * double(balls - 1) / 2;
    const double perPair = (double(GameHeapHeldBytes()) - double(before)) / pairs;
    std::printf("%.1f bytes a pair\n", perPair);
    EXPECT_GE(perPair, double(sizeof(ActorPairSet::Record)));
    EXPECT_LE(perPair, 64);
    TickAfter(33);
    TickAfter(33);
    EXPECT_EQ(Variable("frames"), 4) << "the draw script ran every frame";
    EXPECT_EQ(Variable("hits"), 3 * balls * (balls - 1)) << "every ball met every other in each pass";
}

TEST_F(CollisionPile, ItsPairsCountAgainstTheCap)
{
    constexpr int32_t kBalls = 400;
    ASSERT_NO_FATAL_FAILURE(Open(kBalls));
    // 79,800 pairs: about 3 MB, past a cap 1 MiB above what the game holds.
    // The frame's draw script runs before its pass.
    *pelMaxGameMem = uint32_t(xmem_game_bytes() + (1u << 20));
    TickAfter(33);
    ASSERT_EQ(Variable("frames"), 2);
    EXPECT_GT(Variable("hits"), 0);
    TickAfter(33);
    EXPECT_EQ(Variable("frames"), 2) << "the draw script was refused";
    *pelMaxGameMem = XMEM_DEFAULT_LIMIT;
    TickAfter(33);
    EXPECT_EQ(Variable("frames"), 3) << "the draw script ran again";
}

} // namespace
