// The action functions that make, end and test actors: creating an actor
// from a template, destroying actors (deferred to the engine's next tick),
// activation events between actors, and the collision-free test of a place.
#include <vector>

#include "actions/Action.h"
#include "actions/ActionPorts.h"
#include "actions/NameRule.h"
#include "actions/PlaceIndex.h"
#include "actors/ActorRuntime.h"
#include "actors/AnimationList.h"
#include "actors/RectNode.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxSprite.h"

namespace {

GxNodeTree* Tree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

bool IsViewActor(const Actor* a)
{
    return a && (a->HasFlag(kActorViewFlag) || (TheEngine && TheEngine->viewActor == a));
}

// Raises the engine's creating flag for the template lookups, so that an
// actor loaded on demand meanwhile is not activated by the loader.
class CreatingScope {
public:
    CreatingScope() : saved_(TheEngine->creatingActor) { TheEngine->creatingActor = 1; }
    ~CreatingScope() { TheEngine->creatingActor = saved_; }
    CreatingScope(const CreatingScope&) = delete;
    CreatingScope& operator=(const CreatingScope&) = delete;

private:
    uint8_t saved_;
};

// The template of a creation and whether it is itself the result.
Actor* FindTemplate(const EngineString& name, bool& useItself)
{
    GameEngine* engine = TheEngine;
    CreatingScope scope;
    useItself = false;
    if (engine->fromPackage)
        if (Actor* t = AsActor(engine->FindActor(name, false, true, false)))
            return t;
    if (Actor* t = AsActor(engine->FindActor(name, false, true, true))) {
        useItself = engine->fromPackage != 0;
        return t;
    }
    return AsActor(engine->FindActor(name, true, true, true));
}

// The parent a creation names: the keyword codes of the lookup mean the
// Event Actor, the Collide Actor, the template's parent and its creator.
Actor* FindNewParent(const EngineString& name, Actor* templ)
{
    uintptr_t v = TheEngine->FindActor(name, true, false, false);
    switch (v) {
    case kEventActorCode:
        return CurrentEventActor;
    case kCollideActorCode:
        return CurrentCollideActor;
    case kParentActorCode:
        return templ->parent == TheEngine->rootActor ? nullptr : templ->parent;
    case kCreatorActorCode:
        return templ->GetCreator();
    default:
        return AsActor(v);
    }
}

// Place of a new actor without a parent: relative to the Event Actor's place
// on the screen, in the root's coordinates.
void RelativeToEventActor(int32_t& x, int32_t& y)
{
    Actor* e = CurrentEventActor;
    GxImage* node = e && e->IsValid() ? e->ImageNode() : nullptr;
    Actor* root = TheEngine->rootActor;
    GxImage* rootNode = root ? root->ImageNode() : nullptr;
    if (!node || !rootNode)
        return;
    GxFixed at[2];
    rootNode->ScreenToObject(GxFixedToPixel(node->compositeTransform.x), GxFixedToPixel(node->compositeTransform.y),
                             at);
    x = static_cast<int32_t>(int64_t(x) + (at[0] >> kGxFixedShift));
    y = static_cast<int32_t>(int64_t(y) + (at[1] >> kGxFixedShift));
}

void CopyFromTemplate(Actor* result, Actor* t)
{
    result->storedDepth = t->storedDepth;
    result->SetZDepth(t->storedDepth);
    result->storedTransparency = t->storedTransparency;
    result->SetTransparency(t->storedTransparency);
    result->storedColour = t->storedColour;
    if (t->storedColour != 0xFFFFFFFFu)
        result->SetColor((t->storedColour >> 16) & 0xFF, (t->storedColour >> 8) & 0xFF, t->storedColour & 0xFF);
    result->flags = (result->flags & ~(kActorNetwork | kActorNetworkControlled)) |
                    (t->flags & (kActorNetwork | kActorNetworkControlled));
    if (t->tileMatrix && !result->tileMatrix)
        result->tileMatrix = ActorScene().CopyTileMatrix(result, t->tileMatrix);
    if ((result->type == kActorRegionWire || result->type == kActorRegionFilled) && result->rectNode) {
        AddDirtyRect(result->rectNode->ownBounds);
        result->rectNode->Resize(t->Width(), t->Height());
        result->rectNode->ComputeTransform();
        AddDirtyRect(result->rectNode->ownBounds);
    }
    if (t->spriteNode && t->spriteNode->tilingMode != 0 && result->spriteNode) {
        result->spriteNode->tilingMode = t->spriteNode->tilingMode;
        result->spriteNode->MarkDirty();
    }
}

// Whether two actor nodes overlap, the tiles of either actor included.
bool Overlap(Actor* a, Actor* b)
{
    GxImage* na = a->ImageNode();
    GxImage* nb = b->ImageNode();
    if (!na || !nb)
        return false;
    if (GxNode::Collide(na, nb) != 0)
        return true;
    GxNodeTree* tree = Tree();
    if (!tree)
        return false;
    GxNodeList hits;
    if (GxNode* tiles = a->tileMatrix ? ActionTiles().TileNode(a) : nullptr)
        if (tree->CollideNode(nb, tiles, hits) != 0)
            return true;
    hits.Clear();
    if (GxNode* tiles = b->tileMatrix ? ActionTiles().TileNode(b) : nullptr)
        if (tree->CollideNode(na, tiles, hits) != 0)
            return true;
    return false;
}

// A whole pixel as a 21.11 position, kept inside the fixed-point range.
GxFixed PixelPosition(int32_t v)
{
    const int32_t limit = (INT32_MAX >> kGxFixedShift) - 1;
    if (v > limit)
        v = limit;
    if (v < -limit)
        v = -limit;
    return GxFixedFromPixel(v);
}

// Whether the actor placed at (x, y) would overlap another alive,
// collision-enabled actor of ActorsByName. The actor's node goes back where
// it was. The tree is brought up to date from what changed, and only the
// actors whose rectangles meet the probe's are tested (PlaceIndex), up to
// the first that overlaps, unless the index cannot grow. `tested` counts
// the tests of the calling ask, whose run's time is looked at every
// kActorsPerLook of them.
bool PlaceIsFree(Actor* a, int32_t x, int32_t y, size_t& tested)
{
    GxImage* node = a->ImageNode();
    GxNodeTree* tree = Tree();
    if (!node || !tree)
        return true;
    GxFixed savedX = node->localTransform.x, savedY = node->localTransform.y;
    node->SetPosition(PixelPosition(x), PixelPosition(y));
    tree->UpdateChanged();
    bool free = true;
    // True when the walk ends here.
    auto overlaps = [&](Actor* b) {
        if (NameRule::WalkStopped(++tested, NameRule::kActorsPerLook)) {
            free = false; // given up: the calling run stops
            return true;
        }
        if (b == a || !b->IsAlive() || !b->HasFlag(kActorCollisionEnabled) || !Overlap(a, b))
            return false;
        free = false;
        return true;
    };
    const int found = PlaceIndex::Nearby(a, [&](Actor* b) { return !overlaps(b); });
    if (found == 0) {
        free = false;
    } else if (found < 0) {
        for (auto& entry : ActorsByName) {
            bool ended = false;
            for (Actor* b : entry.value)
                if ((ended = overlaps(b)))
                    break;
            if (ended)
                break;
        }
    }
    node->SetPosition(savedX, savedY);
    // The tests that follow must not see the probe's place.
    tree->UpdateChanged();
    return free;
}

} // namespace

