// Action sets: filing every event kind into its store, the three
// registries, loading by name with inheritance (missing bases, cycles, long
// chains), sharing and release, the old format's whole section, the
// animation remap of old actors, and the scripts the sets bind, relink and
// let go of.
#include "actions/ActionTestSupport.h"

#include <algorithm>

#include "support/ActorRecordWriter.h"

namespace {

StoredActionRecord Filed(int32_t event, const std::string& eventName = "")
{
    StoredActionRecord r;
    r.record.Action(kActionChangeTransparency).Target("Event Actor").Event(event);
    // Collision names have 30 bytes because two flag bytes follow them; the other event names have
    // 32.
    if (!eventName.empty())
        r.record.EventName(eventName, event == kEventCollision || event == kEventCollisionFinish ? 30 : 32);
    return r;
}

int32_t CountOf(const NamedActionMap& map, const char* key)
{
    // The cast is there only to call FindStr on a const map; nothing is changed through it. A name
    // without a list counts as 0, the same as an empty list.
    ActionRecordList* list = const_cast<NamedActionMap&>(map).FindStr(key);
    return list ? list->count : 0;
}

} // namespace

class ActionSetTests : public ActionTest {};

TEST_F(ActionSetTests, EveryEventKindIsFiledInItsStore)
{
    ActionSetDesc d;
    d.name = "filer";
    StoredActionRecord down = Filed(kEventKeyDown);
    down.record.Key(32);
    StoredActionRecord up = Filed(kEventKeyUp);
    up.record.Key(kKeyAny);
    StoredActionRecord button = Filed(kEventMouseButtonDown);
    // For mouse button events the button number sits at offset 48. It becomes the key of the
    // button stores checked below.
    button.record.U8(48, 3);
    StoredActionRecord release = Filed(kEventMouseButtonUp);
    release.record.U8(48, 1);
    // The order matters to the check of RecordAt(9) below: counting from 0, that is the path
    // record with the empty name.
    d.records = {Filed(kEventDraw),
                 Filed(kEventMouseEnter),
                 Filed(kEventMouseLeave),
                 Filed(kEventCreate),
                 Filed(kEventDestroyActor),
                 Filed(kEventOutOfVision),
                 Filed(kEventMoveFinish),
                 Filed(kEventAnimationFinish, "walk"),
                 Filed(kEventAnimationFinish, ""),
                 Filed(kEventPathFinish, ""),
                 Filed(kEventPathFinish, "loop"),
                 Filed(kEventCollision, "rock"),
                 Filed(kEventCollisionFinish, "rock"),
                 Filed(kEventCollisionFinish, "Any Actor"),
                 Filed(kEventTimer, "tick"),
                 down,
                 up,
                 button,
                 release,
                 Filed(kEventActivation, "All Actors"),
                 Filed(kEventNone5),
                 Filed(kEventNone13),
                 Filed(99)};
    ActionSet* s = LoadSet(d);
    ASSERT_NE(s, nullptr);
    // The last three records, two of kinds without a store and one of the unknown kind 99, stay in
    // the list and keep their index.
    EXPECT_EQ(s->records.count, 23);
    for (ActionRecordList* list : {&s->drawHandlers, &s->mouseEnterHandlers, &s->mouseLeaveHandlers,
                                   &s->createHandlers, &s->destroyHandlers, &s->outOfVisionHandlers,
                                   &s->moveFinishHandlers})
        EXPECT_EQ(list->count, 1);
    EXPECT_EQ(CountOf(s->animationFinishHandlers, "walk"), 1);
    EXPECT_EQ(CountOf(s->animationFinishHandlers, ""), 1); // kept until an actor remaps it
    // An empty path name becomes "Any Path", in the record too.
    EXPECT_EQ(CountOf(s->pathFinishHandlers, "Any Path"), 1);
    EXPECT_TRUE(s->RecordAt(9)->TextEquals(40, 32, "Any Path"));
    EXPECT_EQ(CountOf(s->pathFinishHandlers, "loop"), 1);
    EXPECT_EQ(CountOf(s->collisionHandlers, "rock"), 1);
    EXPECT_EQ(CountOf(s->collisionFinishHandlers, "rock"), 1);
    // The collision and the collision-finish record for rock both count towards this target, which
    // makes 2. Any Actor appears in one finish record and also shows up in anyActor.
    EXPECT_EQ(*s->collisionTargets.FindStr("rock"), 2);
    EXPECT_EQ(*s->collisionTargets.FindStr("Any Actor"), 1);
    EXPECT_EQ(s->anyActor, 1);
    EXPECT_EQ(CountOf(s->timerHandlers, "tick"), 1);
    EXPECT_EQ(s->keyDownHandlers.Find(32)->count, 1);
    EXPECT_EQ(s->keyUpHandlers.Find(kKeyAny)->count, 1);
    EXPECT_EQ(s->buttonDownHandlers.Find(3)->count, 1);
    EXPECT_EQ(s->buttonUpHandlers.Find(1)->count, 1);
    EXPECT_EQ(CountOf(s->activationHandlers, "All Actors"), 1);
    EXPECT_EQ(*AllActionSets.FindStr("filer"), s);
    // The set is in both key registries because it has a handler for a key going down and one for
    // a key coming up.
    EXPECT_EQ(*KeyDownActionSets.FindStr("filer"), s);
    EXPECT_EQ(*KeyUpActionSets.FindStr("filer"), s);
}

