// Actor geometry and appearance: position in game units and on the screen,
// parent, paths, the view size, width, height and area, transparency and
// colour, texts, the cursor, cloning and the clone index. The node keeps the
// position in 21.11 fixed point, the variable block in doubles; every
// operation here changes both.
#include <cmath>
#include <cstring>

#include "actors/Actor.h"
#include "actors/ActorCanvas.h"
#include "actors/ActorRuntime.h"
#include "actors/AnimationList.h"
#include "actors/RectNode.h"
#include "actors/Sequence.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "sprite/GxColorXform.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxRleFrame.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteAction.h"

namespace {

bool GameRunning()
{
    return TheEngine && TheEngine->running;
}

Actor* RootActor()
{
    return TheEngine ? TheEngine->rootActor : nullptr;
}

GxNodeTree* Tree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

int32_t WholePixels(GxFixed f)
{
    return GxFixedToPixel(f);
}

} // namespace

// Nearly every move in this file ends here. It moves the node first, then copies the result into
// vars, so both hold the same place. A call with the position already in vars returns early:
// nothing is sent, redrawn or marked as moved.
void Actor::SetPos(double x, double y, uint8_t report)
{
    if ((x == vars->x && y == vars->y))
        return;
    GxImage* node = ImageNode();
    if (!node)
        return;
    ActorNetworkPort& net = ActorNetwork();
    // A network-controlled actor sends its moves from its owner, whatever `report` says. Other
    // actors send only when the caller asks for a report and the actor is owned here.
    if (net.SessionActive() && ((HasFlag(kActorNetworkControlled) && IsLocallyOwned()) || (report && IsOwnedHere())))
        net.SendActorPosition(this, static_cast<float>(x), static_cast<float>(y));
    // The area the actor is leaving has to be marked before the node moves, because afterwards
    // Bounds() describes the new place.
    AddDirtyRect(Bounds());
    node->SetPosition(FixedFromDouble(x), FixedFromDouble(y));
    node->ComputeTransform();
    // Snapping belongs to edit mode and to reported moves of sprites. It may shift the node, so
    // the position is read back in whole pixels and vars does not keep the unsnapped request.
    if (report && !GameRunning() && spriteNode && TheEngine && TheEngine->Services().SnapToNeighbours(node)) {
        AddDirtyRect(Bounds());
        node->ComputeTransform();
        x = node->localTransform.x >> kGxFixedShift;
        y = node->localTransform.y >> kGxFixedShift;
    }
    vars->x = x;
    vars->y = y;
    // Read from the composite transform, so these are right only after ComputeTransform.
    vars->xscreen = WholePixels(node->compositeTransform.x);
    vars->yscreen = WholePixels(node->compositeTransform.y);
    ActorMoved = 1;
}

void Actor::MoveToScreen(double x, double y)
{
    GxImage* parentNode = parent ? parent->ImageNode() : nullptr;
    // A node's position is relative to its parent, so the screen point is first taken into the
    // parent's space. Without a parent node it is used as it is.
    if (parentNode) {
        GxFixed at[2];
        parentNode->ScreenToObjectFixed(FixedFromDouble(x), FixedFromDouble(y), at);
        SetPos(at[0] * (1.0 / 2048), at[1] * (1.0 / 2048), 0);
    } else {
        SetPos(x, y, 0);
    }
    // Replaces the rounded values that SetPos derived with the exact request, and fills them in
    // when SetPos returned early.
    vars->xscreen = x;
    vars->yscreen = y;
}

void Actor::ToAnteriorPosition()
{
    // Only the position and the path offsets go back; the move is not reported.
    SetPos(anteriorX, anteriorY, 0);
    vars->pathxpos = anteriorPathX;
    vars->pathypos = anteriorPathY;
}

