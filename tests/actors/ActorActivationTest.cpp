// Activation, the vision test against the view, event and collision
// switches, and the copy of actor state into the script-visible block and
// back.
#include <cmath>

#include "actors/ActorTestSupport.h"
#include "sprite/SpriteFixtures.h"

// Drives actors through activation, the vision check and the copy of their state to and from the
// script block, with the engine marked as running and a view actor in place. Box builds the small
// sprite actors, Activate brings them to life, and the tests then look at flags, maps, sets and
// recorded events. Flags change during the call itself, while the activated map and the collision
// set are read after Drain has worked off the queued changes. UpdateScriptVars hands the state out
// and ApplyScriptVars takes it back, and the two have to alternate, because a second hand-out
// before the apply changes nothing.
class ActorActivation : public ActorTest {
protected:
    // The base set-up has to run first, since the lines after it already use the engine and Make.
    void SetUp() override
    {
        ActorTest::SetUp();
        engine->running = 1;
        view = Make("view", kActorView);
        engine->visionMargin = 20;
    }
    void TearDown() override
    {
        engine->running = 0;
        ActorTest::TearDown();
    }
    // Registers the sprite resource only when the vault has none under this name, so a second box
    // of the same name shares it. The animation is added to the actor on every call. Without a set
    // the actor comes from plain Make and has no recorded handlers.
    Actor* Box(const char* name, FakeSet* set = nullptr)
    {
        if (!engine->vault->GetResource(kGxTagSprite, name)) {
            GxSpriteResource* res =
                MakeSpriteResource(name, {ActionSpec{"still", 1, 30, {FrameSpec::Solid(10, 10, 0x1234)}}});
            engine->vault->AddResource(res);
        }
        Actor* a = set ? MakeWithSet(name, *set) : Make(name);
        a->AddAnimation(EngineString("still"), EngineString("still.bmp"), 0, 0, 0, 0, 30);
        return a;
    }

    Actor* view = nullptr;
};

TEST_F(ActorActivation, ActivationMakesTheActorAliveOnce)
{
    FakeSet set;
    set.collisionHandlers = true;
    Actor* a = Box("hero", &set);
    a->ChangeCloneIndex(5);
    // The counter entry is taken out so that the 5 found below can only have been written by
    // Activate, from the clone index set one line earlier.
    CloneCounters.Remove(EngineString("hero"));
    a->Activate(0);
    EXPECT_TRUE(a->IsAlive());
    EXPECT_TRUE(a->HasFlag(kActorActivated));
    EXPECT_TRUE(a->HasFlag(kActorInCollisionSet));
    EXPECT_EQ(*CloneCounters.FindStr("hero"), 5);
    EXPECT_EQ(FindLive("hero.5"), a);
    Drain();
    EXPECT_EQ(ActivatedActors.FindStr("hero")->count, 1);
    EXPECT_NE(engine->collisionSet.Find(a), nullptr);
    // Taken before the second Activate: the count in the activated map must stay 1 and no further
    // script declarations may appear.
    size_t declared = scripts.declared.size();
    a->Activate(0);
    Drain();
    EXPECT_EQ(ActivatedActors.FindStr("hero")->count, 1);
    EXPECT_EQ(scripts.declared.size(), declared);
}

// Three conditions have to hold together. Actor a fails for want of handlers, b first for want of
// the event bit. Turning that bit on after activation sets the flag at once, without another
// Activate.
TEST_F(ActorActivation, CollisionNeedsHandlersTheSwitchAndTheEventBit)
{
    FakeSet none, handlers;
    handlers.collisionHandlers = true;
    Actor* a = Box("a", &none);
    a->Activate(0);
    EXPECT_FALSE(a->HasFlag(kActorInCollisionSet));
    Actor* b = Box("b", &handlers);
    b->EnableEvents(EVENTCOLLISION, false);
    b->Activate(0);
    EXPECT_FALSE(b->HasFlag(kActorInCollisionSet));
    b->EnableEvents(EVENTCOLLISION, true);
    EXPECT_TRUE(b->HasFlag(kActorInCollisionSet));
    // Switching collision off clears both the enabled flag and the membership flag, so the event
    // bit alone cannot bring the actor back in.
    b->SetCollisionState(false);
    EXPECT_FALSE(b->HasFlag(kActorCollisionEnabled));
    EXPECT_FALSE(b->HasFlag(kActorInCollisionSet));
    b->EnableEvents(EVENTCOLLISION, true);
    EXPECT_FALSE(b->HasFlag(kActorInCollisionSet)) << "collision is switched off";
    b->SetCollisionState(true);
    // Membership in the set itself is tested after Drain, in both directions, although the flag
    // has already changed by then.
    Drain();
    EXPECT_NE(engine->collisionSet.Find(b), nullptr);
    b->EnableEvents(EVENTCOLLISION, false);
    Drain();
    EXPECT_EQ(engine->collisionSet.Find(b), nullptr);
}

