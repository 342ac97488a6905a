// The executor: the Event Actor and Collide Actor across nested runs,
// conditional chains, records waiting for animation frames (with a serial of
// their own per queued entry), the depth limit of nested actions, the set
// text action, script seeding, and the network hand-off and reports.
#include "actions/ActionTestSupport.h"

#include "foundation/Random.h"

namespace {

using Names = std::vector<std::string>;

// Changes only the action type of a finished script record, so the event and the script name that
// ScriptOn wrote stay in place.
StoredActionRecord Conditional(int32_t event, const std::string& script)
{
    StoredActionRecord r = ScriptOn(event, script);
    r.record.Action(kActionConditionalScript);
    return r;
}

// Takes its record by value and marks the copy. It can wrap a plain script record or one that is
// conditional itself, which is how the nested chain test builds its third record.
StoredActionRecord Inside(StoredActionRecord r)
{
    r.record.InsideCondition();
    return r;
}

StoredActionRecord CreateOn(int32_t event, const std::string& templ)
{
    StoredActionRecord r;
    r.record.Action(kActionCreateActor).Event(event).Text(72, 32, templ).U8(34, 1);
    return r;
}

// The receiver goes in the target field and the sender in a text field of its own. The sender
// matters when the record runs: a record whose sender names another clone than the running actor
// sends nothing, as the argument test below shows.
StoredActionRecord SendOn(int32_t event, const std::string& receiver, const std::string& sender)
{
    StoredActionRecord r;
    r.record.Action(kActionSendActivationEvent).Event(event).Target(receiver).Text(606, 32, sender);
    return r;
}

// Texts of the tests: made for any font but "missing".
struct FakeText {
    // Kept whole, so that TextSpec can hand back exactly what the action asked for.
    ActorTextSpec spec;
};
// Hands out FakeText objects under the ActorText pointer type and casts them back itself, so each
// pointer must return to this class. The live count rises with each text made and falls with each
// one deleted, so 0 at the end of a test means that none was leaked.
class FakeScene : public ActorScenePort {
public:
    ActorText* CreateText(Actor*, const ActorTextSpec& spec) override
    {
        // Refused before the count goes up, since a text that was never made is never deleted
        // either.
        if (spec.font.EqualsChars("missing"))
            return nullptr;
        live++;
        return reinterpret_cast<ActorText*>(new FakeText{spec});
    }
    void DeleteText(ActorText* t) override
    {
        live--;
        delete reinterpret_cast<FakeText*>(t);
    }
    ActorTextSpec TextSpec(ActorText* t) override { return reinterpret_cast<FakeText*>(t)->spec; }
    int live = 0;
};

} // namespace

class Executor : public ActionTest {
protected:
    // Empties the log as it reads it, so each check sees only the runs since the last one. A test
    // that needs the actors of a run must look at scripts.runs before calling this.
    Names Ran()
    {
        Names n = scripts.Names();
        scripts.runs.clear();
        return n;
    }
};

// The collision runs outer with a and b as its actors, and outer's body activates b, which runs
// inner in the middle of outer. The body notes both keywords before and after that nested run.
TEST_F(Executor, TheKeywordsNameTheRunningActionsActorsAndComeBackAfterIt)
{
    AddScript("inner");
    FakeScript& outer = AddScript("outer");
    ActionSetDesc a, b;
    a.name = "a";
    a.records = {ScriptOn(kEventCollision, "outer", "b")};
    b.name = "b";
    b.records = {ScriptOn(kEventActivation, "inner", "Any Actor")};
    ActionSet* sa = LoadSet(a);
    ActionSet* sb = LoadSet(b);
    Actor* actorA = Make("a", sa);
    Actor* actorB = Make("b", sb);
    std::vector<std::pair<Actor*, Actor*>> seen;
    outer.body = [&](Actor*, Actor*) {
        seen.push_back({CurrentEventActor, CurrentCollideActor});
        // The handler of b runs inside this call, so the second pair is taken after the nested
        // action has already set the keywords for itself and put them back.
        Action::SendActivationEvent("b.0");
        seen.push_back({CurrentEventActor, CurrentCollideActor});
    };
    ActionSet::OnCollision(sa, actorA, actorB);
    ASSERT_EQ(scripts.runs.size(), 2u);
    // Entry 0 is outer although inner finishes first: a run is logged before its body starts.
    EXPECT_EQ(scripts.runs[0].currentCollide, actorB);
    EXPECT_EQ(scripts.runs[1].currentEvent, actorB);
    // An activation has no collide actor, so the nested run must see null here and not the actorB
    // that outer still has.
    EXPECT_EQ(scripts.runs[1].currentCollide, nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(actorA, actorB));
    EXPECT_EQ(seen[1], std::make_pair(actorA, actorB));
    EXPECT_EQ(CurrentEventActor, nullptr);
    EXPECT_EQ(CurrentCollideActor, nullptr);
    EXPECT_EQ(ActionDepth, 0);
}

