// Actor animation: the frame cadence of sequences against IEEE doubles
// computed by Python, stepping sequences and plain animations both ways,
// the shared sequence of a name, the script lookups, frame clamping, and the
// actions that wait for a frame.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "actors/ActorTestSupport.h"
#include "actors/Sequence.h"
#include "sprite/SpriteFixtures.h"

namespace {

// The ticks (1-based) on which a sequence of this rate shows a new frame in
// a game of this frame rate, by Sequence::Tick.
std::vector<int> OurCadence(uint16_t rate, uint16_t fps, int ticks)
{
    // A fresh sequence has an accumulator of 0, so its first tick is due and the lists begin with
    // 1.
    Sequence s(1);
    s.rate = rate;
    std::vector<int> due;
    for (int t = 1; t <= ticks; t++)
        if (s.Tick(fps))
            due.push_back(t);
    return due;
}

// The same rule in Python's floats (IEEE doubles): a frame is due when the
// accumulator is 0; it grows by rate / fps and falls back to 0 at 1.0 or more.
std::string PythonCadences(const std::vector<std::pair<int, int>>& cases, int ticks)
{
    // The script is passed to the shell inside double quotes, so its text must not contain any;
    // the Python strings use single quotes for that reason.
    std::ostringstream script;
    script << "cases = [";
    for (auto [r, f] : cases)
        script << "(" << r << "," << f << "),";
    script << "]\n"
              "for r, f in cases:\n"
              "    acc = 0.0; due = []\n"
              "    for t in range(1, " << ticks << " + 1):\n"
              "        if acc == 0.0: due.append(t)\n"
              "        acc += r / f\n"
              "        if acc >= 1.0: acc = 0.0\n"
              "    print(' '.join(map(str, due)))\n";
    std::string cmd = std::string(PEL_PYTHON3) + " -c \"" + script.str() + "\"";
    std::string out;
    // If the interpreter cannot be started or prints nothing, the result stays empty, and the
    // caller notices that a line is missing.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Separates with single spaces and adds none at the end, the same form as Python's ' '.join, so
// that the lines can be compared as strings.
std::string Joined(const std::vector<int>& v)
{
    std::string s;
    for (size_t i = 0; i < v.size(); i++)
        s += (i ? " " : "") + std::to_string(v[i]);
    return s;
}

// Builds a record that waits for one of the given frames. An empty animation name ties it to no
// particular animation, records with the same serial belong to one event, and clear marks a record
// that drops those queued before it.
FakeRecord WaitingRecord(const char* label, std::vector<uint16_t> frames, uint32_t serial, const char* animation = "",
                       uint8_t clear = 0)
{
    FakeRecord r;
    r.label = label;
    r.info.executionKind = 1;
    r.info.frameCount = static_cast<uint8_t>(frames.size());
    // The record stores ten frames, so a longer list is cut here, although frameCount above takes
    // the full length of the list.
    for (size_t i = 0; i < frames.size() && i < 10; i++)
        r.info.frames[i] = frames[i];
    // Copies the characters without a terminator and stops at the size of the field, so a name
    // that fills it has no zero byte at its end.
    std::memcpy(r.info.animation, animation, std::min(std::strlen(animation), sizeof r.info.animation));
    r.info.serial = serial;
    r.info.clearPending = clear;
    return r;
}

// The queue keeps this very pointer, as the later checks on head->value show, so a FakeRecord must
// stay alive for as long as it is queued.
ActionRecord* Rec(FakeRecord& r) { return reinterpret_cast<ActionRecord*>(&r); }

} // namespace

// One Python run answers all 42 cases (3 frame rates by 14 sequence rates), with one line for each
// in the same order. Comparing exact doubles matters because rounding decides the cadence: at rate
// 3 and 30 fps, ten additions of 0.1 stay just below 1.0, so the second frame comes on tick 12 and
// not on tick 11.
TEST(SequenceCadence, MatchesIEEEDoublesInPython)
{
    std::vector<std::pair<int, int>> cases;
    for (int fps : {20, 30, 60})
        for (int rate : {1, 3, 5, 7, 10, 12, 15, 20, 25, 29, 30, 45, 60, 90})
            cases.push_back({rate, fps});
    std::istringstream python(PythonCadences(cases, 60));
    std::string line;
    for (auto [rate, fps] : cases) {
        ASSERT_TRUE(std::getline(python, line)) << "python3 gave no answer for rate " << rate;
        EXPECT_EQ(Joined(OurCadence(rate, fps, 60)), line) << "rate " << rate << " at " << fps << " fps";
    }
}

// Worked by hand, 10 / 30 reaches 1.0 after three additions, so the frames fall on ticks 1, 4 and
// 7. With 5 / 30 six additions stop just short of 1.0 and a seventh is needed, which gives 1, 8
// and 15. The excess over 1.0 is dropped, so 20 at 30 fps steps every second tick, no faster than
// 15.
TEST(SequenceCadence, KnownCases)
{
    struct Case {
        uint16_t rate, fps;
        std::vector<int> first;
    };
    // The accumulator falls back to 0, so a half rate steps every second
    // tick but a rate of 10 at 60 fps only every seventh.
    for (const Case& c : std::vector<Case>{{10, 30, {1, 4, 7}},
                                           {10, 60, {1, 8, 15}},
                                           {20, 30, {1, 3, 5}},
                                           {5, 30, {1, 8, 15}},
                                           {15, 30, {1, 3, 5}},
                                           {30, 30, {1, 2, 3}},
                                           {90, 30, {1, 2, 3}}}) {
        // Fifteen ticks are just enough for the slowest cases, whose third frame is due on tick
        // 15; faster ones give more and are cut to three.
        std::vector<int> due = OurCadence(c.rate, c.fps, 15);
        due.resize(3);
        EXPECT_EQ(due, c.first) << "rate " << c.rate << " at " << c.fps;
    }
    // Rate 0 takes the game's rate: every tick.
    EXPECT_EQ(Joined(OurCadence(0, 30, 4)), "1 2 3 4");
    // A game without a frame rate steps every tick instead of dividing by 0.
    EXPECT_EQ(Joined(OurCadence(10, 0, 3)), "1 2 3");
}

// NextFrame reports the position within the list and not the sprite frame stored there, and
// returns 1 together with the last position in its direction. FrameAt does the translation:
// position 2 holds 7, and a position past the end gives the last entry, 6.
TEST(SequenceSteps, FourFramesBothWays)
{
    Sequence s(1);
    const uint16_t frames[] = {9, 8, 7, 6};
    s.SetFrames(frames, 4);
    std::vector<std::pair<int, int>> seen;
    for (int i = 0; i < 4; i++) {
        int32_t pos = 0;
        int end = s.NextFrame(true, pos, 30);
        seen.push_back({pos, end});
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 1}}));
    // -1 stands for nothing shown yet, so a backward walk begins at the last position, 3, just as
    // a forward one begins at 0.
    s.currentFrame = -1;
    seen.clear();
    for (int i = 0; i < 4; i++) {
        int32_t pos = 0;
        int end = s.NextFrame(false, pos, 30);
        seen.push_back({pos, end});
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, 0}, {2, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(s.FrameAt(2), 7);
    EXPECT_EQ(s.FrameAt(99), 6);
}