// Keeps the actor at its place on the screen while its coordinates change to those of the new
// parent. Returns 1 when a null parent detached it, 2 when the tree refused, and 3 when it was
// attached or there was nothing to do.
int Actor::SetParent(Actor* p)
{
    if (!p) {
        DetachToAxis();
        return 1;
    }
    GxImage* node = ImageNode();
    GxImage* parentNode = p->ImageNode();
    if (p == parent || !node || !parentNode)
        return 3;
    // The screen place to keep, brought up to date first.
    node->RecomputeUp();
    // A copy, because the node's own composite changes once it hangs under another parent.
    GxTransform screen = node->compositeTransform;
    GxNodeTree* tree = Tree();
    if (!tree || !tree->Reparent(parentNode, node))
        return 2;
    // A climb only to the first ancestor whose composite is current: a few
    // steps while nothing above the new parent moved since it was computed.
    parentNode->RecomputeUp();
    GxFixed at[2];
    // For a parent at (100, 50) without scale or rotation, a node seen at (300, 200) gets the
    // local position (200, 150).
    parentNode->ScreenToObjectFixed(screen.x, screen.y, at);
    SetPos(at[0] * (1.0 / 2048), at[1] * (1.0 / 2048), 0);
    // A path is followed relative to the origin, so both the origin and the path offsets start
    // again from the new place.
    originX = SaturatedInt(vars->x);
    originY = SaturatedInt(vars->y);
    vars->pathxpos = vars->pathypos = 0;
    // The older positions were in the former parent's coordinates, so they are replaced as well;
    // comparing them with the new position would mix two spaces.
    anteriorX = previousVars->x = vars->x;
    anteriorY = previousVars->y = vars->y;
    parent = p;
    return 3;
}

void Actor::DetachToAxis()
{
    Actor* root = RootActor();
    if (parent == root)
        return;
    GxImage* node = ImageNode();
    GxImage* rootNode = root ? root->ImageNode() : nullptr;
    // Only a running game keeps the place on the screen. In edit mode the local coordinates are
    // carried over unchanged, so the actor may appear elsewhere.
    if (GameRunning() && node && rootNode) {
        // Has to come before Reparent, while the composite still describes the node under its old
        // parent.
        node->RecomputeUp();
        rootNode->RecomputeUp();
        GxFixed at[2];
        rootNode->ScreenToObjectFixed(node->compositeTransform.x, node->compositeTransform.y, at);
        SetPos(at[0] * (1.0 / 2048), at[1] * (1.0 / 2048), 0);
        anteriorX = vars->x;
        anteriorY = vars->y;
    }
    if (node && rootNode) {
        if (GxNodeTree* tree = Tree())
            tree->Reparent(rootNode, node);
        node->RecomputeUp();
    }
    // Done even when a node is missing, so the actor's parent no longer names the old one.
    parent = root;
}

int Actor::SetPath(const EngineString& pathName, int32_t axis)
{
    // Where the actor is controlled from elsewhere, the path is left alone and the result is 0.
    if (HasFlag(kActorNetworkControlled) && !IsLocallyOwned())
        return 0;
    // An unknown name gives a null path, which takes the actor off its path on the chosen axes.
    Path* path = TheEngine ? TheEngine->FindPath(pathName) : nullptr;
    switch (axis) {
    case BOTH_AXIS:
        xPath = yPath = path;
        break;
    case X_AXIS:
        xPath = path;
        yPath = nullptr;
        break;
    case Y_AXIS:
        xPath = nullptr;
        yPath = path;
        break;
    // NONE_AXIS and unknown values keep the current paths, though the origin, offsets and MoveTo
    // state below are still reset.
    default:
        break;
    }
    if (pathName.EqualsChars("random path"))
        flags |= kActorRandomPath;
    else
        flags &= ~kActorRandomPath;
    if (GxImage* node = ImageNode()) {
        // The path starts from where the actor stands now, with offsets of zero.
        originX = node->localTransform.x >> kGxFixedShift;
        originY = node->localTransform.y >> kGxFixedShift;
    }
    vars->pathxpos = vars->pathypos = 0;
    // The mover path belongs to the MoveTo that is being given up. Axis pointers that still name
    // it are cleared before it is deleted, or they would dangle.
    if (moverPath) {
        if (xPath == moverPath)
            xPath = nullptr;
        if (yPath == moverPath)
            yPath = nullptr;
        if (TheEngine)
            TheEngine->Services().DeletePath(moverPath);
        moverPath = nullptr;
    }
    // The MoveTo is cancelled here without raising its move-finish event.
    flags &= ~kActorMoveToRunning;
    routeAwaited = 0;
    return 1;
}

