// Actor records of the game file: every version gate of the record, loading
// on demand through the actor index, nested parent loads, the old format,
// and damaged records (cycles, keyword parents, empty sequences, lying
// counts, every truncation).
#include "actors/ActorCanvas.h"
#include "actors/ActorTestSupport.h"
#include "actors/Sequence.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "foundation/SpriteActionMap.h"
#include "sprite/GxSpriteAction.h"
#include "game/PackedFileStreams.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"

namespace {

// A record that sets every field the version has to a value other than its
// default.
ActorRecordDesc FullRecord(uint32_t version, const std::string& name)
{
    ActorRecordDesc a;
    a.name = name;
    AnimationEntryDesc walk;
    // From version 39 an entry only names a global animation, which Game() has to add to the file.
    // Older versions carry the source and parameters inside the entry itself.
    if (version >= 39) {
        walk.globalName = "walk";
    } else {
        walk.name = "walk";
        walk.source = "walk.bmp";
        walk.params[0] = 4;
        walk.params[1] = 1;
        walk.params[6] = version >= 8 ? 12 : 0;
    }
    a.animations.push_back(walk);
    if (version >= 3) {
        AnimationEntryDesc seq;
        seq.sequence = true;
        // Frames 3, 1, 2 are out of order on purpose: the loaded sequence must give 3 as its first
        // frame, not 1 or 0. The empty last member leaves the frame count truthful;
        // LyingCountsFailCleanly fills it with 60000.
        seq.seq = {"walk", "hop", {3, 1, 2}, 10, {}};
        a.animations.push_back(seq);
    }
    a.initialAnimation = "walk";
    a.xPathDirection = 5;
    a.yPathDirection = 4;
    a.originX = 33;
    a.originY = -44;
    a.forward = 0;
    a.createAtStartup = 1;
    a.network = 1;
    a.networkControlled = 1;
    a.cursorImage = "hand.bmp";
    a.cursorAcross = 2;
    a.cursorDown = 3;
    a.cursorHotX = 4;
    a.cursorHotY = 5;
    a.cursorAnimated = 1;
    ActorTextDesc text;
    // Three characters, because the loader is expected to derive numberWidth 3 from the length of
    // this text.
    text.text = "000";
    text.font = "font.bmp";
    text.editable = 1;
    text.bevel = 1;
    text.plate = 1;
    text.focus = 1;
    text.bevelColour = 0x111111;
    text.cursorColour = 0x222222;
    text.plateColour = 0x333333;
    a.text = text;
    a.depth = 7;
    // Stored as opacity but kept by the actor as transparency: 255 - 51 = 204, and 204 / 255 =
    // 0.8.
    a.opacity = 51;
    // Three different bytes, so that swapped channels would show: red is 0x10 = 16 and blue is
    // 0x30 = 48.
    a.colour = 0x102030;
    TileMatrixDesc tiles;
    tiles.name = "tiles";
    tiles.names = {"walk", "run"};
    // In each tile the second number picks an entry of names, the third a frame, and the last two
    // are the offset from the actor. The -5 makes sure that offsets are read as signed.
    tiles.tiles = {{1, 0, 2, 10, 20}, {2, 1, 0, -5, 3}};
    a.tiles = tiles;
    a.tileMode = 3;
    a.cloneIndex = 6;
    a.expectedSenders = 9;
    a.mouseFlag = 1;
    return a;
}

} // namespace