TEST_F(Executor, ConditionalChains)
{
    FakeScript& c1 = AddScript("c1");
    FakeScript& c2 = AddScript("c2");
    for (const char* s : {"in1", "in2", "in3", "after"})
        AddScript(s);
    ActionSetDesc d;
    d.name = "cond";
    // Six records on one event: c1 heads the chain of in1 and in2, c2 heads that of in3, and the
    // unmarked last record belongs to neither, so it runs in all four cases. With {0, 1}, c1 runs
    // and yields 0, in1 and in2 are passed over, c2 yields 1 and lets in3 run.
    d.records = {Conditional(kEventDraw, "c1"), Inside(ScriptOn(kEventDraw, "in1")),
                 Inside(ScriptOn(kEventDraw, "in2")), Conditional(kEventDraw, "c2"),
                 Inside(ScriptOn(kEventDraw, "in3")), ScriptOn(kEventDraw, "after")};
    ActionSet* set = LoadSet(d);
    Actor* a = Make("cond", set);
    struct Case {
        int32_t first, second;
        Names expected;
    };
    const Case cases[] = {
        {1, 0, {"c1", "in1", "in2", "c2", "after"}},
        {0, 1, {"c1", "c2", "in3", "after"}},
        {0, 0, {"c1", "c2", "after"}},
        {1, 1, {"c1", "in1", "in2", "c2", "in3", "after"}},
    };
    for (const Case& c : cases) {
        c1.conditional = c.first;
        c2.conditional = c.second;
        a->OnDraw();
        EXPECT_EQ(Ran(), c.expected) << c.first << c.second;
    }
    // A conditional script that is missing runs nothing of its chain.
    engine->scripts.Remove(EngineString("c1"));
    // The last case left c2 at 1. At 0 it keeps in3 out, so the names that remain are c2 itself
    // and the unchained record.
    c2.conditional = 0;
    a->OnDraw();
    EXPECT_EQ(Ran(), (Names{"c2", "after"}));
}

// A chain ends at the next conditional record even when that record is
// itself marked inside-condition: what follows it belongs to its chain.
TEST_F(Executor, AChainEndsAtTheNextConditionalRecordThatIsMarkedInside)
{
    FakeScript& outer = AddScript("outer");
    FakeScript& inner = AddScript("inner");
    for (const char* s : {"in1", "in2"})
        AddScript(s);
    ActionSetDesc d;
    d.name = "nested";
    d.records = {Conditional(kEventDraw, "outer"), Inside(ScriptOn(kEventDraw, "in1")),
                 Inside(Conditional(kEventDraw, "inner")), Inside(ScriptOn(kEventDraw, "in2"))};
    ActionSet* set = LoadSet(d);
    Actor* a = Make("nested", set);
    outer.conditional = 1;
    inner.conditional = 0;
    a->OnDraw();
    // With outer at 1 its chain runs in1 and stops at the inner record. The event's own walk does
    // not start inner either, because that record is marked inside, so neither inner nor in2
    // appears.
    EXPECT_EQ(Ran(), (Names{"outer", "in1"}));
    // Inner's result can change nothing while inner itself is not run, so the same two names are
    // expected again.
    inner.conditional = 1;
    a->OnDraw();
    EXPECT_EQ(Ran(), (Names{"outer", "in1"})) << "the inner chain runs only through its own record";
}