TEST_F(ActionSetTests, RecordsOfAStoreKeepTheFileOrder)
{
    ActionSetDesc d;
    d.name = "ordered";
    for (int i = 0; i < 5; i++) {
        StoredActionRecord r = Filed(kEventCollision, "rock");
        // Offset 80 carries the position in the file, 0 to 4, so that the walk over the list can
        // compare it with its own counter.
        r.record.F64(80, i);
        d.records.push_back(r);
    }
    ActionSet* s = LoadSet(d);
    ASSERT_NE(s, nullptr);
    int i = 0;
    for (auto* n = s->collisionHandlers.FindStr("rock")->head; n; n = n->next, i++)
        EXPECT_EQ(n->value->F64(80), i);
}

TEST_F(ActionSetTests, InheritanceLoadsTheBaseAndCountsIt)
{
    ActionSetDesc base, derived, orphan;
    base.name = "base";
    base.records = {KeyScript(kEventKeyUp, 32, "x")};
    derived.name = "derived";
    derived.inherited = "base";
    derived.records = {Filed(kEventDraw)};
    orphan.name = "orphan";
    orphan.inherited = "nowhere";
    orphan.records = {Filed(kEventDraw)};
    // The sets are only put into the game file here. The lookups below load them, and a base comes
    // in along with the set that names it.
    ReadGameWithSets({base, derived, orphan});

    ActionSet* d = ActionSet::FindOrLoad(EngineString("derived"));
    ASSERT_NE(d, nullptr);
    ActionSet* b = *AllActionSets.FindStr("base");
    EXPECT_EQ(ActionSet::Inherited(d), b);
    // The one reference is the link from the derived set; no actor holds the base.
    EXPECT_EQ(b->refCount, 1);
    // Key-up handlers come with the base, so the derived set is registered.
    EXPECT_EQ(*KeyUpActionSets.FindStr("derived"), d);
    // Neither the derived set nor its base handles a key going down, so this registry has no
    // entry.
    EXPECT_EQ(KeyDownActionSets.FindStr("derived"), nullptr);
    // A second lookup gives back the filed set and does not load another copy.
    EXPECT_EQ(ActionSet::FindOrLoad(EngineString("derived")), d);

    // A base that the game lacks leaves the set alone, handlers and all.
    ActionSet* o = ActionSet::FindOrLoad(EngineString("orphan"));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(ActionSet::Inherited(o), nullptr);
    EXPECT_EQ(o->drawHandlers.count, 1);

    // Sharing: two actors hold the set; the set goes with the second.
    Actor* a1 = Make("derived", nullptr);
    Actor* a2 = Make("derived", nullptr);
    EXPECT_EQ(AttachActionSet(a1), d);
    EXPECT_EQ(a2->actionSet, d); // the other actor of the name got it too
    // One reference per actor. Finding the set earlier added none, so the two recycles below bring
    // the count to 0.
    EXPECT_EQ(d->refCount, 2);
    GameEngine::RecycleActor(a1);
    EXPECT_EQ(*AllActionSets.FindStr("derived"), d);
    EXPECT_EQ(d->refCount, 1);
    GameEngine::RecycleActor(a2);
    // The last release deletes the set and must also take it out of the registries, or a later
    // lookup would return a dead pointer.
    EXPECT_EQ(AllActionSets.FindStr("derived"), nullptr);
    EXPECT_EQ(KeyUpActionSets.FindStr("derived"), nullptr);
    // The base was held by the derived set only, and went with it.
    EXPECT_EQ(AllActionSets.FindStr("base"), nullptr);
}

