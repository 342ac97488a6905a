// The pairs of actors in contact and of the pass, one record a pair: each
// way of a pair is a contact of its own, the pass's pairs go with the next
// pass, the pairs of an actor that is gone never match the actor that takes
// its block, and the whole follows a straightforward model (sets of
// ordered and unordered pairs) through thousands of generated changes with
// actors that come and go. A pair costs at most 64 bytes of the game heap,
// as its allocator counts them, and at least its record; the stop is asked
// while the pairs of the actors that are gone are forgotten.
#include "actions/ActionTestSupport.h"

#include <random>
#include <set>

#include "actions/ActorPairSet.h"
#include "foundation/GameHeap.h"

namespace {

bool Never()
{
    return false;
}

} // namespace

class Pairs : public ActionTest {
protected:
    void TearDown() override
    {
        set.Release();
        ActionTest::TearDown();
    }
    std::vector<Actor*> MakeActors(int n)
    {
        std::vector<Actor*> made;
        for (int i = 0; i < n; i++)
            made.push_back(Make("a", nullptr));
        return made;
    }
    std::set<Actor*> Partners(Actor* a)
    {
        std::set<Actor*> found;
        set.Focus(a, [&](Actor* other) { EXPECT_TRUE(found.insert(other).second); });
        return found;
    }

    ActorPairSet set;
};

TEST_F(Pairs, EachWayOfAPairIsAContactOfItsOwnInOneRecord)
{
    const std::vector<Actor*> x = MakeActors(3);
    Actor *a = x[0], *b = x[1], *c = x[2];
    EXPECT_TRUE(set.Enter(a, b));
    EXPECT_FALSE(set.Enter(a, b)) << "a repeat";
    EXPECT_FALSE(set.InContact(b, a));
    EXPECT_TRUE(set.Enter(b, a));
    EXPECT_EQ(set.Records(), 1);
    EXPECT_EQ(set.Contacts(), 2);
    set.NotePass(b, a);
    EXPECT_TRUE(set.InPass(a, b));
    EXPECT_FALSE(set.InPass(a, c));
    EXPECT_EQ(Partners(a), std::set<Actor*>{b});
    EXPECT_TRUE(Partners(c).empty());

    // Parted one way; the pair still collided in this pass.
    EXPECT_TRUE(set.Leave(a, b));
    EXPECT_FALSE(set.Leave(a, b));
    EXPECT_TRUE(set.InContact(b, a));
    set.NewPass(Never);
    EXPECT_FALSE(set.InPass(a, b));
    EXPECT_EQ(set.PassPairs(), 0);
    EXPECT_EQ(Partners(b), std::set<Actor*>{a}) << "b's contact with a";
    EXPECT_TRUE(Partners(a).empty()) << "a is in contact with nothing";
    EXPECT_TRUE(set.Leave(b, a));
    EXPECT_EQ(set.Records(), 0);
    EXPECT_EQ(set.Contacts(), 0);

    // A record kept only for its pass goes after it.
    set.NotePass(a, c);
    EXPECT_EQ(set.Records(), 1);
    set.NewPass(Never);
    EXPECT_FALSE(set.InContact(a, c));
    EXPECT_EQ(set.Records(), 0);
    // An actor is no pair with itself: nothing is kept.
    set.Enter(a, a);
    set.NotePass(a, a);
    EXPECT_FALSE(set.InContact(a, a));
    EXPECT_EQ(set.Records(), 0);
}

// The stamps start again after 2^30 passes: a pair stamped long before,
// and in contact ever since, is not taken for one of the passes to come.
TEST_F(Pairs, APairStampedBeforeTheStampsStartAgainIsNotInTheirPasses)
{
    const std::vector<Actor*> x = MakeActors(3);
    set.SetPassForTesting(5);
    set.Enter(x[0], x[1]);
    set.NotePass(x[0], x[1]);
    set.SetPassForTesting((1u << 30) - 1);
    set.NotePass(x[0], x[2]);
    EXPECT_TRUE(set.InPass(x[2], x[0]));
    EXPECT_TRUE(set.NewPass(Never));
    EXPECT_FALSE(set.InPass(x[2], x[0]));
    for (int pass = 1; pass <= 6; pass++) {
        EXPECT_FALSE(set.InPass(x[1], x[0])) << "pass " << pass;
        set.NewPass(Never);
    }
    EXPECT_TRUE(set.InContact(x[0], x[1]));
    EXPECT_FALSE(set.InContact(x[2], x[0]));
    EXPECT_EQ(set.Records(), 1) << "the pair of the pass alone went when it was next looked for";
}

TEST_F(Pairs, TheActorThatTakesTheBlockOfOneThatIsGoneHasNoneOfItsPairs)
{
    const std::vector<Actor*> x = MakeActors(2);
    Actor *a = x[0], *b = x[1];
    set.Enter(a, b);
    set.Enter(b, a);
    set.NotePass(a, b);
    GameEngine::RecycleActor(b);
    Drain();
    Actor* c = Make("a", nullptr);
    ASSERT_EQ(c, b) << "the block is taken again";
    EXPECT_FALSE(set.InContact(a, c));
    EXPECT_FALSE(set.InPass(c, a));
    EXPECT_TRUE(set.Enter(c, a)) << "a new contact";
    EXPECT_EQ(set.Contacts(), 1);
    EXPECT_EQ(Partners(c), std::set<Actor*>{a});
    EXPECT_TRUE(Partners(a).empty());
    GameEngine::RecycleActor(c);
    Drain();
    EXPECT_TRUE(set.ForgetGone(Never));
    EXPECT_EQ(set.Records(), 0);
    EXPECT_EQ(set.Contacts(), 0);
}

