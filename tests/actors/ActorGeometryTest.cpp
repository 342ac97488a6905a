// Actor geometry and appearance: positions in game units and fixed point,
// screen moves, parents, paths, the view size, sizes and areas,
// transparency, colour, texts, clones and clone indexes.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "actors/ActorTestSupport.h"
#include "sprite/GxSpriteAction.h"
#include "sprite/SpriteFixtures.h"
#include "support/CompositeModel.h"

namespace {

// Stands in for the network side and keeps the positions handed to it in order. The session counts
// as active throughout, so whether a move is sent is decided by the actor's own code and the
// report argument of SetPos.
struct CountingNetwork : ActorNetworkPort {
    bool SessionActive() override { return true; }
    void SendActorPosition(Actor*, float x, float y) override { sent.push_back({x, y}); }
    std::vector<std::pair<float, float>> sent;
};

// Gives distinct non-null addresses that serve as path identities. They point at plain chars, so
// tests may compare them but must not follow them. The array is static, so the same n yields the
// same address on each call; n must stay within 0 to 7.
Path* FakePath(int n)
{
    static char paths[8];
    return reinterpret_cast<Path*>(&paths[n]);
}

} // namespace

class ActorGeometry : public ActorTest {
protected:
    int DirtyCount() { return render->dirtyRects.Count(); }
    // A sprite actor with a 10 x 6 frame.
    Actor* Box(const char* name, Actor* parent = nullptr)
    {
        // Names repeat (the random test below calls all its actors "link"), so the resource is
        // added just for the first actor of a name and later ones find it in the vault.
        if (!engine->vault->GetResource(kGxTagSprite, name)) {
            GxSpriteResource* res =
                MakeSpriteResource(name, {ActionSpec{"still", 1, 30, {FrameSpec::Solid(10, 6, 0x1234)}}});
            engine->vault->AddResource(res);
        }
        Actor* a = Make(name, kActorSprite, parent);
        // The animation has to be added before it can be chosen by name on the next line. Its
        // single 10 x 6 frame is what the size tests measure.
        a->AddAnimation(EngineString("still"), EngineString("still.bmp"), 0, 0, 0, 0, 30);
        a->SetAnimation(EngineString("still"), 0);
        return a;
    }
};

TEST_F(ActorGeometry, SetPosKeepsTheNodeAndTheBlockTogether)
{
    Actor* parent = Box("parent");
    parent->SetPos(10, 20, 0);
    Actor* a = Box("a", parent);
    a->SetPos(5.5, 3.25, 0);
    // Fixed point has 2048 units to the game unit, so 5.5 becomes 11264 and 3.25 becomes 6656. The
    // node holds the place relative to the parent, while xscreen and yscreen include the parent's
    // 10 and 20.
    EXPECT_EQ(a->spriteNode->localTransform.x, static_cast<GxFixed>(5.5 * 2048 + 0.5));
    EXPECT_EQ(a->spriteNode->localTransform.y, static_cast<GxFixed>(3.25 * 2048 + 0.5));
    EXPECT_EQ(a->vars->x, 5.5);
    EXPECT_EQ(a->vars->xscreen, 15.0) << "(15.5 * 2048 + 64) >> 11: not rounded to nearest";
    EXPECT_EQ(a->vars->yscreen, 23.0);
    EXPECT_EQ(ActorMoved, 1);

    // The same position again does nothing at all.
    CountingNetwork net;
    // The installed port points at a local object, so it has to be taken out again before the test
    // returns. The checks in between are EXPECTs, which do not leave the function early.
    InstallActorNetworkPort(&net);
    // Both the dirty rectangles and ActorMoved are cleared first, so that anything they show
    // afterwards comes from the repeated SetPos. That call asks for a report too, which shows that
    // an unchanged position is dropped before the network is reached.
    render->dirtyRects.Reset();
    ActorMoved = 0;
    a->SetPos(5.5, 3.25, 1);
    EXPECT_EQ(DirtyCount(), 0);
    EXPECT_TRUE(net.sent.empty());
    EXPECT_EQ(ActorMoved, 0);
    a->SetPos(6, 3.25, 1);
    EXPECT_EQ(net.sent.size(), 1u) << "a reported move of an actor owned here";
    a->SetPos(7, 3.25, 0);
    EXPECT_EQ(net.sent.size(), 1u);
    InstallActorNetworkPort(nullptr);
}