// Fixture for loading through a whole game file. A test describes its actors, Game() turns them
// into records, ReadGame() writes and reads the file, and Load() or Loaded() then fetches an
// actor. Tests that need a single damaged record skip this path and call LoadActor on the bytes
// directly.
class ActorLoading : public ActorTest {
protected:
    // Reads a game file made of the description; actors are then loaded on
    // demand (or, in the old format, at once).
    void ReadGame(const GameDescription& g)
    {
        bytes = WriteGameFile(g);
        SDL_RWops* rw = rw_from_mem(bytes.data(), static_cast<int>(bytes.size()));
        // The ASSERT macros return from the function they stand in, so this helper has to stay
        // void. A failure here ends only the helper; the calling test carries on to its next line.
        ASSERT_NE(rw, nullptr);
        int r = engine->ReadGame(rw, 0);
        // Closed before the result is checked, so a failed read does not leave the stream open.
        SDL_RWclose(rw);
        ASSERT_EQ(r, 1) << SDL_GetError();
    }
    GameDescription Game(uint32_t version, const std::vector<ActorRecordDesc>& actors)
    {
        GameDescription g;
        g.version = version;
        GameStrings s(version);
        for (const ActorRecordDesc& a : actors) {
            std::vector<uint8_t> record = WriteActorRecord(a, s);
            // Up to version 8 the file holds plain records without an index. From version 9 each
            // record is indexed by its clone name, so "hero" with clone index 6 goes under
            // "hero.6".
            if (version <= 8)
                g.rawActors.push_back(record);
            else
                g.actors.push_back(IndexedRecord{a.name + "." + std::to_string(a.cloneIndex), record});
        }
        // FullRecord refers to "walk" only by its global name from version 39 on, so the file must
        // define it or that entry would be lost on loading.
        if (version >= 39) {
            AnimationRecord walk;
            walk.key = "walk";
            walk.name = "walk";
            walk.source = "walk.bmp";
            walk.params[0] = 4;
            walk.params[6] = 12;
            g.animations.push_back(walk);
        }
        return g;
    }
    // May read the record from the file if the actor is not there yet, and gives null when that
    // load fails. Loaded() below only looks at actors that already exist.
    Actor* Load(const char* name) { return AsActor(engine->FindActor(EngineString(name), false, false, true)); }
    // The actor of a name that a load made (the last one).
    Actor* Loaded(const char* name)
    {
        ActorList* list = ActorsByName.FindStr(name);
        return list ? list->Last() : nullptr;
    }

    // A member rather than a local of ReadGame, so the buffer outlives that call and is still
    // there when actors are loaded on demand. Every ReadGame replaces it.
    std::vector<uint8_t> bytes;
};

