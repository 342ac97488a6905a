// The root actor: construction at the screen centre, screen size, zoom about
// the screen centre and grid snapping.
#include "actors/Axis.h"

#include <cmath>

#include "actors/ActivationEventsCanvas.h"
#include "actors/ActorRuntime.h"
#include "actors/RectNode.h"
#include "game/GameEngine.h"
#include "sprite/GxRenderEngine.h"

Axis* TheAxis = nullptr;

namespace {

GxRect ScreenRect()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    // Corners are inclusive, so without a render engine this rectangle has width and height 0: -1
    // - 0 + 1.
    return engine ? engine->screenRect : GxRect{0, 0, -1, -1};
}

// The screen centre in the node's local units (21.11), under its current
// composite transform.
int64_t CentreInLocal(int32_t screenSize, GxFixed position, GxFixed scale)
{
    // A zero scale has no inverse; the centre is then taken as 0 instead of dividing by it.
    if (scale == 0)
        return 0;
    int64_t centre = int64_t(std::trunc(screenSize * 0.5)) * 2048 - position;
    // 2048 is 1.0 in this format. For a 640 wide screen, position 0 and scale 4096, the centre 320
    // * 2048 becomes 160 * 2048, or 160 local pixels.
    return centre * 2048 / scale;
}

} // namespace

Axis::Axis() : Actor(EngineString("Axis"), nullptr, kActorFullScreen, 1000, 1000, nullptr, 0, -1)
{
    // Lets code that holds a plain Actor pointer destroy this object as an Axis.
    destroyAsOwnClass = [](Actor* a) { delete static_cast<Axis*>(a); };
    TheAxis = this;
    if (TheEngine)
        TheEngine->rootActor = this;
    GxRect screen = ScreenRect();
    if (rectNode) {
        // Inclusive corners again: a screen from 0 to 639 puts the node at 320.
        rectNode->MoveAndResize(int32_t((int64_t(screen.x1) - screen.x0 + 1) / 2),
                                int32_t((int64_t(screen.y1) - screen.y0 + 1) / 2), 1000, 1000);
        rectNode->SetZDepth(0);
        rectNode->fullScreen = 1;
        rectNode->ComputeTransform();
    }
    SetTransparency(0);
    screenWidth = static_cast<int32_t>(screen.Width());
    screenHeight = static_cast<int32_t>(screen.Height());
    if (TheEngine) {
        gameWidth = TheEngine->screenWidth;
        gameHeight = TheEngine->screenHeight;
    }
    eventsCanvas = new ActivationEventsCanvas;
}

Axis::~Axis()
{
    // Cleared only while it still names this object, so a newer root actor keeps its place.
    if (TheAxis == this)
        TheAxis = nullptr;
    delete eventsCanvas;
    eventsCanvas = nullptr;
}

void Axis::ApplyGridSettings(const ViewGridSettings& grid)
{
    snapToGrid = grid.snap;
    gridOn = grid.gridOn;
    gridSpacingX = grid.spacingX;
    gridSpacingY = grid.spacingY;
    const uint32_t colours[2] = {grid.colour1, grid.colour2};
    // Splits each colour into bytes, lowest first: 0x11223344 is stored as 44, 33, 22, 11. The two
    // colours fill entries 2 and 3; the entries before them are left alone.
    for (int c = 0; c < 2; c++)
        for (int byte = 0; byte < 4; byte++)
            gridColours[2 + c][byte] = static_cast<uint8_t>(colours[c] >> (8 * byte));
}

void Axis::SetScreenSize(int32_t w, int32_t h)
{
    screenWidth = w;
    screenHeight = h;
    // The events canvas has a node of its own, which must follow the same screen size.
    RectNode* nodes[2] = {rectNode, eventsCanvas ? eventsCanvas->rectNode.Get() : nullptr};
    for (RectNode* node : nodes) {
        if (!node)
            continue;
        node->screenWidth = w;
        node->screenHeight = h;
        node->ComputeTransform();
    }
}

void Axis::SetZoom(double z)
{
    // Written so that NaN, which fails the comparison, also gives the minimum zoom.
    zoom = z >= kMinimumZoom ? z : kMinimumZoom;
    RectNode* node = rectNode;
    if (!node)
        return;
    // A reference, not a copy: the same t gives the old centre before SetScale and the new one
    // after ComputeTransform, so the order of these lines matters.
    const GxTransform& t = node->compositeTransform;
    const int64_t cx0 = CentreInLocal(screenWidth, t.x, t.xScale);
    const int64_t cy0 = CentreInLocal(screenHeight, t.y, t.yScale);
    const GxFixed scale = SaturatedInt(zoom * 2048 + 0.5);
    node->SetScale(scale, scale);
    node->ComputeTransform();
    const int64_t cx1 = CentreInLocal(screenWidth, t.x, t.xScale);
    const int64_t cy1 = CentreInLocal(screenHeight, t.y, t.yScale);
    // Moves the node so that the local point at the screen centre stays there. With a 640 wide
    // screen and position 0, going from zoom 1 to 2 changes the centre from 320 to 160, so x
    // becomes (160 - 320) * 2 + 0 = -320, and local point 320 is again shown at 640 - 320 = 320.
    const double x = double((cx1 >> 11) - (cx0 >> 11)) * zoom + (node->localTransform.x >> 11);
    const double y = double((cy1 >> 11) - (cy0 >> 11)) * zoom + (node->localTransform.y >> 11);
    SetPos(x, y, 0);
}

void Axis::SnapToGrid(int32_t& x, int32_t& y) const
{
    if (!gridOn || !snapToGrid || !rectNode)
        return;
    const int64_t gx = static_cast<int64_t>(gridSpacingX * zoom);
    const int64_t gy = static_cast<int64_t>(gridSpacingY * zoom);
    // A cell narrower than one pixel would become 0 here and be divided by in snap.
    if (gx < 1 || gy < 1)
        return;
    auto snap = [](int32_t& v, int64_t g, int32_t origin) {
        // Finds a grid line near v, with the grid shifted by the node's position, then picks that
        // line or the next one. With g 10 and origin 3, v 27 has base 23 and stays below 28, so it
        // snaps to 23; v 29 snaps to 33.
        const int64_t base = (v / g) * g + origin % g;
        v = static_cast<int32_t>(v < base + g * 0.5 ? base : base + g);
    };
    snap(x, gx, rectNode->localTransform.x >> kGxFixedShift);
    snap(y, gy, rectNode->localTransform.y >> kGxFixedShift);
}