TEST_F(ActorGeometry, PositionsBeyondTheFixedPointRangeSaturate)
{
    Actor* a = Box("far");
    // 1e12 times 2048 is far beyond 32 bits, and converting such a double straight to an integer
    // is undefined in C++. The expected result is the nearest end of the range, and 0 for NaN,
    // which has no nearest end.
    a->SetPos(1e12, -1e12, 0);
    EXPECT_EQ(a->spriteNode->localTransform.x, INT32_MAX);
    EXPECT_EQ(a->spriteNode->localTransform.y, INT32_MIN);
    a->SetPos(NAN, 0, 0);
    EXPECT_EQ(a->spriteNode->localTransform.x, 0);
    a->SetTransparency(NAN);
    EXPECT_EQ(a->vars->transp, 0.0);
    // The animation has one frame, so frame 0 is the one valid outcome however large the stored
    // position is.
    a->vars->animpos = 1e300;
    a->SetAnimation(EngineString("still"), 1);
    EXPECT_EQ(a->spriteNode->Frame(), 0);
}

TEST_F(ActorGeometry, MoveToScreenGoesThroughTheParentsTransform)
{
    Actor* parent = Box("parent");
    // The parent doubles its children's coordinates and sits at x 100, so screen 140 is (140 -
    // 100) / 2 = 20 and screen 20 is 20 / 2 = 10. No frame is drawn in between, so the move cannot
    // lean on a transform left by drawing.
    parent->spriteNode->SetScale(2 * 2048, 2 * 2048);
    parent->SetPos(100, 0, 0);
    Actor* a = Box("a", parent);
    a->MoveToScreen(140, 20);
    EXPECT_EQ(a->vars->x, 20.0);
    EXPECT_EQ(a->vars->y, 10.0);
    EXPECT_EQ(a->vars->xscreen, 140.0);
    // The anterior position comes back with its path positions.
    a->anteriorX = 3;
    a->anteriorY = 4;
    a->anteriorPathX = 7;
    a->ToAnteriorPosition();
    EXPECT_EQ(a->vars->x, 3.0);
    EXPECT_EQ(a->vars->pathxpos, 7.0);
}

TEST_F(ActorGeometry, ANewParentKeepsTheScreenPlace)
{
    Actor* p = Box("p");
    p->SetPos(30, 40, 0);
    Actor* a = Box("a");
    a->SetPos(50, 45, 0);
    // The screen place 50, 45 under a parent at 30, 40 becomes 20, 5. The origin, the anterior
    // position and the previous variables are checked as well, since they are in parent
    // coordinates and would otherwise still refer to the old parent.
    EXPECT_EQ(a->SetParent(p), 3);
    EXPECT_EQ(a->parent, p);
    EXPECT_EQ(a->vars->x, 20.0);
    EXPECT_EQ(a->vars->y, 5.0);
    EXPECT_EQ(a->originX, 20);
    EXPECT_EQ(a->anteriorX, 20.0);
    EXPECT_EQ(a->previousVars->x, 20.0);
    // Composites are brought up to date here before one is read directly; 50 * 2048 confirms that
    // the actor did not move on the screen.
    render->tree->UpdateAll();
    EXPECT_EQ(a->spriteNode->compositeTransform.x, 50 * 2048);
    // Again with the same parent: 3, nothing changes (the node stays).
    GxTransform before = a->spriteNode->localTransform;
    EXPECT_EQ(a->SetParent(p), 3);
    EXPECT_EQ(a->spriteNode->localTransform, before);
    // A parent below the actor would make a cycle: refused.
    EXPECT_EQ(p->SetParent(a), 2);
    EXPECT_EQ(p->parent, root);
    // None: back under the root.
    EXPECT_EQ(a->SetParent(nullptr), 1);
    EXPECT_EQ(a->parent, root);
}