TEST_F(ActorActivation, ActorsJoinTheCurrentRegion)
{
    int regionToken = 0;
    // The region is only a distinct non-null address made from a local int, so nothing reached by
    // this test may read through it.
    scene.region = reinterpret_cast<ActivationRegion*>(&regionToken);
    Actor* a = Box("a");
    a->Activate(0);
    EXPECT_EQ(a->regions.count, 1);
    ASSERT_EQ(scene.members.size(), 1u);
    EXPECT_EQ(scene.members[0], a);
    // The view is turned down with 0 even though a region is current.
    EXPECT_EQ(view->JoinCurrentRegion(), 0);
    EXPECT_EQ(FindLive("a"), a);
    GameEngine::RecycleActor(a);
    ASSERT_EQ(scene.removedMembers.size(), 1u) << "the region forgets its member";
    // The token lives on this function's stack, so the scene must let go of its address before the
    // test returns.
    scene.region = nullptr;
}

TEST_F(ActorActivation, AnActorLeavingTheViewWithoutARegionIsDestroyed)
{
    FakeSet set;
    set.outOfVisionHandlers = true;
    Actor* near = Box("near", &set);
    near->SetPos(125, 0, 0); // its left edge within the 20 pixel margin
    near->Activate(0);
    Actor* far = Box("far", &set);
    far->SetPos(500, 500, 0);
    far->Activate(0);
    near->CheckOutOfVision();
    far->CheckOutOfVision();
    EXPECT_TRUE(near->HasFlag(kActorInVision));
    EXPECT_FALSE(far->HasFlag(kActorInVision));
    EXPECT_TRUE(far->HasFlag(kActorDestroyed));
    EXPECT_EQ(sets.Count("outofvision"), 1);
    // The reference is taken while far still exists. After Drain the raw pointer may no longer be
    // read, and the reference answers null instead.
    ActorRef gone(far);
    Drain();
    EXPECT_EQ(gone.Get(), nullptr);
    EXPECT_EQ(FindLive("far"), nullptr);
    EXPECT_EQ(FindLive("near"), near);
}

TEST_F(ActorActivation, ARegionMemberGetsTheOutOfVisionEventEveryFrame)
{
    FakeSet set;
    set.outOfVisionHandlers = true;
    int regionToken = 0;
    scene.region = reinterpret_cast<ActivationRegion*>(&regionToken);
    Actor* a = Box("a", &set);
    a->SetPos(900, 0, 0);
    a->Activate(0);
    // Membership was settled in Activate, so clearing the scene's current region does not take the
    // actor out of its own. That is why it gets three events here and is not destroyed as in the
    // test before.
    scene.region = nullptr;
    for (int i = 0; i < 3; i++)
        a->CheckOutOfVision();
    EXPECT_EQ(sets.Count("outofvision"), 3);
    EXPECT_FALSE(a->HasFlag(kActorDestroyed));
    // With the event disabled the serial still moves on.
    uint32_t serial = EventSerial;
    a->EnableEvents(EVENTOUTOFVISION, false);
    a->CheckOutOfVision();
    EXPECT_EQ(sets.Count("outofvision"), 3);
    EXPECT_EQ(EventSerial, serial + 1);
}