TEST_F(ActorLoading, EveryVersionGateReadsItsFields)
{
    // Many of these stand on both sides of a gate, such as 2 and 3, 5 and 6, or 22 and 23. A new
    // gate needs its own version and the one before it in this list.
    for (uint32_t v : {2u, 3u, 5u, 6u, 7u, 8u, 9u, 10u, 14u, 22u, 23u, 31u, 38u, 39u, 43u, 50u, 54u, 55u}) {
        SCOPED_TRACE("version " + std::to_string(v));
        ReadGame(Game(v, {FullRecord(v, "hero")}));
        Actor* a = v <= 8 ? Loaded("hero") : Load("hero");
        ASSERT_NE(a, nullptr) << SDL_GetError();
        EXPECT_EQ(a->type, kActorSprite);
        EXPECT_EQ(a->xPathDirection, 5);
        EXPECT_EQ(a->originX, 33);
        EXPECT_EQ(a->vars->x, 33.0);
        EXPECT_EQ(a->vars->y, -44.0);
        EXPECT_FALSE(a->HasFlag(kActorForward));
        EXPECT_TRUE(a->HasFlag(kActorCreateAtStartup));
        // The description sets this flag in every version, so a false result below version 50
        // shows that the field is absent from the record, not that it was stored as 0. The other
        // version comparisons here work the same way.
        EXPECT_EQ(a->HasFlag(kActorNetwork), v >= 50);
        EXPECT_EQ(a->HasFlag(kActorNetworkControlled), v >= 54);
        EXPECT_STREQ(a->cursor.image.GetChars(), "hand.bmp");
        EXPECT_EQ(a->cursor.hotY, 5);
        EXPECT_EQ(a->cursor.animated, 1);
        ASSERT_NE(a->text, nullptr);
        ActorTextSpec spec = scene.TextSpec(a->text);
        EXPECT_STREQ(spec.font.GetChars(), "font.bmp");
        EXPECT_EQ(spec.editable, v >= 31 ? 1 : 0);
        EXPECT_EQ(spec.plateColour, v >= 31 ? 0x333333 : 0);
        EXPECT_EQ(a->numberWidth, 3);
        EXPECT_STREQ(a->vars->text, "000");
        EXPECT_EQ(a->storedDepth, 7);
        EXPECT_EQ(a->spriteNode->zDepth, 7);
        EXPECT_DOUBLE_EQ(a->vars->transp, 204 * 0.00392156862745098);
        // Without a stored colour the actor keeps 0xFFFFFFFF, and its colour channels read 255.
        EXPECT_EQ(a->storedColour, v >= 43 ? 0x102030u : 0xFFFFFFFFu);
        EXPECT_EQ(a->vars->r, v >= 43 ? 16.0 : 255.0);
        EXPECT_EQ(a->vars->b, v >= 43 ? 48.0 : 255.0);
        EXPECT_EQ(a->spriteNode->tilingMode, v >= 6 ? 3 : 0);
        EXPECT_EQ(a->cloneIndex, v >= 7 ? 6 : 0);
        EXPECT_EQ(a->expectedSenders, v >= 10 ? 9 : 0);
        EXPECT_EQ(a->HasFlag(kActorMouseFlag), v >= 23);
        // The animations: the built-ins, "walk", and from version 3 the sequence.
        EXPECT_STREQ(a->GetAnimationName(2).GetChars(), "walk");
        EXPECT_EQ(a->GetAnimationIndex(EngineString("walk")), 0);
        // The text object shows the built-in "text" animation.
        EXPECT_STREQ(a->animationName.GetChars(), "text");
        if (v >= 3) {
            EXPECT_EQ(a->GetAnimationIndex(EngineString("hop")), 1);
            Sequence* hop = a->animations->Find(EngineString("hop"));
            ASSERT_NE(hop, nullptr);
            EXPECT_EQ(hop->frameCount, 3);
            EXPECT_EQ(hop->frames[0], 3);
            EXPECT_EQ(hop->rate, v >= 8 ? 10 : 0);
        } else {
            EXPECT_EQ(a->animations->Count(), 3);
        }
        // Before version 7 the record has no clone index, so the actor is registered as clone 0
        // although the description says 6.
        std::string clone = v >= 7 ? "hero.6" : "hero.0";
        EXPECT_EQ(Find(clone.c_str()), a);
        EXPECT_EQ(a->HasFlag(kActorPostInitialised), true);
    }
}

TEST_F(ActorLoading, ARecordNamedViewIsTheViewActor)
{
    ActorRecordDesc view;
    view.name = "view";
    view.type = 0;
    ReadGame(Game(55, {view}));
    Actor* a = Load("view");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, kActorView);
    EXPECT_EQ(engine->viewActor, a);
    EXPECT_EQ(engine->FindViewActor(), a);
}

TEST_F(ActorLoading, RegionsAndCanvasesTakeTheirSizes)
{
    ActorRecordDesc region;
    region.name = "zone";
    region.type = 4;
    region.width = 300;
    region.height = 120;
    region.originX = 10;
    region.originY = 20;
    ActorRecordDesc canvas;
    canvas.name = "paper";
    canvas.type = 1;
    canvas.width = 64;
    canvas.height = 32;
    canvas.pixels = {1, 64, 32, {1, 2, 3}};
    ActorRecordDesc huge = canvas;
    huge.name = "huge";
    huge.width = 40000;
    ReadGame(Game(55, {region, canvas, huge}));
    Actor* z = Load("zone");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->rectNode->width, 300);
    EXPECT_EQ(z->rectNode->height, 120);
    // Node positions are fixed point with 2048 units to the pixel, so an origin of 10 is stored as
    // 20480.
    EXPECT_EQ(z->rectNode->localTransform.x, 10 * 2048);
    Actor* p = Load("paper");
    ASSERT_NE(p, nullptr) << SDL_GetError();
    EXPECT_EQ(p->Width(), 64);
    EXPECT_EQ(p->Height(), 32);
    // Cleared so that the message checked below can only come from the failed load of "huge". That
    // load must also leave no half-made actor in the name list.
    SDL_ClearError();
    EXPECT_EQ(Load("huge"), nullptr);
    EXPECT_NE(std::string(SDL_GetError()).find("huge"), std::string::npos);
    EXPECT_EQ(ActorsByName.FindStr("huge"), nullptr);
}