// The place in a parent's coordinates, in game units, of a screen position
// under the parent's composite transform t.
double PlaceUnder(GxFixed screen, GxFixed origin, GxFixed scale)
{
    // A parent scaled to nothing has no inverse, and dividing by its scale would be undefined, so
    // the place is taken as 0.
    if (scale == 0)
        return 0;
    // The product is formed in 64 bits because the difference times 2048 soon leaves 32. Screen
    // 140 under origin 100 and scale 2 gives 81920 * 2048 / 4096 = 40960, which is 20 game units.
    // The division truncates toward zero.
    int64_t v = (int64_t(screen) - origin) * kGxFixedOne / scale;
    // Small scales can push the quotient beyond fixed point, so it saturates at the same limits as
    // a position that is set directly.
    v = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v;
    return double(v) * (1.0 / 2048);
}

// Whatever moved, scaled, hid, changed parent or went since the last frame,
// a new parent keeps the screen place that a recompute from the root gives,
// in the new parent's coordinates as a recompute from the root gives them.
TEST_F(ActorGeometry, ANewParentKeepsTheScreenPlaceOfARecomputeFromTheRoot)
{
    engine->running = 1;
    // The fixed seed makes a failing run repeatable with the same build. Several calls take more
    // than one pick as arguments, whose order of evaluation C++ leaves open, so another compiler
    // may see other operations.
    std::mt19937 rng(42);
    // Gives 0 to n - 1; n must be above zero.
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    std::vector<Actor*> actors;
    auto make = [&] {
        Actor* a = Box("link");
        a->Activate(0);
        a->SetPos(pick(200) - 100, pick(200) - 100, 0);
        actors.push_back(a);
    };
    for (int i = 0; i < 24; ++i)
        make();
    Drain();
    int moved = 0, refused = 0;
    for (int op = 0; op < 6000; ++op) {
        SCOPED_TRACE("operation " + std::to_string(op));
        Actor* a = actors[size_t(pick(int(actors.size())))];
        GxImage* node = a->ImageNode();
        switch (pick(8)) {
        case 0:
        case 1:
            // The fraction is in eighths, 256 fixed-point units each, so these positions convert
            // exactly and rounding cannot blur the comparison.
            a->SetPos(pick(400) - 200 + pick(8) / 8.0, pick(400) - 200, 0);
            break;
        case 2:
            // Scaling the root changes the composite of every node below it at once. Scales run
            // from 1024 to 4095, that is from a half to just under two.
            if (pick(4) == 0)
                root->ImageNode()->SetScale(1024 + pick(3072), 1024 + pick(3072));
            else
                node->SetScale(pick(2) ? kGxFixedOne : 1024 + pick(3072), pick(2) ? kGxFixedOne : 1024 + pick(3072));
            break;
        case 3:
            node->SetVisible(pick(2));
            break;
        case 4:
        case 5: {
            // The pick may be the actor itself or one below it. Both are wanted, as they are the
            // cycles that must be refused.
            Actor* p = pick(8) == 0 ? nullptr : actors[size_t(pick(int(actors.size())))];
            GxImage* to = p ? p->ImageNode() : root->ImageNode();
            // Both composites are worked out before SetParent, which rewrites the node's local
            // transform and its place in the tree.
            const ModelComposite screen = ModelCompositeOf(node);
            const ModelComposite under = ModelCompositeOf(to);
            bool cycle = false;
            // The walk starts at the new parent itself, so an actor offered as its own parent
            // counts as a cycle too.
            for (const GxNode* n = to; n; n = n->parent)
                cycle = cycle || n == node;
            Actor* before = a->parent;
            int result = a->SetParent(p);
            // The present parent again succeeds without a move, so there is no new place to
            // compare.
            if (p && p == before) {
                EXPECT_EQ(result, 3);
                break;
            }
            if (cycle) {
                EXPECT_EQ(result, 2);
                EXPECT_EQ(a->parent, before);
                ++refused;
                break;
            }
            EXPECT_EQ(result, p ? 3 : 1);
            EXPECT_EQ(node->parent, to);
            // An actor already under the root has not changed parent either, though the result is
            // 1; it is left out of the count and the place check.
            if (!p && before == root)
                break;
            ++moved;
            EXPECT_EQ(a->vars->x, PlaceUnder(screen.transform.x, under.transform.x, under.transform.xScale));
            EXPECT_EQ(a->vars->y, PlaceUnder(screen.transform.y, under.transform.y, under.transform.yScale));
            EXPECT_TRUE(HoldsModelComposite(node));
            break;
        }
        case 6:
            render->Draw();
            break;
        case 7:
            if (pick(4) == 0) {
                // The actor leaves the list before it is recycled, so no later operation can pick
                // a dead pointer. A new one then takes its place and the number of actors stays at
                // 24.
                actors.erase(std::find(actors.begin(), actors.end(), a));
                GameEngine::RecycleActor(a);
                Drain();
                make();
                Drain();
            }
            break;
        }
        // The tree is in doubt after one wrong result, so stopping here keeps the first failing
        // operation from being buried under later ones.
        if (HasFailure())
            break;
    }
    // These guard the test itself: about a quarter of the 6000 operations try a new parent, and
    // enough of them must really move or be refused for the run to mean anything.
    EXPECT_GT(moved, 1000);
    EXPECT_GT(refused, 100);
    engine->running = 0;
}