// Generated changes on 150 actors (enough for the table and the slots to
// grow many times), some of them replaced by actors that may take their
// blocks, against sets of pairs.
TEST_F(Pairs, FollowTheStraightforwardSetsThroughGeneratedChanges)
{
    std::mt19937 rng(58);
    std::vector<Actor*> actors = MakeActors(150);
    std::map<Actor*, int> label;
    int next = 0;
    for (Actor* a : actors)
        label[a] = next++;
    std::set<std::pair<int, int>> contacts, pass; // pass: (lower, higher)
    auto unordered = [](int p, int q) { return std::make_pair(std::min(p, q), std::max(p, q)); };
    int checks = 0;
    size_t most = 0;
    for (int step = 0; step < 40000; step++) {
        most = std::max(most, contacts.size());
        if (step == 30000) {
            set.Release();
            contacts.clear();
            pass.clear();
        }
        Actor* a = actors[rng() % actors.size()];
        Actor* b = actors[rng() % actors.size()];
        if (a == b)
            continue;
        const int p = label[a], q = label[b];
        const uint32_t what = rng() % 1000;
        if (what < 350) {
            ASSERT_EQ(set.Enter(a, b), contacts.insert({p, q}).second) << "step " << step;
        } else if (what < 550) {
            ASSERT_EQ(set.Leave(a, b), contacts.erase({p, q}) == 1) << "step " << step;
        } else if (what < 700) {
            set.NotePass(a, b);
            pass.insert(unordered(p, q));
        } else if (what < 800) {
            ASSERT_EQ(set.InPass(a, b), pass.count(unordered(p, q)) == 1) << "step " << step;
            ASSERT_EQ(set.InContact(a, b), contacts.count({p, q}) == 1) << "step " << step;
        } else if (what < 830) {
            set.NewPass(Never);
            pass.clear();
        } else if (what < 860) {
            std::set<Actor*> expected;
            for (Actor* o : actors)
                if (o != a && (contacts.count({p, label[o]}) || pass.count(unordered(p, label[o]))))
                    expected.insert(o);
            ASSERT_EQ(Partners(a), expected) << "step " << step;
        } else if (what < 880) {
            // a goes; a new actor, often in its block, takes its place.
            for (auto it = contacts.begin(); it != contacts.end();)
                it = it->first == p || it->second == p ? contacts.erase(it) : std::next(it);
            for (auto it = pass.begin(); it != pass.end();)
                it = it->first == p || it->second == p ? pass.erase(it) : std::next(it);
            label.erase(a);
            GameEngine::RecycleActor(a);
            Drain();
            Actor* fresh = Make("a", nullptr);
            *std::find(actors.begin(), actors.end(), a) = fresh;
            label[fresh] = next++;
        } else if (what < 890) {
            ASSERT_TRUE(set.ForgetGone(Never));
            ASSERT_EQ(set.Contacts(), int32_t(contacts.size())) << "step " << step;
            ASSERT_EQ(set.PassPairs(), int32_t(pass.size())) << "step " << step;
            checks++;
        } else {
            ASSERT_EQ(set.InContact(b, a), contacts.count({q, p}) == 1) << "step " << step;
        }
    }
    EXPECT_GT(checks, 300);
    EXPECT_GT(most, 1000u) << "the pairs grew the table past its first buckets";
}

// A pile's pairs, in contact both ways and collided in the pass: their
// records and buckets, as the game heap counts its blocks, cost at least a
// record and at most 64 bytes a pair, and all of it goes at the release.
TEST_F(Pairs, APairCostsAtMost64BytesOfTheGameHeap)
{
    constexpr int kActors = 400;
    const std::vector<Actor*> pile = MakeActors(kActors);
    const uint64_t before = GameHeapHeldBytes();
    GameHeapSetRunning(true);
    for (Actor* a : pile)
        for (Actor* b : pile)
            if (a != b) {
                set.Enter(a, b);
                set.NotePass(a, b);
            }
    GameHeapSetRunning(false);
    const double pairs = kActors * (kActors - 1) / 2.0;
    ASSERT_EQ(set.Records(), int32_t(pairs));
    const double perPair = double(GameHeapHeldBytes() - before) / pairs;
    std::printf("%.1f bytes a pair\n", perPair);
    EXPECT_GE(perPair, double(sizeof(ActorPairSet::Record)));
    EXPECT_LE(perPair, 64);
    set.Release();
    EXPECT_EQ(GameHeapHeldBytes(), before);
}

// Forgetting the pairs of a pile that is gone asks the stop at least every
// 1,024 records, gives up when it answers, and leaves a set that a later
// call finishes.
TEST_F(Pairs, ForgettingThePairsOfActorsThatAreGoneAsksTheStop)
{
    constexpr int kActors = 200;
    std::vector<Actor*> pile = MakeActors(kActors);
    for (Actor* a : pile)
        for (Actor* b : pile)
            if (a != b)
                set.Enter(a, b);
    for (Actor* a : pile)
        GameEngine::RecycleActor(a);
    Drain();
    static int asked = 0, stopAt = 0;
    asked = 0;
    stopAt = 3;
    EXPECT_FALSE(set.ForgetGone([] { return ++asked == stopAt; }));
    EXPECT_EQ(asked, 3);
    const int32_t left = set.Records();
    EXPECT_GT(left, 0);
    EXPECT_LT(left, kActors * (kActors - 1) / 2);
    asked = 0;
    stopAt = -1;
    EXPECT_TRUE(set.ForgetGone([] { return ++asked == stopAt; }));
    EXPECT_GE(asked, left / 1024);
    EXPECT_EQ(set.Records(), 0);
    EXPECT_EQ(set.Contacts(), 0);
}