TEST_F(Executor, RecordsWaitForTheirFramesAndEachQueuedEventKeepsItsOwnSerial)
{
    AddScript("at3");
    AddScript("at5");
    ActionSetDesc d;
    d.name = "anim";
    StoredActionRecord r3 = ScriptOn(kEventDraw, "at3");
    r3.record.WaitFrames("", {3});
    StoredActionRecord r5 = ScriptOn(kEventDraw, "at5");
    r5.record.WaitFrames("", {5});
    d.records = {r3, r5};
    ActionSet* set = LoadSet(d);
    Actor* a = Make("anim", set);
    Actor* b = Make("anim", set);

    // Both records of a's event queue, then b's event writes its serial into
    // the shared records: a's entries keep the serial of a's event.
    a->OnDraw();
    b->OnDraw();
    EXPECT_TRUE(Ran().empty());
    // One entry for each waiting record: at3 and at5.
    EXPECT_EQ(a->pendingActions.count, 2);
    // Frame 4 is past 3 but runs nothing: a record waits for its exact frame, not for that frame
    // or a later one.
    a->vars->animpos = 4;
    a->RunPendingActions();
    EXPECT_TRUE(Ran().empty());
    a->vars->animpos = 3;
    a->RunPendingActions();
    EXPECT_EQ(Ran(), Names{"at3"});
    // The other record of the same event is dropped with it.
    a->vars->animpos = 5;
    // Frame 5 is the one at5 waits for, but the run of at3 has already removed it from the queue.
    // Only one of the two records runs for one draw event.
    a->RunPendingActions();
    EXPECT_TRUE(Ran().empty());
    EXPECT_EQ(a->pendingActions.count, 0);
    // b's own entries are untouched.
    b->vars->animpos = 5;
    b->RunPendingActions();
    // Here b reaches frame 5 without having been at 3, so at5 is the one that runs, and the
    // waiting at3 goes with it.
    EXPECT_EQ(Ran(), Names{"at5"});
    EXPECT_EQ(b->pendingActions.count, 0);

    // Handles no actor holds are freed.
    for (int i = 0; i < 50; i++)
        b->OnDraw();
    GameEngine::RecycleActor(b);
    a->OnDraw();
    SweepPendingHandles();
    // Recycling b gives up all that its fifty draws queued, while the single draw of a queues at3
    // and at5 anew. After the sweep those two handles are the ones left.
    EXPECT_EQ(PendingHandleCount(), 2);
}

TEST_F(Executor, NestedActionsStopAtTheDepthLimit)
{
    // ping's create handler creates a pong, whose create handler creates a
    // ping: without a limit the chain never ends.
    ActionSetDesc ping, pong;
    ping.name = "ping";
    ping.records = {CreateOn(kEventCreate, "pong")};
    pong.name = "pong";
    pong.records = {CreateOn(kEventCreate, "ping")};
    ActionSet* sPing = LoadSet(ping);
    ActionSet* sPong = LoadSet(pong);
    // Each create handler asks for the other actor by name, so both names get an actor before the
    // first create.
    for (auto [name, set] : {std::pair{"ping", sPing}, std::pair{"pong", sPong}}) {
        Actor* t = new Actor(EngineString(name), nullptr, kActorSprite, 0, 0, set, 0, -1);
        t->PostInit();
    }
    engine->running = 1;
    Actor* first = Action::CreateActor("ping", "", "", "", 0, 0, 1);
    // A refusal deep in the chain does not undo the levels above it: the outermost create still
    // returns its actor.
    ASSERT_NE(first, nullptr);
    EXPECT_GT(ActionDepthRefusals, 0u);
    // Every level must give back its depth on the way out. A rest left here would take part of the
    // limit away from later events.
    EXPECT_EQ(ActionDepth, 0);
    EXPECT_EQ(CreateEventFlag, 0);
    int32_t made = ActorsByName.FindStr("ping")->count + ActorsByName.FindStr("pong")->count;
    // The 3 covers the two actors made by hand above and the one from the outermost create; beyond
    // those, each nested level may add one.
    EXPECT_LE(made, kMaxActionDepth + 3);

    // Two actors sending each other activation events end too.
    ActionSetDesc x, y;
    x.name = "x";
    x.records = {SendOn(kEventActivation, "y.0", "x.0")};
    // Lets the handler answer whichever actor sends, so that x answers y and y answers x without
    // end.
    x.records[0].record.EventName("Any Actor");
    y.name = "y";
    y.records = {SendOn(kEventActivation, "x.0", "y.0")};
    y.records[0].record.EventName("Any Actor");
    Actor* ax = Make("x", LoadSet(x));
    Make("y", LoadSet(y));
    // The create chain has already raised this counter, so without the reset the check below would
    // pass even if no activation were refused.
    ActionDepthRefusals = 0;
    ActionSet::OnActivation(ax->actionSet, ax, EngineString("y.0"), 0, 255);
    EXPECT_GT(ActionDepthRefusals, 0u);
    EXPECT_EQ(ActionDepth, 0);
}