TEST_F(ActorGeometry, PathsPerAxisAndRandomPaths)
{
    engine->paths.Add(EngineString("loop"), FakePath(0));
    engine->paths.Add(EngineString("wave"), FakePath(1));
    Actor* a = Box("a");
    a->SetPos(12.7, 30, 0);
    // The path position and the move flag are set by hand so that the checks below can see SetPath
    // clear them. The origin is the position cut to a whole number, 12.7 to 12.
    a->vars->pathxpos = 5;
    a->flags |= kActorMoveToRunning;
    EXPECT_EQ(a->SetPath(EngineString("loop"), X_AXIS), 1);
    EXPECT_EQ(a->xPath, FakePath(0));
    EXPECT_EQ(a->yPath, nullptr);
    EXPECT_EQ(a->originX, 12);
    EXPECT_EQ(a->vars->pathxpos, 0.0);
    EXPECT_FALSE(a->HasFlag(kActorMoveToRunning));
    // Choosing a path for one axis drops the path of the other, rather than adding to it.
    a->SetPath(EngineString("wave"), Y_AXIS);
    EXPECT_EQ(a->xPath, nullptr);
    EXPECT_EQ(a->yPath, FakePath(1));
    // One draw serves both axes, so the two pointers must agree whichever path comes up. The
    // unknown name afterwards ends random choice and leaves no path.
    a->SetPath(EngineString("random path"), BOTH_AXIS);
    EXPECT_TRUE(a->HasFlag(kActorRandomPath));
    EXPECT_TRUE(a->xPath == FakePath(0) || a->xPath == FakePath(1));
    EXPECT_EQ(a->xPath, a->yPath);
    a->SetPath(EngineString("nowhere"), BOTH_AXIS);
    EXPECT_FALSE(a->HasFlag(kActorRandomPath));
    EXPECT_EQ(a->xPath, nullptr);
    // The table holds addresses that are not real paths, so it is emptied before the fixture is
    // torn down.
    engine->paths.Clear();
}

TEST_F(ActorGeometry, TheViewSizeCentresOnlyTheView)
{
    Actor* view = Make("view", kActorView);
    view->SetViewSize(100, 50, 1);
    EXPECT_EQ(view->rectNode->width, 100);
    EXPECT_EQ(view->vars->x, -50.0);
    EXPECT_EQ(view->vars->y, -25.0);
    EXPECT_EQ(view->originX, -50);
    // Half of 101 is 50 and half of 51 is 25 in whole numbers, so the position is the same as for
    // 100 x 50.
    view->SetViewSize(101, 51, 1);
    EXPECT_EQ(view->vars->x, -50.0) << "halves truncate toward zero";
    // A region ignores the call and keeps its width of 200.
    Actor* other = Make("zone", kActorRegionFilled);
    other->SetViewSize(10, 10, 1);
    EXPECT_EQ(other->rectNode->width, 200);
}

TEST_F(ActorGeometry, RegionsCentreOnTheScreenBySize)
{
    Actor* region = Make("zone", kActorRegionWire);
    region->CentreOnScreen();
    // The region's 200 x 200 size is halved and taken from the screen centre 120, 160. The sprite
    // below is put at the centre itself, with nothing taken off for its 10 x 6 frame.
    EXPECT_EQ(region->vars->x, 120.0 - 100);
    EXPECT_EQ(region->vars->y, 160.0 - 100);
    Actor* sprite = Box("s");
    sprite->CentreOnScreen();
    EXPECT_EQ(sprite->vars->x, 120.0);
    EXPECT_EQ(sprite->originY, 160);
}