namespace Action {

int SendActivationEvent(const char* cloneName)
{
    if (!cloneName || !TheEngine)
        return 0;
    Actor* receiver = AsActor(TheEngine->FindActor(EngineString(cloneName), true, false, false));
    if (!receiver)
        return 0;
    Actor* sender = CurrentEventActor;
    // Without an Event Actor there is no sender to name.
    if (!sender || !sender->IsValid())
        return 1;
    if (receiver->actionSet && (receiver->eventMask & EVENTACTIVATIONEVENT)) {
        uint32_t serial = TakeEventSerial();
        InputEvent = 0;
        EngineString senderName = sender->cloneName;
        ActionSet::OnActivation(receiver->actionSet, receiver, senderName, serial, 255);
    }
    return 1;
}

Actor* CreateActor(const char* creatorName, const char* animationName, const char* parentName,
                   const char* pathName, int32_t xpos, int32_t ypos, int32_t absolutePosition)
{
    GameEngine* engine = TheEngine;
    if (!engine || !creatorName || !animationName || !parentName || !pathName)
        return nullptr;
    Actor* e = CurrentEventActor;
    if (CreateEventFlag && e && e->IsValid() && e->name.EqualsChars(creatorName))
        return nullptr;
    EngineString creator(creatorName);
    bool useItself = false;
    Actor* t = FindTemplate(creator, useItself);
    if (!t || IsViewActor(t))
        return nullptr;
    const TableGrowth own = NameListGrowth(t->name);
    if (!useItself && !AdmitNewActor(t->copyBytes, own))
        return nullptr;
    MakingMeter meter(own);
    ActorRef templ(t);
    Actor* parent = FindNewParent(EngineString(parentName), t);
    if (!templ.Get())
        return nullptr;

    Actor* result = t;
    if (useItself) {
        if (GxImage* node = t->ImageNode())
            node->SetVisible(1);
    } else {
        // A clone name names its template; the new actor takes the template's
        // name, never the clone name.
        result = new Actor(t->name, nullptr, t->type, 0, 0, t->actionSet, 1, -1);
        result->PostInit();
    }

    EngineString animation(animationName);
    if (result->type == kActorSprite) {
        bool has = t->type == kActorSprite && t->animations && t->animations->Find(animation);
        EngineString shown = has ? animation : EngineString("text");
        result->AddAnimation(shown, EngineString(""), 0, 0, -1, -1, 0);
        result->SetAnimation(shown, 1);
    }
    if (t->text && result != t) {
        ActorTextSpec spec = ActorScene().TextSpec(t->text);
        result->SetTextObject(result->AddText(spec));
        result->numberWidth = t->numberWidth;
    }

    if (parent && parent != result && parent->IsValid()) {
        result->SetParent(parent);
    } else if (!absolutePosition) {
        RelativeToEventActor(xpos, ypos);
    }
    result->SetPos(xpos, ypos, 0);
    result->originX = xpos;
    result->originY = ypos;

    result->vars->pathxpos = result->vars->pathypos = 0;
    Path* path = engine->FindPath(EngineString(pathName));
    result->xPath = result->yPath = path;

    if (result != t)
        CopyFromTemplate(result, t);

    if (e && e->IsValid())
        result->creatorName = e->cloneName;
    result->Activate(0);
    if (result->IsAlive() && result->actionSet) {
        // The create event's work is its own: what it makes is measured as
        // it is made.
        MakingMeter aside;
        ActionSet::OnCreate(result->actionSet, result);
    }
    if (result->HasFlag(kActorNetwork))
        NetworkActorCreated = 1;
    const uint64_t taken = meter.Taken(NameListGrowth(result->name));
    if (result != t && templ.Get())
        t->copyBytes = taken;
    return result;
}

int DestroyActor(const char* actorName)
{
    if (!actorName || !TheEngine)
        return 0;
    NameRule::Keyword k = NameRule::KeywordOf(actorName, 0);
    auto destroy = [](Actor* a) {
        if (!a->IsAlive() || IsViewActor(a))
            return false;
        if (GxImage* node = a->ImageNode())
            node->SetVisible(0);
        TheEngine->MarkDestroyedInIndex(a->cloneName);
        a->flags |= kActorDestroyed;
        TheEngine->QueuePendingActorOp(a, kOpRecycleActor, kOpRecycleActor);
        return true;
    };
    if (k == NameRule::Keyword::Event || k == NameRule::Keyword::Collide) {
        if (k == NameRule::Keyword::Collide && !CurrentCollideActor)
            return 0;
        Actor* a = NameRule::KeywordActor(k);
        if (a && a->IsValid())
            return destroy(a) ? 1 : 0;
    } else if (k != NameRule::Keyword::None) {
        Actor* a = NameRule::KeywordActor(k);
        if (a && a->IsValid() && !IsViewActor(a))
            return destroy(a) ? 1 : 0;
    }
    std::vector<ActorRef> actors;
    if (NameRule::AliveOfName(actorName, actors)) {
        int result = 0;
        size_t done = 0;
        for (const ActorRef& ref : actors) {
            if (NameRule::WalkStopped(++done, NameRule::kActorsPerLook))
                break;
            if (Actor* a = ref.Get(); a && destroy(a))
                result = 1;
        }
        return result;
    }
    if (NameRule::HasDot(actorName))
        if (Actor* a = NameRule::CloneNamed(actorName))
            return destroy(a) ? 1 : 0;
    return 0;
}

int CollisionFree(const char* actorName, int32_t x, int32_t y)
{
    if (!actorName)
        return 0;
    NameRule::Keyword k = NameRule::KeywordOf(actorName, 0);
    if (k == NameRule::Keyword::Collide && !CurrentCollideActor)
        return 0;
    size_t tested = 0;
    if (k != NameRule::Keyword::None) {
        Actor* a = NameRule::KeywordActor(k);
        if (a && a->IsValid())
            return PlaceIsFree(a, x, y, tested) ? 1 : 0;
    }
    // The name's list in place: an ask moves no actor into or out of it,
    // and ends at the first actor that overlaps.
    if (ActorList* list = ActorsByName.FindStr(actorName)) {
        for (Actor* a : *list) {
            if (NameRule::WalkStopped(++tested, NameRule::kActorsPerLook))
                return 0;
            if (a->IsAlive() && !PlaceIsFree(a, x, y, tested))
                return 0;
        }
        return 1;
    }
    if (NameRule::HasDot(actorName))
        if (Actor* a = NameRule::CloneNamed(actorName))
            return PlaceIsFree(a, x, y, tested) ? 1 : 0;
    return 1;
}

} // namespace Action