class ActorAnimation : public ActorTest {
protected:
    // A sprite actor whose resource has an action "walk" of n frames and
    // frame rate 30, and a sequence "hop" over it.
    Actor* Walker(const char* name, int frames = 4)
    {
        std::vector<FrameSpec> specs;
        // The frames differ in width, starting at 4 pixels and growing by one.
        for (int i = 0; i < frames; i++)
            specs.push_back(FrameSpec::Solid(4 + i, 4, 0x1234));
        GxSpriteResource* res = MakeSpriteResource(name, {ActionSpec{"walk", 1, 30, specs}});
        engine->vault->AddResource(res);
        Actor* a = Make(name);
        a->AddAnimation(EngineString("walk"), EngineString("walk.bmp"), 0, 0, 0, 0, 30);
        // Actors of one name share their animation list, so the sequence may already be there from
        // an earlier walker and must not be added twice.
        if (!a->animations->Find(EngineString("hop"))) {
            auto* hop = new Sequence(1);
            hop->sourceName = EngineString("walk");
            hop->entryName = EngineString("hop");
            // The list runs backwards, so position p shows frame 3 - p. That lets the tests tell a
            // position from a sprite frame.
            const uint16_t list[] = {3, 2, 1, 0};
            hop->SetFrames(list, 4);
            a->animations->Append(hop);
        }
        return a;
    }
};