TEST_F(ActorGeometry, SizesAndAreas)
{
    Actor* a = Box("a");
    EXPECT_EQ(a->Width(), 10);
    EXPECT_EQ(a->Height(), 6);
    EXPECT_EQ(a->Area(), 60);
    // 3 * 1024 is a scale of 1.5 in fixed point, so the width of 10 is measured as 15.
    a->spriteNode->SetScale(3 * 1024, 2048);
    EXPECT_EQ(a->Width(), 15);
    Actor* c = Make("paper", kActorCanvas, nullptr, -1, 64, 48);
    EXPECT_EQ(c->Width(), 64);
    EXPECT_EQ(c->Area(), 64 * 48);
    EXPECT_EQ(Make("view", kActorView)->Area(), 0);
}

TEST_F(ActorGeometry, TransparencyAndColourAreClamped)
{
    Actor* a = Box("a");
    a->SetTransparency(1.5);
    EXPECT_EQ(a->vars->transp, 1.0);
    EXPECT_EQ(a->spriteNode->localColor.alpha, 0);
    a->SetTransparency(-0.2);
    EXPECT_EQ(a->vars->transp, 0.0);
    EXPECT_EQ(a->spriteNode->localColor.alpha, 255);
    // Alpha runs against transparency: half of 255 is 127.5, which is cut to 127.
    a->SetTransparency(0.5);
    EXPECT_EQ(a->spriteNode->localColor.alpha, 127);
    a->SetColor(300, -5, 128);
    EXPECT_EQ(a->vars->r, 255.0);
    EXPECT_EQ(a->vars->g, 0.0);
    EXPECT_EQ(a->vars->b, 128.0);
    EXPECT_EQ(a->spriteNode->localColor.mul[kGxRed], 255);
    EXPECT_EQ(a->spriteNode->localColor.mul[kGxGreen], 0);
    EXPECT_EQ(a->spriteNode->localColor.mul[kGxBlue], 128);
    EXPECT_EQ(a->spriteNode->localColor.alpha, 127) << "the colour keeps the alpha";
}

TEST_F(ActorGeometry, ATextObjectTurnsCollisionOffAndShowsTheTextAnimation)
{
    Actor* a = Box("label");
    ActorTextSpec spec;
    spec.text = EngineString("Hi");
    spec.font = EngineString("font.bmp");
    spec.focus = 1;
    spec.editable = 1;
    ActorText* t = a->AddText(spec);
    ASSERT_NE(t, nullptr);
    a->SetTextObject(t);
    EXPECT_FALSE(a->HasFlag(kActorCollisionEnabled));
    EXPECT_STREQ(a->animationName.GetChars(), "text");
    // The number width follows the length of the text, two characters here, and goes back to 0
    // when the text is taken away.
    EXPECT_EQ(a->numberWidth, 2);
    EXPECT_STREQ(a->vars->text, "Hi");
    EXPECT_EQ(a->Width(), 16);

    // A text that measures the same keeps the object.
    a->SetText(EngineString("Yo"));
    EXPECT_EQ(a->text, t);
    EXPECT_STREQ(scene.TextSpec(t).text.GetChars(), "Yo");
    EXPECT_STREQ(a->vars->text, "Yo");
    // A longer one replaces it; the copy has no keyboard focus.
    a->SetText(EngineString("Hello"));
    ASSERT_NE(a->text, t);
    EXPECT_EQ(scene.TextSpec(a->text).focus, 0);
    EXPECT_EQ(scene.TextSpec(a->text).editable, 1);
    EXPECT_EQ(a->texts.count, 1);
    // One live text shows that the replaced object was freed and not just dropped from the actor;
    // t must not be used from here on.
    EXPECT_EQ(scene.live, 1);

    a->SetTextObject(nullptr);
    EXPECT_TRUE(a->HasFlag(kActorCollisionEnabled));
    EXPECT_STREQ(a->animationName.GetChars(), "still") << "the first of the game's animations";
    EXPECT_EQ(a->numberWidth, 0);
    // A missing font makes no text.
    spec.font = EngineString("missing");
    EXPECT_EQ(a->AddText(spec), nullptr);
    EXPECT_EQ(scene.live, 0);
}