TEST_F(ActorLoading, OldFilesRenumberRepeatedCloneIndexesAndSpreadDepths)
{
    ActorRecordDesc a = FullRecord(8, "rock");
    a.text.reset();
    // All three records hold the same depth and clone index, so any difference between the loaded
    // actors comes from the loader. The clone indexes become 2, 3 and 4 in file order.
    a.depth = 5000;
    a.cloneIndex = 2;
    ReadGame(Game(8, {a, a, a}));
    ActorList* rocks = ActorsByName.FindStr("rock");
    ASSERT_NE(rocks, nullptr);
    ASSERT_EQ(rocks->count, 3);
    EXPECT_EQ(rocks->At(0)->cloneIndex, 2);
    EXPECT_EQ(rocks->At(1)->cloneIndex, 3);
    EXPECT_EQ(rocks->At(2)->cloneIndex, 4);
    EXPECT_EQ(Find("rock.3"), rocks->At(1));
    // Each takes the next default depth (which new sprite nodes also count).
    EXPECT_GT(rocks->At(0)->storedDepth, 5000);
    EXPECT_GT(rocks->At(1)->storedDepth, rocks->At(0)->storedDepth);
    EXPECT_GT(rocks->At(2)->storedDepth, rocks->At(1)->storedDepth);
    EXPECT_EQ(rocks->At(2)->spriteNode->zDepth, rocks->At(2)->storedDepth);
}

TEST_F(ActorLoading, Version9KeepsRepeatedCloneIndexes)
{
    ActorRecordDesc a = FullRecord(9, "rock");
    a.cloneIndex = 2;
    a.depth = 5000;
    GameDescription g = Game(9, {a});
    // The same record bytes are indexed a second time under another key, so one record loads as
    // two actors. Both keep clone index 2 and the stored depth stays 5000, unlike in version 8.
    g.actors.push_back(IndexedRecord{"rock.x", g.actors[0].bytes});
    ReadGame(g);
    Actor* first = Load("rock.2");
    Actor* second = Load("rock.x");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->cloneIndex, 2);
    EXPECT_EQ(second->cloneIndex, 2);
    EXPECT_EQ(first->storedDepth, 5000);
}

TEST_F(ActorLoading, OpacityBecomesTransparency)
{
    // Transparency is (255 - opacity) / 255: 255 gives 0, 0 gives 1, and 153 gives 102 / 255 =
    // 0.4.
    for (auto [opacity, transp] : {std::pair{255, 0.0}, {0, 1.0}, {153, 102 / 255.0}}) {
        ActorRecordDesc a;
        a.name = "glass";
        a.opacity = static_cast<uint8_t>(opacity);
        ReadGame(Game(55, {a}));
        Actor* g = Load("glass");
        ASSERT_NE(g, nullptr);
        EXPECT_NEAR(g->vars->transp, transp, 1e-12);
        EXPECT_EQ(g->storedTransparency, g->vars->transp);
    }
}

TEST_F(ActorLoading, ParentsLoadOnDemandInTheMiddleOfARecord)
{
    ActorRecordDesc parent = FullRecord(55, "boat");
    parent.text.reset();
    parent.originX = 100;
    parent.originY = 50;
    ActorRecordDesc child = FullRecord(55, "sail");
    child.parent = "boat";
    child.text.reset();
    child.originX = 1;
    child.originY = 2;
    child.cloneIndex = 0;
    // The child stands first in the file and only the child is asked for, so the boat can only
    // appear through the nested load that the parent name sets off.
    ReadGame(Game(55, {child, parent}));
    Actor* s = Load("sail");
    ASSERT_NE(s, nullptr) << SDL_GetError();
    Actor* b = Find("boat");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(s->parent, b);
    // The child's fields after the parent's record were read from its own.
    EXPECT_EQ(s->vars->x, 1.0);
    EXPECT_EQ(s->expectedSenders, 9);
    EXPECT_EQ(s->spriteNode->parent, static_cast<GxNode*>(b->spriteNode));
}