TEST_F(ActorAnimation, ScriptIndicesSkipTheBuiltIns)
{
    Actor* a = Walker("w");
    EXPECT_EQ(a->GetAnimationIndex(EngineString("icon")), -1);
    EXPECT_EQ(a->GetAnimationIndex(EngineString("text")), -1);
    EXPECT_EQ(a->GetAnimationIndex(EngineString("walk")), 0);
    EXPECT_EQ(a->GetAnimationIndex(EngineString("hop")), 1);
    EXPECT_EQ(a->GetAnimationIndex(EngineString("none")), -1);
    // Names are looked up by place in the whole list, built-ins included, so hop is number 3 here
    // but has script index 1. Places outside the list give an empty name.
    EXPECT_STREQ(a->GetAnimationName(3).GetChars(), "hop");
    EXPECT_STREQ(a->GetAnimationName(4).GetChars(), "");
    EXPECT_STREQ(a->GetAnimationName(-1).GetChars(), "");
    Actor* view = Make("view", kActorView);
    EXPECT_EQ(view->GetAnimationIndex(EngineString("walk")), -1);
    EXPECT_STREQ(view->GetAnimationName(0).GetChars(), "");
}

TEST_F(ActorAnimation, SelectingSetsIndexFrameCountAndClampedFrames)
{
    Actor* a = Walker("w");
    a->SetAnimation(EngineString("walk"), 0);
    EXPECT_STREQ(a->animationName.GetChars(), "walk");
    EXPECT_EQ(a->vars->animindex, 0);
    EXPECT_EQ(a->vars->nframes, 4);
    // With four frames, 9 is cut to the last position, 3, and -4 is raised to 0.
    a->SetAnimationFrame(9);
    EXPECT_EQ(a->vars->animpos, 3.0);
    EXPECT_EQ(a->spriteNode->Frame(), 3);
    a->SetAnimationFrame(-4);
    EXPECT_EQ(a->vars->animpos, 0.0);
    a->SetAnimation(EngineString("hop"), 0);
    EXPECT_EQ(a->vars->animindex, 1);
    a->SetAnimationFrame(1);
    EXPECT_EQ(a->spriteNode->Frame(), 2) << "position 1 of the list shows frame 2";
    // The position is also stored in the sequence itself, which is where the next step continues
    // from.
    EXPECT_EQ(a->animations->Find(EngineString("hop"))->currentFrame, 1);
    // An unknown name changes nothing.
    a->SetAnimation(EngineString("fly"), 0);
    EXPECT_STREQ(a->animationName.GetChars(), "hop");
}

TEST_F(ActorAnimation, AForwardAnimationFromPositionZeroStartsAtItsLastFrame)
{
    Actor* a = Walker("w");
    engine->running = 1;
    a->SetAnimationFrame(0);
    // With the position at 0 and the direction forward, selection parks the actor on the last
    // frame, so that the first step wraps round and frame 0 is not skipped.
    a->SetAnimation(EngineString("walk"), 0);
    EXPECT_EQ(a->vars->animpos, 3.0);
    a->StepAnimation(true);
    EXPECT_EQ(a->vars->animpos, 0.0) << "the first step wraps to frame 0";
    // Backward from a position that is not 0 starts at the last frame too.
    a->SetAnimationDirection(BACKWARD);
    a->SetAnimationFrame(2);
    a->SetAnimation(EngineString("hop"), 0);
    EXPECT_EQ(a->vars->animpos, 3.0);
    // Keep-frame keeps the position.
    a->SetAnimationFrame(1);
    // The second argument asks to keep the current position, so neither of the two start rules
    // above applies.
    a->SetAnimation(EngineString("walk"), 1);
    EXPECT_EQ(a->vars->animpos, 1.0);
    engine->running = 0;
}