TEST_F(ActionSetTests, InheritanceCyclesAndEndlessChainsAreCut)
{
    // a -> b -> c -> a, and a set that names itself.
    ActionSetDesc a, b, c, self;
    a.name = "a";
    a.inherited = "b";
    b.name = "b";
    b.inherited = "c";
    c.name = "c";
    c.inherited = "a";
    self.name = "self";
    self.inherited = "self";
    for (ActionSetDesc* d : {&a, &b, &c, &self})
        d->records = {Filed(kEventCollision, "x")};
    std::vector<ActionSetDesc> sets = {a, b, c, self};
    // A chain far longer than a walk may go.
    for (int i = 0; i < 200; i++) {
        ActionSetDesc link;
        link.name = "link" + std::to_string(i);
        link.inherited = "link" + std::to_string(i + 1);
        link.records = {Filed(kEventDraw)};
        sets.push_back(link);
    }
    ReadGameWithSets(sets);

    for (const char* name : {"a", "self", "link0"}) {
        SCOPED_TRACE(name);
        ActionSet* s = ActionSet::FindOrLoad(EngineString(name));
        ASSERT_NE(s, nullptr);
        int n = 0;
        // The set itself counts as the first step, so a walk may visit at most kMaxInheritance
        // sets. The assertion also stops the test from looping for ever if a cycle was left in.
        for (ActionSet* x = s; x; x = ActionSet::Inherited(x))
            ASSERT_LT(++n, ActionSet::kMaxInheritance + 1);
        // Every query and dispatch ends.
        EXPECT_TRUE(ActionSet::HasCollisionHandlers(s, true) || std::string(name) == "link0");
        Actor* actor = Make(name, s);
        EXPECT_GE(ActionSet::OnDraw(s, actor, 0), 0);
        ActionSet::CheckCollisions(s, actor);
    }
    // The set whose link would have closed the cycle (the first one asked
    // for, linked last) was loaded without its base.
    ActionSet* sa = *AllActionSets.FindStr("a");
    ActionSet* sb = *AllActionSets.FindStr("b");
    ActionSet* sc = *AllActionSets.FindStr("c");
    EXPECT_EQ(ActionSet::Inherited(sa), nullptr);
    // The name is emptied along with the link, so nothing can resolve it again later and close the
    // ring after all.
    EXPECT_TRUE(sa->inheritedName.IsEmpty());
    EXPECT_EQ(ActionSet::Inherited(sb), sc);
    EXPECT_EQ(ActionSet::Inherited(sc), sa);
    EXPECT_EQ(ActionSet::Inherited(*AllActionSets.FindStr("self")), nullptr);
}

TEST_F(ActionSetTests, AReplacedSetNeverTakesItsSuccessorWithIt)
{
    ActionSetDesc d;
    d.name = "twice";
    d.records = {Filed(kEventKeyDown)};
    ActionSet* first = LoadSet(d);
    // The actor keeps the first set alive when the second one takes over its name.
    Actor* holder = Make("twice", first);
    ActionSet* second = LoadSet(d);
    ASSERT_NE(second, first);
    EXPECT_EQ(*AllActionSets.FindStr("twice"), second);
    // By now the name belongs to the second set. Removing entries by name alone would unregister a
    // live set, so a dying set must check that an entry points to itself.
    GameEngine::RecycleActor(holder); // releases and deletes the first
    EXPECT_EQ(*AllActionSets.FindStr("twice"), second);
    EXPECT_EQ(*KeyDownActionSets.FindStr("twice"), second);
}