// CheckOutOfVision both suspends and wakes such an actor. The activated flag follows at once,
// while the map entry and the collision set follow at the next Drain. The region keeps the actor
// from being destroyed while it is out of view.
TEST_F(ActorActivation, SuspendedActorsLeaveAndReenterTheActivatedMap)
{
    FakeSet set;
    set.suspendsOutOfVision = true;
    set.collisionHandlers = true;
    int regionToken = 0;
    scene.region = reinterpret_cast<ActivationRegion*>(&regionToken);
    Actor* a = Box("a", &set);
    a->Activate(0);
    Drain();
    a->SetPos(900, 0, 0);
    a->CheckOutOfVision();
    EXPECT_FALSE(a->HasFlag(kActorActivated));
    Drain();
    EXPECT_EQ(ActivatedActors.FindStr("a"), nullptr);
    EXPECT_EQ(engine->collisionSet.Find(a), nullptr);
    // Moving back into view and checking again is enough; Activate is not called a second time.
    a->SetPos(0, 0, 0);
    a->CheckOutOfVision();
    EXPECT_TRUE(a->HasFlag(kActorActivated));
    Drain();
    EXPECT_EQ(ActivatedActors.FindStr("a")->count, 1);
    EXPECT_NE(engine->collisionSet.Find(a), nullptr);
    scene.region = nullptr;
}