TEST_F(ActorAnimation, SequencesStepAndReportTheirEndBothWays)
{
    FakeSet set;
    Actor* a = Walker("w");
    a->actionSet = RecordingSets::Wrap(set);
    // Make built this actor without a set, so the test retains the one it puts in by hand.
    sets.Retain(a->actionSet);
    engine->running = 1;
    engine->fps = 30;
    a->SetAnimation(EngineString("hop"), 0);
    // 30 / 30 reaches 1.0 on every tick, so each StepAnimation call below moves the sequence on by
    // one.
    a->animations->Find(EngineString("hop"))->rate = 30;
    // Selecting the animation has already moved the position, so it goes back to -1 to make the
    // first step land on position 0.
    a->animations->Find(EngineString("hop"))->currentFrame = -1;
    std::vector<int> shown;
    for (int i = 0; i < 4; i++) {
        a->StepAnimation(true);
        shown.push_back(a->spriteNode->Frame());
    }
    // These are sprite frames: positions 0 to 3 of the list show 3, 2, 1, 0. The finish event
    // comes once for the whole pass.
    EXPECT_EQ(shown, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(sets.Count("animfinish"), 1);
    EXPECT_EQ(a->vars->animpos, 3.0);

    a->SetAnimationDirection(BACKWARD);
    a->animations->Find(EngineString("hop"))->currentFrame = -1;
    shown.clear();
    for (int i = 0; i < 4; i++) {
        a->StepAnimation(true);
        // The backward pass records positions, not frames, so the same numbers here mean that the
        // list is walked from its end.
        shown.push_back(static_cast<int>(a->vars->animpos));
    }
    EXPECT_EQ(shown, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(sets.Count("animfinish"), 2);

    // A positive frame budget plays exactly that many steps.
    a->SetAnimationDirection(FORWARD);
    // Set after the direction, because SetAnimationDirection writes framesLeft too and would
    // replace the budget. The first step uses up the 1, and the second finds 0 and leaves the
    // position alone.
    a->framesLeft = 1;
    double before = a->vars->animpos;
    a->StepAnimation(true);
    EXPECT_NE(a->vars->animpos, before);
    before = a->vars->animpos;
    a->StepAnimation(true);
    EXPECT_EQ(a->vars->animpos, before);
    EXPECT_EQ(a->framesLeft, 0);
    engine->running = 0;
}

TEST_F(ActorAnimation, PlainAnimationsStepThroughTheirNode)
{
    FakeSet set;
    Actor* a = Walker("w", 3);
    a->actionSet = RecordingSets::Wrap(set);
    sets.Retain(a->actionSet);
    engine->running = 1;
    // The measured rate equals the action's own 30, so one step moves a plain animation by one
    // frame.
    MeasuredFrameRate = 30;
    a->SetAnimation(EngineString("walk"), 0);
    std::vector<int> positions;
    for (int i = 0; i < 6; i++) {
        a->StepAnimation(true);
        positions.push_back(static_cast<int>(a->vars->animpos));
    }
    // Selection left the position at 2, the last of three frames, so the first step wraps to 0.
    // Six steps make two full rounds, which gives two finish events.
    EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(sets.Count("animfinish"), 2);
    // Stopped: nothing moves.
    a->SetAnimationDirection(STOPPED);
    a->StepAnimation(true);
    EXPECT_EQ(a->vars->animpos, 2.0);
    engine->running = 0;
    // No finish events while the game does not run.
    a->SetAnimationDirection(FORWARD);
    // Three steps are one full round of the three frames, enough to finish if the game were
    // running.
    for (int i = 0; i < 3; i++)
        a->StepAnimation(false);
    EXPECT_EQ(sets.Count("animfinish"), 2);
}

TEST_F(ActorAnimation, ClonesShareAndAdvanceOneSequence)
{
    Actor* a = Walker("w");
    // Plain Make is enough here, since the name alone leads the second actor to the list that
    // Walker filled.
    Actor* b = Make("w");
    engine->running = 1;
    a->SetAnimation(EngineString("hop"), 0);
    b->SetAnimation(EngineString("hop"), 0);
    Sequence* hop = a->animations->Find(EngineString("hop"));
    ASSERT_EQ(hop, b->animations->Find(EngineString("hop")));
    hop->rate = 30;
    // There is one cursor for both actors. From -1, the step by a moves it to 0 and the step by b
    // moves it on to 1.
    hop->currentFrame = -1;
    a->StepAnimation(true);
    b->StepAnimation(true);
    // Each actor that steps the sequence moves it on.
    EXPECT_EQ(a->vars->animpos, 0.0);
    EXPECT_EQ(b->vars->animpos, 1.0);
    EXPECT_EQ(hop->currentFrame, 1);
    EXPECT_EQ(a->animations->userCount, 2);
    engine->running = 0;
}

// While the port says the actor is owned elsewhere, the call returns 0 and framesLeft stays -1.
// Without a port the same call returns 1 and stopping sets the budget to 0.
TEST_F(ActorAnimation, NetworkControlledActorsNotOwnedHereKeepTheirDirection)
{
    struct NotOurs : ActorNetworkPort {
        bool IsLocallyOwned(const Actor*) override { return false; }
    } network;
    Actor* a = Walker("w");
    a->flags |= kActorNetworkControlled;
    InstallActorNetworkPort(&network);
    EXPECT_EQ(a->SetAnimationDirection(STOPPED), 0);
    EXPECT_EQ(a->framesLeft, -1);
    InstallActorNetworkPort(nullptr);
    EXPECT_EQ(a->SetAnimationDirection(STOPPED), 1);
    EXPECT_EQ(a->framesLeft, 0);
}

TEST_F(ActorAnimation, ActionsWaitForTheirFrameAndDropTheRestOfTheirGroup)
{
    FakeSet set;
    Actor* a = Walker("w");
    a->actionSet = RecordingSets::Wrap(set);
    sets.Retain(a->actionSet);
    a->SetAnimation(EngineString("walk"), 0);
    // Serial 7 makes this record and the next one parts of the same event, so whichever frame
    // comes first decides which of them runs. The third record has its own serial and is tied to
    // hop.
    FakeRecord first = WaitingRecord("first", {2}, 7);
    FakeRecord second = WaitingRecord("second", {3}, 7);
    FakeRecord other = WaitingRecord("other", {2}, 8, "hop");
    a->QueueAction(Rec(first));
    a->QueueAction(Rec(second));
    a->QueueAction(Rec(other));
    EXPECT_EQ(a->pendingActions.count, 3);
    // Frame 1 is in none of the lists, so the walk runs nothing and leaves all three records
    // queued.
    a->SetAnimationFrame(1);
    a->RunPendingActions();
    EXPECT_TRUE(sets.executed.empty());
    a->SetAnimationFrame(2);
    a->RunPendingActions();
    // "first" ran and took "second" of its event with it; "other" waits for
    // its animation.
    EXPECT_EQ(sets.executed, (std::vector<std::string>{"first"}));
    EXPECT_EQ(a->pendingActions.count, 1);
    a->SetAnimation(EngineString("hop"), 1);
    // Position 2 of hop shows sprite frame 1, yet the record waiting for 2 runs: records are
    // matched against the animation position, not the frame on screen.
    a->SetAnimationFrame(2);
    a->RunPendingActions();
    EXPECT_EQ(sets.executed, (std::vector<std::string>{"first", "other"}));
    EXPECT_EQ(a->pendingActions.count, 0);
}

TEST_F(ActorAnimation, DamagedFrameRecordsAreReadWithinTheirBounds)
{
    FakeSet set;
    Actor* a = Walker("w");
    a->actionSet = RecordingSets::Wrap(set);
    sets.Retain(a->actionSet);
    a->SetAnimation(EngineString("walk"), 0);
    // A frame count above ten uses the ten stored frames; an animation name
    // that fills its 32 bytes has no terminator.
    FakeRecord many = WaitingRecord("many", {0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, 1);
    many.info.frameCount = 200;
    FakeRecord unterminated = WaitingRecord("long", {3}, 2);
    std::memset(unterminated.info.animation, 'x', sizeof unterminated.info.animation);
    a->QueueAction(Rec(many));
    a->QueueAction(Rec(unterminated));
    a->SetAnimationFrame(3);
    a->RunPendingActions();
    EXPECT_EQ(sets.executed, (std::vector<std::string>{"many"}));
    // The name of 32 x characters does not match walk, so that record stays queued although its
    // frame has come.
    EXPECT_EQ(a->pendingActions.count, 1);
}

// All records but the clearing one wait for frame 1, so without the clear the walk would run both
// runs and later. The clear arrives while the walk is under way: later is skipped at once, but the
// records are taken out only when the walk ends, which leaves clearing alone in the queue.
TEST_F(ActorAnimation, AClearQueuedDuringTheWalkWaitsForItsEnd)
{
    FakeSet set;
    Actor* a = Walker("w");
    a->actionSet = RecordingSets::Wrap(set);
    sets.Retain(a->actionSet);
    a->SetAnimation(EngineString("walk"), 0);
    FakeRecord runs = WaitingRecord("runs", {1}, 1);
    FakeRecord later = WaitingRecord("later", {1}, 2);
    FakeRecord clearing = WaitingRecord("clearing", {3}, 3, "", 1);
    a->QueueAction(Rec(runs));
    a->QueueAction(Rec(later));
    // The first record's action queues a record that drops the earlier ones.
    set.onExecute = [&](Actor* actor) {
        set.onExecute = nullptr;
        actor->QueueAction(Rec(clearing));
    };
    a->SetAnimationFrame(1);
    a->RunPendingActions();
    EXPECT_EQ(sets.executed, (std::vector<std::string>{"runs"})) << "a dropped record does not run";
    ASSERT_EQ(a->pendingActions.count, 1);
    EXPECT_EQ(a->pendingActions.head->value, Rec(clearing));
    // Outside a walk the clear is at once.
    FakeRecord fresh = WaitingRecord("fresh", {3}, 9, "", 1);
    a->QueueAction(Rec(fresh));
    // One and not two: the new record has thrown out clearing, which was still waiting for frame
    // 3.
    EXPECT_EQ(a->pendingActions.count, 1);
    EXPECT_EQ(a->pendingActions.head->value, Rec(fresh));
}