TEST_F(ActorGeometry, ClonesMaterialiseWithTheTemplatesLook)
{
    Actor* t = Box("ghost");
    t->SetPos(31.9, 42, 0);
    t->storedDepth = 12;
    t->storedTransparency = 0.25;
    // Red is in bits 16 to 23 and green in bits 8 to 15, so this colour gives 255 and 128 in the
    // checks below.
    t->storedColour = 0x00FF8040;
    t->expectedSenders = 3;
    t->flags |= kActorNetwork | kActorMouseFlag;
    ActorTextSpec spec;
    spec.text = EngineString("42");
    spec.font = EngineString("font.bmp");
    t->SetTextObject(t->AddText(spec));
    t->numberWidth = 5;
    // The index is changed before cloning because the clone takes its name, "ghost.4", from it.
    t->ChangeCloneIndex(4);
    engine->running = 1;
    Actor* c = Actor::Clone(t, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, t);
    EXPECT_TRUE(c->IsAlive());
    // The clone starts at the template's position cut to whole units, 31.9 to 31.
    EXPECT_EQ(c->vars->x, 31.0);
    EXPECT_EQ(c->originX, 31);
    EXPECT_EQ(c->storedDepth, 12);
    EXPECT_EQ(c->spriteNode->zDepth, 12);
    EXPECT_EQ(c->vars->transp, 0.25);
    EXPECT_EQ(c->vars->r, 255.0);
    EXPECT_EQ(c->vars->g, 128.0);
    EXPECT_TRUE(c->HasFlag(kActorNetwork));
    EXPECT_TRUE(c->HasFlag(kActorMouseFlag));
    EXPECT_EQ(c->expectedSenders, 3);
    ASSERT_NE(c->text, nullptr);
    EXPECT_STREQ(scene.TextSpec(c->text).text.GetChars(), "42");
    EXPECT_EQ(c->numberWidth, 5);
    // The clone has the template's index and is found under it, and under
    // no other.
    EXPECT_EQ(c->cloneIndex, 4);
    EXPECT_STREQ(c->vars->clonename, "ghost.4");
    EXPECT_EQ(FindLive("ghost.4"), c);
    GameEngine::RecycleActor(c);
    EXPECT_EQ(Find("ghost.0"), nullptr);
    EXPECT_EQ(FindLive("ghost.4"), nullptr);
    EXPECT_EQ(Find("ghost"), t);
    engine->running = 0;
}

TEST_F(ActorGeometry, InAPackageTheTemplateItselfComesAlive)
{
    Actor* t = Box("ghost");
    // Hidden first, so that the visible flag checked below must come from Clone.
    t->spriteNode->SetVisible(0);
    engine->fromPackage = 1;
    engine->running = 1;
    EXPECT_EQ(Actor::Clone(t, 0), t);
    EXPECT_TRUE(t->IsAlive());
    EXPECT_EQ(t->spriteNode->visible, 1);
    EXPECT_FALSE(t->HasFlag(kActorPostInitialised));
    engine->running = 0;
    engine->fromPackage = 0;
    // Without a parent there is nothing to clone.
    Actor* orphan = Box("orphan");
    // The parent is removed by hand to reach this case and put back afterwards, so that teardown
    // meets the actor as it was made.
    orphan->parent = nullptr;
    EXPECT_EQ(Actor::Clone(orphan, 0), nullptr);
    orphan->parent = root;
}

TEST_F(ActorGeometry, ANewCloneIndexRegistersTheActorAgain)
{
    Actor* a = Make("n");
    a->SetCloneIndex(17);
    EXPECT_EQ(a->cloneIndex, 17);
    EXPECT_STREQ(a->vars->clonename, "n.17");
    EXPECT_EQ(Find("n.17"), a);
    EXPECT_EQ(Find("n.0"), nullptr);
    // The counter of the name moves up to the index that was set, and the old name "n.0" no longer
    // finds the actor.
    EXPECT_EQ(*CloneCounters.FindStr("n"), 17);
    engine->running = 1;
    a->Activate(0);
    a->SetCloneIndex(18);
    EXPECT_EQ(FindLive("n.18"), a) << "an alive actor stays in the live lookup";
    EXPECT_EQ(FindLive("n.17"), nullptr);
    engine->running = 0;
}