TEST_F(ActorActivation, AngleAndSpeedBecomeVelocities)
{
    Actor* a = Box("a");
    a->Activate(0);
    a->UpdateScriptVars(-1);
    a->vars->angle = 90;
    a->vars->directional_velocity = 5;
    a->ApplyScriptVars(kUsesAngle | kUsesDirectionalVelocity, 0);
    // 5 * cos(90 degrees) comes out near 3e-16 in doubles and not as exact 0, hence the tolerance.
    // The y part is -5 * sin(90 degrees) = -5, negative because y points down.
    EXPECT_NEAR(a->vars->xvelocity, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(a->vars->yvelocity, -5.0);
    // And back: the angle of a velocity, y pointing down.
    a->UpdateScriptVars(kUsesAngle);
    EXPECT_DOUBLE_EQ(a->vars->angle, 90.0);
    EXPECT_DOUBLE_EQ(a->vars->directional_velocity, 5.0);
    // Closes the open hand-out without asking for any conversion. Otherwise the next
    // UpdateScriptVars would do nothing and the angle would stay at 90.
    a->ApplyScriptVars(0, 0);
    a->vars->xvelocity = -3;
    a->vars->yvelocity = 0;
    // Asking for the speed alone refreshes the angle as well: velocity (-3, 0) gives 180, and (0,
    // 2), which points down the screen, gives 270 further on.
    a->UpdateScriptVars(kUsesDirectionalVelocity);
    EXPECT_EQ(a->vars->angle, 180.0);
    a->ApplyScriptVars(0, 0);
    a->vars->xvelocity = 0;
    a->vars->yvelocity = 2;
    a->UpdateScriptVars(kUsesAngle);
    EXPECT_EQ(a->vars->angle, 270.0);
    a->ApplyScriptVars(0, 0);
}

TEST_F(ActorActivation, DerivedVelocitiesReturnToZeroWhenUnchanged)
{
    Actor* a = Box("a");
    a->Activate(0);
    a->SetPos(10, 10, 0);
    // The earlier position and the snapshot flag are set by hand so that a velocity can be derived
    // from them: 10 - 7 = 3 in x and 10 - 10 = 0 in y.
    a->anteriorX = 7;
    a->anteriorY = 10;
    a->flags |= kActorSnapshot;
    a->UpdateScriptVars(-1);
    EXPECT_EQ(a->vars->xvelocity, 3.0);
    EXPECT_EQ(a->vars->xprevious, 7.0);
    EXPECT_TRUE(a->HasFlag(kActorXVelocityDerived));
    // A second copy while the first is handed out changes nothing.
    a->vars->x = 99;
    a->UpdateScriptVars(-1);
    EXPECT_EQ(a->vars->x, 99.0);
    // Puts x back to the value handed out, so that the apply sees no change made by the script and
    // resets the derived 3 to 0.
    a->vars->x = 10;
    a->ApplyScriptVars(-1, 0);
    EXPECT_EQ(a->vars->xvelocity, 0.0);
    // A velocity the script set stays.
    a->UpdateScriptVars(-1);
    a->vars->xvelocity = 4;
    a->ApplyScriptVars(-1, 0);
    EXPECT_EQ(a->vars->xvelocity, 4.0);
}

TEST_F(ActorActivation, ScriptChangesReachTheNode)
{
    Actor* a = Box("a");
    a->Activate(0);
    a->UpdateScriptVars(-1);
    a->vars->x = 12.5;
    a->vars->r = 10.9;
    a->vars->transp = 1;
    a->vars->animpos = 0;
    ActorMoved = 0;
    a->ApplyScriptVars(-1, 0);
    // 12.5 * 2048 + 0.5 = 25600.5, which the cast cuts to 25600; the half makes the conversion
    // round to nearest.
    EXPECT_EQ(a->spriteNode->localTransform.x, static_cast<GxFixed>(12.5 * 2048 + 0.5));
    EXPECT_EQ(ActorMoved, 1);
    // Colour parts lose their fraction on the way back, so 10.9 reads 10 afterwards. A transp of 1
    // means fully transparent and gives alpha 0.
    EXPECT_EQ(a->vars->r, 10.0);
    EXPECT_EQ(a->spriteNode->localColor.alpha, 0);
    // xscreen: another actor moves there.
    a->UpdateScriptVars(-1);
    render->tree->UpdateAll();
    a->UpdateScriptVars(-1);
    a->ApplyScriptVars(-1, 0);
    // This is the first fresh copy since the tree was updated, because the one before it met a
    // block that was still handed out.
    a->UpdateScriptVars(-1);
    a->vars->xscreen = 30;
    a->ApplyScriptVars(-1, 0);
    EXPECT_EQ(a->vars->x, 30.0);
}

// A write to the view's xscreen is undone in the current and in the previous block, so the two
// agree again. The world position keeps its value and the script gets exactly one message.
TEST_F(ActorActivation, TheViewKeepsItsScreenCoordinatesAtZero)
{
    view->Activate(0);
    view->UpdateScriptVars(-1);
    double x = view->vars->x;
    view->vars->xscreen = 25;
    view->ApplyScriptVars(-1, 0);
    EXPECT_EQ(view->vars->xscreen, 0.0);
    EXPECT_EQ(view->previousVars->xscreen, 0.0);
    EXPECT_EQ(view->vars->x, x);
    ASSERT_EQ(scripts.messages.size(), 1u);
    EXPECT_EQ(scripts.messages[0],
              "Trying to change the view screen coordinate.\n   The view is the game screen, so the view\n"
              "   screen coordinate must be always (0, 0)");
}

TEST_F(ActorActivation, NumbersBecomeZeroPaddedTexts)
{
    Actor* a = Box("score");
    ActorTextSpec spec;
    spec.text = EngineString("000");
    spec.font = EngineString("font.bmp");
    a->SetTextObject(a->AddText(spec));
    a->Activate(0);
    render->tree->UpdateAll();
    a->UpdateScriptVars(-1);
    a->vars->textNumber = 7;
    a->ApplyScriptVars(-1, 0);
    // The text began with three digits, so 7 is padded to 007, and both the scene and the script
    // block receive it. 2.5 already has three characters and stays as it is.
    EXPECT_STREQ(scene.TextSpec(a->text).text.GetChars(), "007");
    EXPECT_STREQ(a->vars->text, "007");
    a->UpdateScriptVars(-1);
    a->vars->textNumber = 2.5;
    a->ApplyScriptVars(-1, 0);
    EXPECT_STREQ(scene.TextSpec(a->text).text.GetChars(), "2.5");
    // A text that fills its whole field without a terminator is read within it.
    a->UpdateScriptVars(-1);
    std::memset(a->vars->text, 'z', MAX_SCRIPTTEXT);
    a->ApplyScriptVars(-1, 0);
    EXPECT_EQ(scene.TextSpec(a->text).text.Length(), MAX_SCRIPTTEXT);
    // A number width beyond the field is cut to it.
    a->numberWidth = 100000;
    a->UpdateScriptVars(-1);
    a->vars->textNumber = 1;
    a->ApplyScriptVars(-1, 0);
    // One character shorter than the unterminated text above, which leaves a byte of the field for
    // the terminator.
    EXPECT_EQ(scene.TextSpec(a->text).text.Length(), MAX_SCRIPTTEXT - 1);
}

// A text changed while the node is hidden is only marked as pending. OnDraw leaves it pending as
// long as the node stays hidden, and the first draw after it is shown writes the text and clears
// the flag.
TEST_F(ActorActivation, AHiddenActorsTextWaitsForItsNextDraw)
{
    FakeSet set;
    Actor* a = Box("label", &set);
    ActorTextSpec spec;
    spec.text = EngineString("ab");
    spec.font = EngineString("font.bmp");
    a->SetTextObject(a->AddText(spec));
    a->Activate(0);
    a->spriteNode->SetVisible(0);
    render->tree->UpdateAll();
    a->UpdateScriptVars(-1);
    CopyToField(a->vars->text, MAX_SCRIPTTEXT, "cd");
    a->ApplyScriptVars(-1, 0);
    EXPECT_TRUE(a->HasFlag(kActorTextPending));
    EXPECT_STREQ(scene.TextSpec(a->text).text.GetChars(), "ab");
    a->OnDraw();
    EXPECT_STREQ(scene.TextSpec(a->text).text.GetChars(), "ab");
    a->spriteNode->SetVisible(1);
    render->tree->UpdateAll();
    a->OnDraw();
    EXPECT_STREQ(scene.TextSpec(a->text).text.GetChars(), "cd");
    EXPECT_FALSE(a->HasFlag(kActorTextPending));
}

TEST_F(ActorActivation, EditableTextsAreReadBackWithTheirNumber)
{
    Actor* a = Box("input");
    ActorTextSpec spec;
    spec.text = EngineString("12.5");
    spec.font = EngineString("font.bmp");
    spec.editable = 1;
    a->SetTextObject(a->AddText(spec));
    a->Activate(0);
    scene.SetText(a->text, EngineString("3.75"));
    a->UpdateScriptVars(-1);
    EXPECT_STREQ(a->vars->text, "3.75");
    // The previous block gets the same text, so what the user typed does not look like a change
    // made by the script when the copy is applied.
    EXPECT_STREQ(a->previousVars->text, "3.75");
    EXPECT_EQ(a->vars->textNumber, 3.75);
    a->ApplyScriptVars(-1, 0);
    scene.SetText(a->text, EngineString(""));
    a->UpdateScriptVars(-1);
    EXPECT_STREQ(a->vars->text, "");
    // An empty text counts as the number 0; the 3.75 from the earlier read must not linger.
    EXPECT_EQ(a->vars->textNumber, 0.0);
    a->ApplyScriptVars(-1, 0);
}

TEST_F(ActorActivation, ActorsOwnedElsewhereKeepTheirPlaceAndFrame)
{
    struct NotOurs : ActorNetworkPort {
        bool IsLocallyOwned(const Actor*) override { return false; }
    } network;
    Actor* a = Box("remote");
    a->Activate(0);
    a->flags |= kActorNetworkControlled;
    InstallActorNetworkPort(&network);
    a->UpdateScriptVars(-1);
    GxTransform before = a->spriteNode->localTransform;
    a->vars->x = 50;
    a->vars->animpos = 3;
    a->ApplyScriptVars(-1, 0);
    EXPECT_EQ(a->spriteNode->localTransform, before);
    // The refused frame is also put back in the script block, so the script does not go on with a
    // position that was not taken.
    EXPECT_EQ(a->vars->animpos, 0.0);
    // Forced, the copy applies all the same.
    a->UpdateScriptVars(-1);
    a->vars->x = 60;
    a->ApplyScriptVars(-1, 1);
    EXPECT_NE(a->spriteNode->localTransform, before);
    // The port is a local object and has to be uninstalled before it goes out of scope.
    InstallActorNetworkPort(nullptr);
}