TEST_F(ActionSetTests, AnIndexKeyThatIsNotTheStoredNameLoadsItsSetOnceAndNeverReplacesAHeldOne)
{
    // Builds a record whose stored name can differ from the key it is indexed under. The marker at
    // offset 80 tells two records with the same name apart, and the common base lets the test
    // count links.
    auto record = [](const char* name, double marker) {
        ActionSetDesc d;
        d.name = name;
        d.inherited = "base";
        StoredActionRecord r = Filed(kEventDraw);
        r.record.F64(80, marker);
        d.records = {r};
        return WriteActionSetRecord(d, GameStrings(55));
    };
    ActionSetDesc base;
    base.name = "base";
    base.records = {Filed(kEventCreate)};
    struct Case {
        const char* label;
        std::vector<IndexedRecord> index;
        // The value expected at offset 80 of the alias: 2 when it has a record of its own, 1 when
        // it shares the bytes of orbit.
        double aliasMarker;
    };
    const Case cases[] = {
        // Another record that claims the name orbit.
        {"alias", {{"orbit", record("orbit", 1)}, {"alias", record("orbit", 2)}}, 2},
        // A key whose offset is that of the orbit record (an overlap).
        {"overlap", {{"orbit", record("orbit", 1)}, {"alias", {}, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<IndexedRecord> index = c.index;
        index.push_back({"base", WriteActionSetRecord(base, GameStrings(55))});
        if (index[1].offset) {
            // The offset the writer gave the orbit record.
            ASSERT_NO_FATAL_FAILURE(ReadGameWithIndex(index));
            uint32_t* at = engine->actionSetIndex.Find(EngineString("orbit"));
            ASSERT_NE(at, nullptr);
            index[1].offset = *at;
        }
        ASSERT_NO_FATAL_FAILURE(ReadGameWithIndex(index));
        ActionSet* held = ActionSet::FindOrLoad(EngineString("orbit"));
        ASSERT_NE(held, nullptr);
        Actor* holder = Make("orbit", held);
        // From here on base is the loaded set and hides the description of the same name, which
        // was needed above to write the index.
        ActionSet* base = ActionSet::Inherited(held);
        ASSERT_NE(base, nullptr);

        ActionSet* alias = ActionSet::FindOrLoad(EngineString("alias"));
        ASSERT_NE(alias, nullptr);
        EXPECT_NE(alias, held);
        // The set goes by the key it was asked for and not by the stored name orbit. Filed as
        // orbit, it would push out the set the actor holds, and the next lookup of alias would
        // load it again.
        EXPECT_TRUE(alias->name.EqualsChars("alias"));
        EXPECT_EQ(alias->RecordAt(0)->F64(80), c.aliasMarker);
        // Each lookup by a key finds what the first one loaded.
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(ActionSet::FindOrLoad(EngineString("alias")), alias);
            EXPECT_EQ(ActionSet::LoadByName(EngineString("alias")), alias);
            EXPECT_EQ(ActionSet::FindOrLoad(EngineString("orbit")), held);
        }
        // These are orbit, alias and base. The repeated lookups added nothing.
        EXPECT_EQ(AllActionSets.count, 3);
        // Orbit and alias link to the same base, one reference each.
        EXPECT_EQ(base->refCount, 2);
        // The marker is still 1, so loading the second record that claims this name did not touch
        // the held set.
        EXPECT_EQ(held->RecordAt(0)->F64(80), 1);

        // The held set goes with its holder; the alias stays filed.
        GameEngine::RecycleActor(holder);
        EXPECT_EQ(AllActionSets.FindStr("orbit"), nullptr);
        EXPECT_EQ(*AllActionSets.FindStr("alias"), alias);
        // Orbit gave up its link when it was deleted, and the alias still has its own.
        EXPECT_EQ(base->refCount, 1);
        ActionSet::DestroyAll();
    }
}

TEST_F(ActionSetTests, ASetReplacedUnderItsNameThatNothingHoldsIsDeleted)
{
    // The old format's section names one set twice: the later record is
    // filed, and the earlier one lets go of its scripts.
    scripts.onDemand["gone"].name = "gone";
    scripts.onDemand["kept"].name = "kept";
    ActionSetDesc first, second;
    first.name = second.name = "twin";
    first.records = {ScriptOn(kEventDraw, "gone")};
    second.records = {ScriptOn(kEventDraw, "kept"), Filed(kEventCreate)};
    // Version 8 reads the sets as one section, so both records with the name twin are loaded in
    // one go, without a lookup.
    ReadGameWithSets({first, second}, 8);
    ASSERT_EQ(AllActionSets.count, 1);
    // Two records identify the survivor as the later set, as the earlier one had a single record.
    EXPECT_EQ((*AllActionSets.FindStr("twin"))->records.count, 2);
    // The exact list shows that deleting the first set released its script and left the script of
    // the second alone.
    EXPECT_EQ(scripts.deleted, std::vector<std::string>{"gone"});
    EXPECT_NE(engine->scripts.FindStr("kept"), nullptr);
}

TEST_F(ActionSetTests, OldGamesReadTheWholeSection)
{
    ActionSetDesc a, b;
    a.name = "ship";
    a.records = {Filed(kEventCreate), Filed(kEventDraw)};
    b.name = "rock";
    b.records = {Filed(kEventCollision, "ship")};
    ReadGameWithSets({a, b}, 8);
    ASSERT_NE(AllActionSets.FindStr("ship"), nullptr);
    ASSERT_NE(AllActionSets.FindStr("rock"), nullptr);
    // Reading the section files the sets without holding them; a reference comes later, when an
    // actor takes the set.
    EXPECT_EQ((*AllActionSets.FindStr("ship"))->refCount, 0);
    EXPECT_EQ((*AllActionSets.FindStr("ship"))->records.count, 2);

    // A clear lets go of the sets nobody holds.
    engine->ClearGame();
    EXPECT_EQ(AllActionSets.count, 0);
}

TEST_F(ActionSetTests, AFinishHandlerForAnAnimationTheActorLacksFiresForEveryAnimation)
{
    ActionSetDesc d;
    d.name = "old";
    // The three names cover the three outcomes: walk is missing from the actor and gets remapped,
    // Any Animation gains a handler, and icon stays as it is.
    d.records = {Filed(kEventAnimationFinish, "walk"), Filed(kEventAnimationFinish, "Any Animation"),
                 Filed(kEventAnimationFinish, "icon")};
    ActionSet* s = LoadSet(d);
    Actor* a = Make("old", s);
    ActionSet::RemapMissingAnimations(s, a);
    EXPECT_EQ(CountOf(s->animationFinishHandlers, "walk"), 0);
    // The any-animation handlers stay, the remapped one joins them.
    EXPECT_EQ(CountOf(s->animationFinishHandlers, "Any Animation"), 2);
    EXPECT_EQ(CountOf(s->animationFinishHandlers, "icon"), 1);
    // The name inside the record changes too, not just the store it is filed in, so the two still
    // agree.
    EXPECT_TRUE(s->RecordAt(0)->TextEquals(40, 32, "Any Animation"));
    // Remapping again changes nothing.
    ActionSet::RemapMissingAnimations(s, a);
    EXPECT_EQ(CountOf(s->animationFinishHandlers, "Any Animation"), 2);
}

TEST_F(ActionSetTests, ScriptsAreBoundLoadedOnDemandRelinkedAndLetGoOfWithTheirLastSet)
{
    AddScript("known");
    scripts.onDemand["fromfile"].name = "fromfile";
    // A record below asks for prefixed. The script with ex in front of that name is the one it
    // must be bound to.
    AddScript("exprefixed");
    ActionSetDesc d1, d2;
    d1.name = "one";
    d1.records = {ScriptOn(kEventDraw, "known"), ScriptOn(kEventDraw, "fromfile"), ScriptOn(kEventDraw, "prefixed"),
                  ScriptOn(kEventDraw, "missing")};
    StoredActionRecord conditional = ScriptOn(kEventDraw, "cond");
    conditional.record.Action(kActionConditionalScript);
    d1.records.push_back(conditional);
    d2.name = "two";
    d2.records = {ScriptOn(kEventDraw, "known")};
    ActionSet* s1 = LoadSet(d1);
    ActionSet* s2 = LoadSet(d2);
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(s1->RecordAt(0)->script, RecordingScripts::Wrap(fakeScripts["known"]));
    EXPECT_NE(s1->RecordAt(1)->script, nullptr);
    EXPECT_EQ(s1->RecordAt(2)->script, RecordingScripts::Wrap(fakeScripts["exprefixed"]));
    EXPECT_EQ(s1->RecordAt(3)->script, nullptr);
    EXPECT_EQ(s1->RecordAt(4)->script, nullptr); // conditional scripts are looked up when they run
    // Only names the engine could not find were asked for. Known and prefixed do not appear
    // because scripts for them existed, while cond does, although its record stays unbound.
    EXPECT_EQ(scripts.loaded, (std::vector<std::string>{"fromfile", "missing", "cond"}));

    // A script that appears later is bound when the game starts again.
    AddScript("missing");
    // Goes over the records again, so record 3, which was null after the load, now gets its
    // script.
    ActionSet::RelinkAllScripts();
    EXPECT_EQ(s1->RecordAt(3)->script, RecordingScripts::Wrap(fakeScripts["missing"]));

    // The first set goes: its scripts go, but not the one the second still runs.
    Actor* holder = Make("one", s1);
    GameEngine::RecycleActor(holder);
    EXPECT_EQ(AllActionSets.FindStr("one"), nullptr);
    std::vector<std::string> deleted = scripts.deleted;
    // Sorted because the order in which a set releases its scripts is not part of what is tested.
    std::sort(deleted.begin(), deleted.end());
    // The prefixed script goes under its full name. Known is missing from the list because the
    // second set still has a record bound to it.
    EXPECT_EQ(deleted, (std::vector<std::string>{"exprefixed", "fromfile", "missing"}));
    EXPECT_NE(engine->scripts.FindStr("known"), nullptr);
    EXPECT_EQ(s2->RecordAt(0)->script, RecordingScripts::Wrap(fakeScripts["known"]));
    Actor* holder2 = Make("two", s2);
    GameEngine::RecycleActor(holder2);
    // With the second set gone no record uses the script any more, so it is removed as well.
    EXPECT_EQ(engine->scripts.FindStr("known"), nullptr);
}

TEST_F(ActionSetTests, KindsThatAreNeverDispatchedStillCountForTheRecordIndex)
{
    ActionSetDesc d;
    d.name = "idx";
    StoredActionRecord last = ScriptOn(kEventDraw, "s");
    d.records = {Filed(kEventNone5), Filed(kEventNone13), last};
    AddScript("s");
    // With a transport in place the handler is queued for the network and not run here, which is
    // why no script run is recorded at the end.
    network.transport = true;
    ActionSet* s = LoadSet(d);
    Actor* a = Make("idx", s);
    EXPECT_EQ(ActionSet::OnDraw(s, a, 1), 1);
    ASSERT_EQ(network.queued.size(), 1u);
    // The two records in front have no store but take up index 0 and 1. Counting just the
    // dispatched records would give 0 and name the wrong record.
    EXPECT_EQ(network.queued[0].recordIndex, 2);
    EXPECT_TRUE(scripts.runs.empty());
}

TEST_F(ActionSetTests, ActorsLoadedFromTheGameFileTakeTheSetOfTheirName)
{
    // Version 3 has the whole-section format and also needs the animation remap; version 55 reads
    // sets and actors through the index.
    for (uint32_t v : {3u, 55u}) {
        SCOPED_TRACE("version " + std::to_string(v));
        GameDescription g;
        g.version = v;
        GameStrings strings(v);
        ActionSetDesc d;
        d.name = "hero";
        d.records = {Filed(kEventAnimationFinish, "walk"), Filed(kEventDraw)};
        ActorRecordDesc hero;
        hero.name = "hero";
        hero.cloneIndex = 0;
        ActorRecordDesc second = hero;
        // Both actors have the same name and differ in the clone index, so they must end up
        // sharing one set.
        second.cloneIndex = 1;
        if (v <= 8) {
            g.rawActionSets = WriteActionSetSection({d}, strings);
            g.rawActors = {WriteActorRecord(hero, strings), WriteActorRecord(second, strings)};
        } else {
            // The set is indexed by the plain name, the actors by name and clone index, as in
            // hero.0 and hero.1.
            g.actionSets.push_back(IndexedRecord{"hero", WriteActionSetRecord(d, strings)});
            g.actors.push_back(IndexedRecord{"hero.0", WriteActorRecord(hero, strings)});
            g.actors.push_back(IndexedRecord{"hero.1", WriteActorRecord(second, strings)});
        }
        gameBytes = WriteGameFile(g);
        SDL_RWops* rw = rw_from_mem(gameBytes.data(), static_cast<int>(gameBytes.size()));
        ASSERT_EQ(engine->ReadGame(rw, 0), 1) << SDL_GetError();
        SDL_RWclose(rw);
        if (v > 8) {
            // Indexed actors are loaded when asked for, so these two lookups bring them in. In the
            // old format ReadGame has already created them.
            engine->FindActor(EngineString("hero.0"), false, false, true);
            engine->FindActor(EngineString("hero.1"), false, false, true);
        }
        ActorList* heroes = ActorsByName.FindStr("hero");
        ASSERT_NE(heroes, nullptr);
        ASSERT_EQ(heroes->count, 2);
        ActionSet* set = *AllActionSets.FindStr("hero");
        EXPECT_EQ(heroes->At(0)->actionSet, set);
        EXPECT_EQ(heroes->At(1)->actionSet, set);
        // One reference per clone, taken while the actors were loaded; the test attaches nothing
        // itself.
        EXPECT_EQ(set->refCount, 2);
        // Before version 4 a finish handler for an animation the actor lacks
        // fires for every animation.
        EXPECT_EQ(CountOf(set->animationFinishHandlers, "Any Animation"), v < 4 ? 1 : 0);
        engine->ClearGame();
        // Two actors held the set, so the clear must have released them for the registry to be
        // empty. The next version starts from there.
        EXPECT_EQ(AllActionSets.count, 0);
    }
}