TEST_F(Executor, ActionArgumentsAsTheRecordsStoreThem)
{
    ActionSetDesc d;
    d.name = "args";
    StoredActionRecord depth, depth59, sound, music, senderRight, senderWrong, other;
    depth.record.Action(kActionChangeZDepth).Target("Event Actor").Event(kEventDraw).U32(72, 30000);
    // The pan is written as the 16-bit pattern of -255, which is 65281 unsigned. It has to be read
    // back as a signed value for the check on -255 to hold.
    sound.record.Action(kActionPlaySound).Event(kEventDraw).U8(72, 0).Text(73, 257, "boom.wav").U16(330, 64).U16(332, 2).U16(336, uint16_t(-255));
    music.record.Action(kActionPlaySound).Event(kEventDraw).U8(72, 1).Text(73, 257, "song.ogg").U16(330, 128).U16(332, 0).U8(334, 2);
    // This record and the next differ only in the sender. The running actor is args.0, so the
    // first one sends and the one naming args.1 does not.
    senderRight.record.Action(kActionSendActivationEvent).Event(kEventDraw).Target("args.0").Text(606, 32, "args.0");
    senderWrong.record.Action(kActionSendActivationEvent).Event(kEventDraw).Target("args.0").Text(606, 32, "args.1");
    other.record.Action(30).Target("Event Actor").Event(kEventDraw);
    StoredActionRecord heard = ScriptOn(kEventActivation, "heard", "Any Actor");
    d.records = {depth, sound, music, senderRight, senderWrong, other, heard};
    AddScript("heard");
    ActionSet* set = LoadSet(d);
    Actor* a = Make("args", set);
    a->AddAnimation(EngineString("walk"), EngineString("walk.bmp"), 1, 1, -1, -1, 0);
    a->OnDraw();
    EXPECT_EQ(a->ImageNode()->zDepth, 30000);
    // The calls come in record order, the sound first and the music second.
    ASSERT_EQ(media.calls.size(), 2u);
    EXPECT_FALSE(media.calls[0].music);
    EXPECT_EQ(media.calls[0].path, "boom.wav");
    EXPECT_EQ(media.calls[0].volume, 64);
    EXPECT_EQ(media.calls[0].loops, 2);
    EXPECT_EQ(media.calls[0].pan, -255);
    EXPECT_TRUE(media.calls[1].music);
    EXPECT_EQ(media.calls[1].volume, 128);
    EXPECT_EQ(media.calls[1].priority, 2);
    // Only the record naming the sending clone sends.
    EXPECT_EQ(Ran(), Names{"heard"});

    // The round trip through the depth field loses one for some values.
    ActionSetDesc q;
    q.name = "quirk";
    depth59.record.Action(kActionChangeZDepth).Target("Event Actor").Event(kEventDraw).U32(72, 59);
    q.records = {depth59};
    Actor* b = Make("quirk", LoadSet(q));
    b->AddAnimation(EngineString("walk"), EngineString("walk.bmp"), 1, 1, -1, -1, 0);
    b->OnDraw();
    // The depth is divided by 60000 and multiplied back. For 59 the double result falls just short
    // of 59 and the cast cuts it to 58, whereas 30000 gives exactly 0.5 and survives unchanged
    // above.
    EXPECT_EQ(b->ImageNode()->zDepth, int32_t(59 / 60000.0 * 60000.0));
    EXPECT_EQ(b->ImageNode()->zDepth, 58);
}