TEST_F(ActorLoading, ParentCyclesAndKeywordParentsMeanTheRoot)
{
    ActorRecordDesc a, b, c, self;
    a.name = "a";
    a.parent = "b";
    b.name = "b";
    b.parent = "a";
    c.name = "c";
    c.parent = "Parent Actor";
    self.name = "self";
    self.parent = "self";
    ReadGame(Game(55, {a, b, c, self}));
    // Loading a asks for b, whose own parent a is still being loaded. So b falls back to the root,
    // and a then gets b as its parent. The expected result therefore depends on starting with a.
    Actor* la = Load("a");
    ASSERT_NE(la, nullptr);
    Actor* lb = Find("b");
    ASSERT_NE(lb, nullptr);
    EXPECT_EQ(lb->parent, root);
    EXPECT_EQ(la->parent, lb);
    Actor* lc = Load("c");
    ASSERT_NE(lc, nullptr);
    EXPECT_EQ(lc->parent, root);
    Actor* ls = Load("self");
    ASSERT_NE(ls, nullptr);
    EXPECT_EQ(ls->parent, root);
}

TEST_F(ActorLoading, ATemplateInAPackageIsDetachedAndHidden)
{
    ActorRecordDesc holder;
    holder.name = "holder";
    holder.originX = 40;
    holder.originY = 30;
    ActorRecordDesc bullet;
    bullet.name = "bullet";
    bullet.parent = "holder";
    // Not being created at start-up is what makes the bullet a template; the holder keeps the
    // default and is activated instead.
    bullet.createAtStartup = 0;
    bullet.originX = 5;
    bullet.originY = 6;
    ReadGame(Game(55, {holder, bullet}));
    // Set only after ReadGame, so that the file is read in the normal state and just the load on
    // demand sees a running package.
    engine->fromPackage = 1;
    engine->running = 1;
    Actor* t = Load("bullet");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->parent, root);
    EXPECT_FALSE(t->IsAlive());
    EXPECT_EQ(t->spriteNode->visible, 0);
    // Same screen place as under its loaded parent.
    EXPECT_EQ(t->vars->x, 45.0);
    EXPECT_EQ(t->vars->y, 36.0);
    Actor* h = Find("holder");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->IsAlive()) << "a start-up actor loaded on demand in a package is activated";
    engine->running = 0;
    engine->fromPackage = 0;
}

TEST_F(ActorLoading, SequencesWithoutFramesStandStill)
{
    ActorRecordDesc a;
    a.name = "blink";
    AnimationEntryDesc empty;
    empty.sequence = true;
    empty.seq = {"walk", "nothing", {}, 5, {}};
    a.animations = {empty};
    a.initialAnimation = "nothing";
    ReadGame(Game(55, {a}));
    Actor* b = Load("blink");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->animationName.GetChars(), "nothing");
    engine->running = 1;
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(b->StepAnimation(true), 0);
    EXPECT_EQ(b->vars->animpos, 0.0);
    // Frame 7 does not exist in an empty sequence. The position has to stay 0, and wrapping by the
    // frame count would mean dividing by zero.
    b->SetAnimationFrame(7);
    EXPECT_EQ(b->vars->animpos, 0.0);
    engine->running = 0;
}

