// Path points: construction, the chain and its destruction, and placement
// by the edit-mode click.
#include "actors/PathPoint.h"

#include "actors/Axis.h"
#include "actors/RectNode.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteAction.h"

// Turns edit-mode clicks into a doubly linked chain of points. PlaceByClick snaps the click,
// converts it to the coordinates of the point's parent and constructs the point; the constructor
// sets the backward link, and PlaceByClick then sets the forward link and LastPathPoint.
// Constructing a first point raises PathPointChains and destroying it lowers the count again.
int32_t PathPointChains = 0;
PathPoint* LastPathPoint = nullptr;

namespace {

PathPoint* FirstOfChain(PathPoint* p)
{
    while (p && p->previous)
        p = p->previous;
    return p;
}

} // namespace

PathPoint::PathPoint(int32_t x, int32_t y, PathPoint* before)
    : Actor(EngineString("PathPoint"), FirstOfChain(before), kActorSprite, 0, 0, nullptr, 0, -1)
{
    destroyAsOwnClass = [](Actor* a) { delete static_cast<PathPoint*>(a); };
    flags |= kActorPathPoint;
    previous = before;
    next = nullptr;
    AddAnimation(EngineString("iconPath"), EngineString("vinkiconPath.bmp"), 2, 1, -1, -1, 0);
    if (!before)
        SetZDepth(61000);
    if (GxImage* node = ImageNode()) {
        GxFixed fx = GxFixedFromPixel(x), fy = GxFixedFromPixel(y);
        if (node->localTransform.x != fx || node->localTransform.y != fy) {
            node->SetPosition(fx, fy);
            node->MarkDirty();
        }
    }
    if (before) {
        // An icon with a single frame has no frame 1 to switch to, so a later point then stays on
        // frame 0.
        GxSpriteAction* action = spriteNode ? spriteNode->Action() : nullptr;
        SetAnimationFrame(action && action->frameCount == 1 ? 0 : 1);
    } else {
        PathPointChains++;
    }
    framesLeft = 0;
    flags &= ~kActorCollisionEnabled;
    SetTransparency(0.2);
}

PathPoint::~PathPoint()
{
    // With the last point gone, the next click starts a new chain, even if earlier points of the
    // old one remain.
    if (LastPathPoint == this)
        LastPathPoint = nullptr;
    // An unlinked point must not read previous, which may already be freed: deleting A of A-B-C
    // deletes B first, then C, whose previous still names B.
    if (!unlinked) {
        if (!previous)
            PathPointChains--;
        else if (previous->next == this)
            previous->next = nullptr;
    }
    // The rest of the chain goes one point at a time, each cut loose first,
    // so that no point is reached twice and no destructor recurses.
    PathPoint* p = next;
    next = nullptr;
    while (p) {
        PathPoint* after = p->next;
        p->next = nullptr;
        p->unlinked = 1;
        if (p->IsValid())
            delete p;
        p = after;
    }
}

PathPoint* PathPoint::PlaceByClick(int32_t x, int32_t y)
{
    if (TheAxis)
        TheAxis->SnapToGrid(x, y);
    PathPoint* made;
    GxFixed at[2] = {0, 0};
    if (PathPoint* last = LastPathPoint) {
        PathPoint* first = FirstOfChain(last);
        // Later points are children of the first, so the click is converted into the first point's
        // coordinates.
        GxImage* node = first->ImageNode();
        if (node)
            node->ScreenToObject(x, y, at);
        made = new PathPoint(GxFixedToPixel(at[0]), GxFixedToPixel(at[1]), last);
        last->next = made;
    } else {
        GxImage* node = TheAxis ? TheAxis->ImageNode() : nullptr;
        if (node)
            node->ScreenToObject(x, y, at);
        made = new PathPoint(at[0] >> kGxFixedShift, at[1] >> kGxFixedShift, nullptr);
    }
    LastPathPoint = made;
    return made;
}