TEST_F(Executor, NothingHarmfulWithoutAnEventActorOrATarget)
{
    ActionSetDesc d;
    d.name = "lonely";
    // Each type from 14 to 44 gets two records with the same filler arguments, whatever the type
    // would read from them: 31 types, 62 records.
    for (uint16_t type = 14; type <= 44; type++) {
        StoredActionRecord r;
        r.record.Action(type).Target("Event Actor").Event(kEventDraw).Text(72, 32, "Collide Actor");
        r.record.U32(76, 2).U16(104, 4).F64(80, 1).F64(88, 1);
        d.records.push_back(r);
        StoredActionRecord missing = r;
        // The copy keeps the type and the event but names actors that this test never makes, so it
        // covers a failed search by name beside the keyword that has no actor behind it.
        missing.record.Target("nobody.7").Text(72, 32, "nobody");
        d.records.push_back(missing);
    }
    ActionSet* set = LoadSet(d);
    engine->running = 1;
    // Executes the records directly, with neither an event actor nor a collide actor, so each type
    // is tried whatever the records before it did.
    for (ActionRecord* r = set->first; r; r = r->next)
        ActionSet::Execute(set, r, nullptr, nullptr, 0, 0, 0, 0);
    Actor* a = Make("lonely", set);
    for (ActionRecord* r = set->first; r; r = r->next) {
        // This type would destroy the very actor that the later calls still pass as their event
        // actor.
        if (r->ActionType() == kActionDestroyActor)
            continue;
        ActionSet::Execute(set, r, a, nullptr, 0, 0, 0, 0);
    }
    EXPECT_TRUE(scripts.runs.empty());
    Drain();
}

TEST_F(Executor, SetTextMakesTextsAndRemovesThem)
{
    FakeScene scene;
    InstallActorScenePort(&scene);
    // A failed ASSERT returns from the test early, so the port is cleared by a destructor. As
    // restore is declared after scene, it goes first, and the port never points at a dead scene.
    struct Restore {
        ~Restore() { InstallActorScenePort(nullptr); }
    } restore;
    ActionSetDesc d;
    d.name = "label";
    StoredActionRecord show, hide, viewByName, viewByKeyword;
    // This target has no clone number and so reaches both labels, while the next record names
    // label.1 alone. The two records without a text are the ones that remove.
    show.record.Action(kActionSetText).Target("label").Event(kEventDraw).Text(72, 256, "Score").Text(328, 256, "font.bmp").U16(584, 32).U16(586, 94);
    hide.record.Action(kActionSetText).Target("label.1").Event(kEventCreate);
    viewByName.record.Action(kActionSetText).Target("view").Event(kEventMoveFinish).Text(72, 256, "x").Text(328, 256, "f");
    viewByKeyword.record.Action(kActionSetText).Target("Event Actor").Event(kEventOutOfVision);
    d.records = {show, hide, viewByName, viewByKeyword};
    ActionSet* set = LoadSet(d);
    Actor* l0 = Make("label", set);
    Actor* l1 = Make("label", set);
    Actor* view = Make("view", set, kActorView);
    ActorTextSpec viewText;
    viewText.text = EngineString("v");
    viewText.font = EngineString("f");
    view->SetTextObject(view->AddText(viewText));
    // Only l0 receives the event, yet l1 gets a text too, because the target is looked up by name.
    ActionSet::OnDraw(set, l0, 0);
    ASSERT_NE(l0->text, nullptr);
    ASSERT_NE(l1->text, nullptr);
    EXPECT_STREQ(scene.TextSpec(l1->text).text.GetChars(), "Score");
    EXPECT_STREQ(scene.TextSpec(l1->text).font.GetChars(), "font.bmp");
    EXPECT_EQ(scene.TextSpec(l1->text).charCount, 94);
    ActionSet::RunCreateHandlers(set, l0, 0);
    // The handler ran for l0 but its target is label.1, so l0 keeps its text and l1 loses its own.
    EXPECT_NE(l0->text, nullptr);
    EXPECT_EQ(l1->text, nullptr);
    // By name the view is left alone; by keyword its text goes.
    ActionSet::OnMoveFinish(set, l0, 0);
    ASSERT_NE(view->text, nullptr);
    // Still the text given by hand and not the "x" of the record.
    EXPECT_STREQ(scene.TextSpec(view->text).text.GetChars(), "v");
    ActionSet::OnOutOfVision(set, view, 0);
    EXPECT_EQ(view->text, nullptr);
    engine->Services().DestroyAllActors();
    // Three texts were made, for the two labels and the view. Handlers removed two, and the last
    // went with l0 while the scene was still installed.
    EXPECT_EQ(scene.live, 0);
}