TEST_F(ActorLoading, AMissingGlobalAnimationLosesOnlyThatEntry)
{
    ActorRecordDesc a;
    a.name = "m";
    AnimationEntryDesc missing, walk;
    missing.globalName = "nowhere";
    walk.globalName = "walk";
    a.animations = {missing, walk};
    a.initialAnimation = "walk";
    a.originX = 12;
    ReadGame(Game(55, {a}));
    Actor* m = Load("m");
    ASSERT_NE(m, nullptr);
    // The two built-ins and "walk"; the entry that names "nowhere" is not counted. The origin
    // checked next shows that the rest of the record was still read correctly.
    EXPECT_EQ(m->animations->Count(), 3);
    EXPECT_EQ(m->vars->x, 12.0);
}

TEST_F(ActorLoading, AMissingFontFallsBackOnlyWithTheSwitch)
{
    ActorRecordDesc a;
    a.name = "label";
    ActorTextDesc text;
    text.text = "hello";
    text.font = "missing";
    a.text = text;
    GameDescription g = Game(55, {a});
    ReadGame(g);
    Actor* l = Load("label");
    ASSERT_NE(l, nullptr);
    // Without its font the label loads as an actor with no text, and collision stays enabled. With
    // keepSettings the fallback font gives it a text object, and collision is then off.
    EXPECT_EQ(l->text, nullptr);
    EXPECT_TRUE(l->HasFlag(kActorCollisionEnabled));
    g.keepSettings = 1;
    ReadGame(g);
    l = Load("label");
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->text, nullptr);
    EXPECT_STREQ(scene.TextSpec(l->text).font.GetChars(), "vinkfont.bmp");
    EXPECT_EQ(scene.TextSpec(l->text).firstChar, 32);
    EXPECT_FALSE(l->HasFlag(kActorCollisionEnabled));
}

TEST_F(ActorLoading, DestroyedEntriesLoadOnlyWhenForced)
{
    ActorRecordDesc a;
    a.name = "gone";
    ReadGame(Game(55, {a}));
    // The index finds the record under its clone name and under its bare name, so both entries are
    // marked.
    engine->actorIndex.FindStr("gone.0")->destroyed = 1;
    engine->actorIndex.FindStr("gone")->destroyed = 1;
    EXPECT_EQ(LoadActorByName(EngineString("gone.0"), false), nullptr);
    EXPECT_NE(LoadActorByName(EngineString("gone.0"), true), nullptr);
}

TEST_F(ActorLoading, EveryTruncationFailsCleanly)
{
    ActorRecordDesc full = FullRecord(55, "cut");
    GameStrings s(55);
    std::vector<uint8_t> record = WriteActorRecord(full, s);
    // LoadActor is called here without ReadGame, so the globals that describe the string format
    // and the version are set by hand. They have to match the version 55 that the record was
    // written with.
    GameAnimations.Clear();
    CountedStrings = 1;
    StringsScrambled = 1;
    GameFileVersion = 55;
    for (size_t n = 0; n < record.size(); n++) {
        SDL_ClearError();
        ByteReader in(record.data(), n);
        Actor* a = LoadActor(in, 55);
        ASSERT_EQ(a, nullptr) << "kept " << n << " bytes";
        EXPECT_EQ(ActorsByName.FindStr("cut"), nullptr);
        // Each failure has to bring the loading depth back to 0, wherever in the record it
        // happens, or the next load would start as if nested.
        EXPECT_EQ(ActorLoadingDepth, 0);
        EXPECT_STRNE(SDL_GetError(), "");
    }
    // The counterpart to the loop: the complete record loads and uses up its last byte, so the
    // failures above come from the missing bytes and not from the record itself.
    ByteReader whole(record.data(), record.size());
    Actor* a = LoadActor(whole, 55);
    ASSERT_NE(a, nullptr) << SDL_GetError();
    EXPECT_EQ(whole.BytesLeft(), 0u);
}