void Actor::SetViewSize(int32_t w, int32_t h, uint8_t centre)
{
    if (type != kActorView || !rectNode)
        return;
    rectNode->Resize(w, h);
    if (centre) {
        // Puts the parent's origin in the middle of the view: 640 x 480 is placed at (-320, -240).
        int32_t x = w / -2, y = h / -2;
        SetPos(x, y, 0);
        originX = x;
        originY = y;
        vars->pathxpos = vars->pathypos = 0;
    }
}

void Actor::CentreOnScreen()
{
    Actor* root = RootActor();
    RectNode* rootNode = root ? root->rectNode.Get() : nullptr;
    if (!root || !root->ImageNode())
        return;
    // The root's own rectangle knows the screen size best; the engine's figures serve when the
    // root has no rectangle node.
    int32_t screenWidth = rootNode ? rootNode->screenWidth : (TheEngine ? TheEngine->screenWidth : 0);
    int32_t screenHeight = rootNode ? rootNode->screenHeight : (TheEngine ? TheEngine->screenHeight : 0);
    int32_t x = screenWidth / 2, y = screenHeight / 2;
    // Canvases and regions are placed by their top left corner, so half their size is taken off: a
    // canvas 100 wide on a screen of 640 goes to x = 270.
    if (type == kActorCanvas || type == kActorRegionWire || type == kActorRegionFilled) {
        x -= Width() / 2;
        y -= Height() / 2;
    }
    MoveToScreen(x, y);
    // Read from vars after the move, since MoveToScreen may have changed the screen point into the
    // parent's coordinates.
    originX = SaturatedInt(vars->x);
    originY = SaturatedInt(vars->y);
    vars->pathxpos = vars->pathypos = 0;
}

// The first source that applies wins: the text, the rectangle of a full-screen actor or region,
// the canvas, the tile matrix, and last the node's bounding box. Height uses the same order, and
// the two have to stay in step.
int32_t Actor::Width()
{
    if (text)
        return ActorScene().TextWidth(text);
    if (type == kActorFullScreen || type == kActorRegionWire || type == kActorRegionFilled)
        return rectNode ? rectNode->width : 0;
    if (type == kActorCanvas)
        return CanvasWidth(this);
    if (tileMatrix) {
        int32_t w = 0, h = 0, area = 0;
        ActorScene().TileMatrixSize(tileMatrix, w, h, area);
        return w;
    }
    GxImage* node = ImageNode();
    if (!node)
        return 0;
    GxRect box;
    node->QueryBoundingBox(box);
    // Both box edges are inclusive, hence the + 1: x0 = 0 and x1 = 31 at xScale 4096 give 64.
    // Subtracting in double cannot overflow. Only the node's own scale counts, not that of its
    // parents.
    return SaturatedInt((double(box.x1) - box.x0 + 1) * node->localTransform.xScale / 2048);
}

int32_t Actor::Height()
{
    if (text)
        return ActorScene().TextHeight(text);
    if (type == kActorFullScreen || type == kActorRegionWire || type == kActorRegionFilled)
        return rectNode ? rectNode->height : 0;
    if (type == kActorCanvas)
        return CanvasHeight(this);
    if (tileMatrix) {
        int32_t w = 0, h = 0, area = 0;
        ActorScene().TileMatrixSize(tileMatrix, w, h, area);
        return h;
    }
    GxImage* node = ImageNode();
    if (!node)
        return 0;
    GxRect box;
    node->QueryBoundingBox(box);
    return SaturatedInt((double(box.y1) - box.y0 + 1) * node->localTransform.yScale / 2048);
}

int32_t Actor::Area()
{
    if (type == kActorCanvas || type == kActorRegionWire || type == kActorRegionFilled) {
        int64_t area = int64_t(Width()) * Height();
        // The product is taken in 64 bits and capped: 50000 x 50000 would not fit in 32.
        return area > INT32_MAX ? INT32_MAX : static_cast<int32_t>(area);
    }
    if (tileMatrix) {
        int32_t w = 0, h = 0, area = 0;
        ActorScene().TileMatrixSize(tileMatrix, w, h, area);
        return area;
    }
    if (type == kActorSprite && spriteNode) {
        GxSpriteAction* action = spriteNode->Action();
        // A sprite's area is the pixel count of the frame now showing, not its box, so it can
        // change as the animation runs. Without an action or frame it is 0.
        GxRleFrame* frame = action ? action->Frame(spriteNode->Frame()) : nullptr;
        return frame ? frame->PixelCount() : 0;
    }
    return 0;
}