TEST_F(Executor, ScriptsThatDrawRandomNumbersAreSeeded)
{
    FakeScript& dice = AddScript("dice");
    dice.usesRandom = true;
    std::vector<uint32_t> draws;
    dice.body = [&](Actor*, Actor*) { draws.push_back(random_next()); };
    ActionSetDesc d;
    d.name = "dice";
    d.records = {ScriptOn(kEventDraw, "dice")};
    ActionSet* set = LoadSet(d);
    Actor* a = Make("dice", set);
    // From a peer: the peer's seed.
    ActionSet::Execute(set, set->first, a, nullptr, 0, 1, 1, 1234);
    // Seeding again with the same number restarts the sequence, so the next number must equal the
    // one the script drew first.
    random_seed(1234);
    EXPECT_EQ(draws.back(), random_next());
    // Here: the clock and the accumulator, which grows by the ticks.
    HandClockNow() = 1000 + 456;
    uint32_t before = SeedAccumulator;
    a->OnDraw();
    // Only the remainder within a thousand is added: a tick reading of 1456 adds 456.
    EXPECT_EQ(SeedAccumulator, before + ticks_get() % 1000);
    EXPECT_EQ(draws.size(), 2u);
}

TEST_F(Executor, APeerTransportTakesActionsOverAndOwnedActionsAreReported)
{
    AddScript("s");
    ActionSetDesc d;
    d.name = "net";
    d.records = {ScriptOn(kEventNone5, "s"), ScriptOn(kEventDraw, "s")};
    ActionSet* set = LoadSet(d);
    Actor* a = Make("net", set);
    Actor* other = Make("net", set);

    network.transport = true;
    // Record 1 is used throughout, so a note whose index was left at 0 would be noticed. The 1
    // after the two actors is the inside-condition flag, which the queued note must carry along.
    ActionSet::Execute(set, set->RecordAt(1), a, other, 1, 0, 0, 0);
    ASSERT_EQ(network.queued.size(), 1u);
    const NetworkActionNote& q = network.queued[0];
    EXPECT_EQ(q.recordIndex, 1);
    EXPECT_STREQ(q.setName.GetChars(), "net");
    EXPECT_STREQ(q.actorName.GetChars(), "net");
    EXPECT_EQ(q.cloneIndex, a->cloneIndex);
    EXPECT_EQ(q.collideCloneIndex, other->cloneIndex);
    EXPECT_EQ(q.inCondition, 1);
    // Handing an action over replaces running it here; doing both would run it twice.
    EXPECT_TRUE(scripts.runs.empty());
    // Immediately (a frame wait, a delivery): run here.
    ActionSet::Execute(set, set->RecordAt(1), a, nullptr, 0, 1, 0, 0);
    EXPECT_EQ(scripts.runs.size(), 1u);

    // A network actor owned here reports what it ran.
    network.transport = false;
    a->flags |= kActorNetwork;
    a->ownerAddress = ActorNetwork().MyAddress();
    ActionSet::Execute(set, set->RecordAt(1), a, nullptr, 0, 0, 0, 0);
    // Reports of actions that ran here are kept in sent, apart from the queued ones that were
    // handed over.
    ASSERT_EQ(network.sent.size(), 1u);
    EXPECT_EQ(network.sent[0].recordIndex, 1);
    // Nothing is reported back for a peer's action.
    ActionSet::Execute(set, set->RecordAt(1), a, nullptr, 0, 1, 1, 0);
    // Still the one report from before. If a peer's action were reported back, two machines could
    // go on answering each other.
    EXPECT_EQ(network.sent.size(), 1u);
    // A network actor owned elsewhere runs nothing.
    struct Elsewhere : ActorNetworkPort {
        bool IsLocallyOwned(const Actor*) override { return false; }
    } elsewhere;
    InstallActorNetworkPort(&elsewhere);
    // Counted just beforehand, since the earlier calls of this test have already left runs in the
    // log.
    size_t runs = scripts.runs.size();
    ActionSet::Execute(set, set->RecordAt(1), a, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(scripts.runs.size(), runs);
    InstallActorNetworkPort(nullptr);
}