TEST_F(ActorLoading, LyingCountsFailCleanly)
{
    CountedStrings = 1;
    StringsScrambled = 1;
    GameFileVersion = 55;
    GameStrings s(55);
    ActorRecordDesc frames;
    frames.name = "liar";
    AnimationEntryDesc seq;
    seq.sequence = true;
    // Claims 60000 frames but holds two. The animations case below does the same with a count of
    // 40000 animations.
    seq.seq = {"walk", "w", {1, 2}, 0, uint16_t(60000)};
    frames.animations = {seq};
    frames.initialAnimation = "w";
    ActorRecordDesc tiles;
    tiles.name = "liar";
    tiles.tiles = TileMatrixDesc{};
    ActorRecordDesc animations;
    animations.name = "liar";
    animations.animationCountOverride = 40000;
    std::vector<ActorRecordDesc> cases = {frames, tiles, animations};
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> record = WriteActorRecord(cases[i], s);
        if (i == 1) {
            // The tile count (before the end byte and the 11 bytes of the
            // record's tail) lies: 0x10000000 tiles.
            record[record.size() - 13] = 0x10;
        }
        ByteReader in(record.data(), record.size());
        EXPECT_EQ(LoadActor(in, 55), nullptr);
        EXPECT_EQ(ActorsByName.FindStr("liar"), nullptr);
    }
}

TEST_F(ActorLoading, CloneIndexesAtTheEndsOfTheRangeNeverWrapTheCloneCounter)
{
    struct Case {
        const char* name;
        int32_t stored;
        int32_t next[2];
    };
    // The next clone takes the counter plus one but stops at INT32_MAX, so "top" gives the maximum
    // twice and "full" repeats it. From INT32_MIN the clones start at 0 and then 1, not at
    // INT32_MIN + 1.
    const Case cases[] = {
        {"top", INT32_MAX - 1, {INT32_MAX, INT32_MAX}},
        {"full", INT32_MAX, {INT32_MAX, INT32_MAX}},
        {"low", INT32_MIN, {0, 1}},
    };
    std::vector<ActorRecordDesc> records;
    for (const Case& c : cases) {
        ActorRecordDesc a;
        a.name = c.name;
        a.cloneIndex = c.stored;
        records.push_back(a);
    }
    ReadGame(Game(55, records));
    for (const Case& c : cases) {
        std::string stored = std::string(c.name) + "." + std::to_string(c.stored);
        ASSERT_NE(Load(stored.c_str()), nullptr) << stored << ": " << SDL_GetError();
        // After loading, the counter holds the stored index itself, even a negative one; the
        // limits apply only when a clone is made.
        EXPECT_EQ(*CloneCounters.FindStr(c.name), c.stored) << c.name;
        for (int32_t next : c.next) {
            Actor* clone = Make(c.name);
            EXPECT_EQ(clone->cloneIndex, next) << c.name;
            EXPECT_EQ(std::string(clone->vars->clonename), std::string(c.name) + "." + std::to_string(next));
        }
    }
}

TEST_F(ActorLoading, OverlongNamesAndCloneNamesLoadSafely)
{
    std::string name(45, 'q');
    ActorRecordDesc a;
    a.name = name;
    a.cloneIndex = 123456789;
    ActorRecordDesc broken;
    broken.name = "broken";
    broken.animationCountOverride = 9;
    GameDescription g = Game(55, {a, broken});
    ReadGame(g);
    Actor* q = Load((name + ".123456789").c_str());
    ASSERT_NE(q, nullptr) << SDL_GetError();
    // The script variables hold shortened copies: 32 characters of the name and 41 of the clone
    // name. The full clone name has 45 + 10 = 55 characters, so the copy loses its number, while
    // cloneindex and the lookup by full name still work.
    EXPECT_EQ(std::string(q->vars->name), name.substr(0, 32));
    EXPECT_EQ(std::string(q->vars->clonename), (name + ".123456789").substr(0, 41));
    EXPECT_EQ(q->vars->cloneindex, 123456789);
    EXPECT_EQ(Find((name + ".123456789").c_str()), q);
    // A record that fails to load leaves the game stream where it was.
    int before = SDL_RWtell(engine->gameStream);
    EXPECT_EQ(Load("broken"), nullptr);
    EXPECT_EQ(SDL_RWtell(engine->gameStream), before);
    EXPECT_EQ(ActorsByName.FindStr("broken"), nullptr);
}