void Actor::SetTransparency(double t)
{
    // The negated test also turns NaN into 0.
    if (!(t >= 0))
        t = 0;
    if (t > 1)
        t = 1;
    if (GxImage* node = ImageNode()) {
        // Works on a copy so that the colour multipliers are kept. Classify runs once the fields
        // are final and before the node receives them. Alpha is truncated opacity: t = 0.25 gives
        // 191.
        GxColorXform x = node->localColor;
        x.alpha = static_cast<uint8_t>(static_cast<uint32_t>(255.0 - t * 255.0));
        x.Classify();
        node->SetColorXform(x);
    }
    // vars keeps the unrounded value, also when there is no node.
    vars->transp = t;
}

void Actor::SetColor(int32_t r, int32_t g, int32_t b)
{
    auto clamp = [](int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    r = clamp(r);
    g = clamp(g);
    b = clamp(b);
    if (GxImage* node = ImageNode()) {
        GxColorXform x = node->localColor;
        x.mul[kGxRed] = static_cast<uint8_t>(r);
        x.mul[kGxGreen] = static_cast<uint8_t>(g);
        x.mul[kGxBlue] = static_cast<uint8_t>(b);
        // The additive part is cleared, so the result depends on the multipliers alone.
        x.add[0] = x.add[1] = x.add[2] = 0;
        x.Classify();
        node->SetColorXform(x);
    }
    vars->r = r;
    vars->g = g;
    vars->b = b;
}

const ActorCursor* Actor::GetCursor() const
{
    // A wire region offers its cursor only in edit mode, and then without looking at framesAcross.
    // For other types, zero frames means no cursor.
    if (type == kActorRegionWire)
        return GameRunning() ? nullptr : &cursor;
    return cursor.framesAcross == 0 ? nullptr : &cursor;
}

void Actor::SetZDepth(int32_t depth)
{
    if (GxImage* node = ImageNode())
        node->SetZDepth(depth);
}

// --- Texts ------------------------------------------------------------------------

ActorText* Actor::AddText(const ActorTextSpec& spec)
{
    // The new text is only listed here; it becomes the actor's text through SetTextObject.
    ActorText* made = ActorScene().CreateText(this, spec);
    if (!made)
        return nullptr;
    texts.PushBack(made);
    return made;
}

// Replaces the actor's text, or with null returns it to an animation. The former text is taken off
// the list before it is deleted.
void Actor::SetTextObject(ActorText* o)
{
    if (text) {
        texts.Remove(text);
        ActorScene().DeleteText(text);
    } else if (o && numberWidth == 0) {
        // Set by the first text only. Replacing a text keeps the width, and removing it below sets
        // it back to 0.
        numberWidth = ActorScene().TextSpec(o).text.Length();
    }
    if (o) {
        flags &= ~kActorCollisionEnabled;
        // Marks the area as it was before the new text changes the actor's size.
        AddDirtyRect(Bounds());
        text = o;
        SetAnimation(EngineString("text"), 0);
    } else {
        flags |= kActorCollisionEnabled;
        text = nullptr;
        // A sprite with more than two animations goes back to the one at index 2; otherwise the
        // one at index 0 is used, if there is one.
        if (type != kActorSprite || !animations || animations->Count() <= 2) {
            Sequence* first = animations ? animations->At(0) : nullptr;
            if (first)
                SetAnimation(first->entryName, 1);
        } else if (Sequence* first = animations->At(2)) {
            SetAnimation(first->entryName, 1);
        }
        numberWidth = 0;
    }
    // After the animation change, the field is o whatever that call left in it.
    text = o;
    // Fills vars only when it is empty, so a text already stored there is not overwritten. The
    // length must be below the limit to leave room for the terminator.
    if (o && vars->text[0] == 0) {
        EngineString t = ActorScene().TextSpec(o).text;
        if (t.Length() < MAX_SCRIPTTEXT)
            CopyToField(vars->text, MAX_SCRIPTTEXT, t.GetChars());
    }
}

void Actor::SetText(const EngineString& newText)
{
    // Without a text object the request is dropped, and the pending flag with it, or OnDraw would
    // try again on each draw.
    if (!text) {
        flags &= ~kActorTextPending;
        return;
    }
    ActorScenePort& scene = ActorScene();
    ActorTextSpec spec = scene.TextSpec(text);
    int32_t w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    scene.TextSize(text, newText, w1, h1);
    scene.TextSize(text, spec.text, w0, h0);
    // A text of the same size is changed in place, which needs no new object and no memory check.
    if (w0 != w1 || h0 != h1) {
        // A text of another size is a new text object: past the game's
        // memory limit the actor keeps the text it shows.
        if (!AdmitGameGrowth("text", LastMade(MadeKind::Text))) {
            // Puts the shown text back into vars, so that it agrees with the screen after the
            // refusal.
            if (spec.text.Length() < MAX_SCRIPTTEXT)
                CopyToField(vars->text, MAX_SCRIPTTEXT, spec.text.GetChars());
            flags &= ~kActorTextPending;
            return;
        }
        MakingMeter meter;
        spec.text = newText;
        spec.focus = 0;
        // AddText runs first, and SetTextObject then deletes the old text. When no text could be
        // made the actor ends up without one, hence the test that follows.
        SetTextObject(AddText(spec));
        if (text)
            scene.SetText(text, newText);
        NoteMade(MadeKind::Text, meter.Taken());
    } else if (text) {
        scene.SetText(text, newText);
    }
    if (newText.Length() < MAX_SCRIPTTEXT)
        CopyToField(vars->text, MAX_SCRIPTTEXT, newText.GetChars());
    flags &= ~kActorTextPending;
}

// --- Clones ------------------------------------------------------------------------

Actor* Actor::Clone(Actor* a, uint8_t keepIndex)
{
    if (!a || !a->parent)
        return nullptr;
    GameEngine* engine = TheEngine;
    // For an engine with fromPackage set, no copy is made: the actor itself is activated, shown
    // and returned.
    if (engine && engine->fromPackage) {
        a->Activate(0);
        if (GxImage* node = a->ImageNode())
            node->SetVisible(1);
        a->flags &= ~kActorPostInitialised;
        return a;
    }
    const TableGrowth own = NameListGrowth(a->name);
    // Asked before anything is built, using copyBytes, the cost measured at the end of an earlier
    // clone of this actor.
    if (!AdmitNewActor(a->copyBytes, own))
        return nullptr;
    MakingMeter meter(own);
    ActorRef source(a);
    Actor* newParent = a->parent;
    if (engine && a->parent) {
        ActorList* instances = ActorsByName.Find(a->parent->name);
        // When several actors share the parent's name, only its clone name picks out the right
        // one. If the lookup finds nothing, the source's own parent is used.
        const EngineString& key = instances && instances->count >= 2 ? a->parent->cloneName : a->parent->name;
        Actor* found = AsActor(engine->FindActor(key, false, false, false));
        newParent = found ? found : a->parent;
    }
    int32_t width = a->Width(), height = a->Height();
    Actor* c = new Actor(a->name, newParent, a->type, width, height, a->actionSet, 0, keepIndex ? a->cloneIndex : -1);
    if (c->type == kActorSprite)
        c->AddAnimation(EngineString("icon"), EngineString("vinkiconActor.gif"), 0, 0, -1, -1, 0);
    if (a->text) {
        ActorTextSpec spec = ActorScene().TextSpec(a->text);
        c->SetTextObject(c->AddText(spec));
        c->numberWidth = a->numberWidth;
    }
    if (c->type == kActorSprite && c->animations && c->animations->Count() > 2)
        c->SetAnimation(a->animationName, 1);

    GxImage* sourceNode = a->ImageNode();
    // The shift drops the fraction, so the clone starts on a whole pixel, rounded down.
    int32_t x = sourceNode ? sourceNode->localTransform.x >> kGxFixedShift : 0;
    int32_t y = sourceNode ? sourceNode->localTransform.y >> kGxFixedShift : 0;
    c->SetPos(x, y, 0);
    if (a->HasFlag(kActorRandomPath)) {
        c->SetPath(EngineString("random path"), BOTH_AXIS);
    } else {
        c->originX = x;
        c->originY = y;
        c->vars->pathxpos = c->vars->pathypos = 0;
        // Ordinary paths are shared between the actors. The source's mover path is not, because it
        // is deleted when the source's move ends and would leave the clone with a dangling
        // pointer.
        c->xPath = a->xPath == a->moverPath ? nullptr : a->xPath;
        c->yPath = a->yPath == a->moverPath ? nullptr : a->yPath;
    }
    if ((c->type == kActorRegionWire || c->type == kActorRegionFilled) && c->rectNode)
        c->rectNode->MoveAndResize(c->originX, c->originY, a->Width(), a->Height());

    c->storedDepth = a->storedDepth;
    c->SetZDepth(a->storedDepth);
    c->storedTransparency = a->storedTransparency;
    // Depth, transparency and colour come from the stored values, not from what the source shows
    // at the moment.
    c->SetTransparency(a->storedTransparency);
    c->storedColour = a->storedColour;
    // 0xFFFFFFFF means no colour to apply. Otherwise the low three bytes are red, green and blue:
    // 0x00FF8000 gives 255, 128, 0.
    if (a->storedColour != 0xFFFFFFFFu)
        c->SetColor((a->storedColour >> 16) & 0xFF, (a->storedColour >> 8) & 0xFF, a->storedColour & 0xFF);
    // Both network bits are taken from the source exactly, so a bit the constructor set is also
    // cleared when the source lacks it.
    c->flags = (c->flags & ~(kActorNetwork | kActorNetworkControlled)) |
               (a->flags & (kActorNetwork | kActorNetworkControlled));
    if (a->tileMatrix)
        c->tileMatrix = ActorScene().CopyTileMatrix(c, a->tileMatrix);
    if (a->spriteNode && c->spriteNode) {
        c->spriteNode->tilingMode = a->spriteNode->tilingMode;
        c->spriteNode->MarkDirty();
    }
    // Registered again under the final clone name, so that no lookup keeps
    // the clone under the index it was built with.
    c->ChangeCloneIndex(a->cloneIndex);
    c->expectedSenders = a->expectedSenders;
    if (GameRunning() && a->HasFlag(kActorCreateAtStartup))
        RaiseCloneCounter(c->name, c->cloneIndex);
    // Comes before the create event, whose condition tests IsAlive.
    c->Activate(0);
    if (c->HasFlag(kActorCreatePending) && c->IsAlive() && c->actionSet) {
        // The create event's work is its own: what it makes is measured as
        // it is made.
        MakingMeter aside;
        ActionSets().OnCreate(c->actionSet, c);
    }
    c->flags = (c->flags & ~kActorMouseFlag) | (a->flags & kActorMouseFlag);
    // The name list's growth is taken again under the clone's name. The total becomes the source's
    // estimate for the next admission.
    const uint64_t taken = meter.Taken(NameListGrowth(c->name));
    if (source.Get())
        a->copyBytes = taken;
    return c;
}

// The order matters: the actor leaves the engine's tables while it still has its old index and
// name, the clone name is rewritten, and only then is it registered again. Its names are
// registered only while it is alive.
void Actor::ChangeCloneIndex(int32_t n)
{
    if (n == cloneIndex)
        return;
    if (TheEngine)
        TheEngine->UnregisterActor(this);
    cloneIndex = n;
    RewriteCloneName();
    if (TheEngine) {
        TheEngine->RegisterActor(this);
        if (IsAlive())
            TheEngine->RegisterActorNames(this);
    }
}

// Unlike ChangeCloneIndex, this also raises the counter of the name. Clone calls the plain form
// and raises the counter only in a running game, for sources created at startup.
void Actor::SetCloneIndex(int32_t n)
{
    if (n == cloneIndex)
        return;
    ChangeCloneIndex(n);
    RaiseCloneCounter(name, n);
}
