// MoveTo: an actor moves to a point at a given speed, straight along its
// velocities, or along a route that the path worker computes around the
// shapes of an avoided actor. The point is taken relative to an actor, to
// the mouse or to the game's centre, mapped to the screen and then into the
// mover's parent.
//
// Routes: the main thread keeps each avoided name's finder up to date (its
// obstacles are rebuilt only when the avoided actors moved, as their
// obstacle signature tells) and queues a request naming the finder; the
// worker searches under the finder's lock, and the route comes back as a
// pending operation that FollowFoundPath takes on the main thread.
//
// Game coordinates, in which finders hold obstacles and requests their
// points, are screen pixels relative to the root view's node.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "actions/ActionSet.h"
#include "actions/PathFinder.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "sprite/GxNode.h"

namespace {

double Pixels(GxFixed f)
{
    return f * (1.0 / 2048);
}

// The composite position of the root view's node, in pixels.
void RootPosition(double& ax, double& ay)
{
    ax = ay = 0;
    Actor* root = TheEngine ? TheEngine->rootActor : nullptr;
    GxImage* node = root && root->IsValid() ? root->ImageNode() : nullptr;
    if (node) {
        ax = Pixels(node->compositeTransform.x);
        ay = Pixels(node->compositeTransform.y);
    }
}

// A point of a node's own coordinates (whole pixels) on the screen, in
// whole pixels. Node positions stay within the 21.11 range, so points
// beyond it are taken at its edge and the products fit in 64 bits.
int32_t ToScreen(int32_t v, GxFixed position, GxFixed scale)
{
    constexpr int64_t kLimit = int64_t(1) << 20;
    int64_t at = v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v);
    int64_t screen = ((((at << kGxFixedShift) * scale) >> kGxFixedShift) + position) >> kGxFixedShift;
    return screen > INT32_MAX ? INT32_MAX : (screen < INT32_MIN ? INT32_MIN : static_cast<int32_t>(screen));
}

// A screen pixel in the coordinates of a node (pixels, as doubles); false
// when the node's scale is 0 and maps no screen point.
bool FromScreen(int32_t v, GxFixed position, GxFixed scale, double& out)
{
    if (scale == 0)
        return false;
    int64_t shifted = (int64_t(v) * 2048 - position) << kGxFixedShift;
    out = static_cast<double>(shifted / scale) * (1.0 / 2048);
    return true;
}

// The actor a reference name of MoveTo's target names; none when it names
// none.
Actor* ReferenceActor(Actor* mover, const EngineString& name)
{
    GameEngine* engine = TheEngine;
    if (name.EqualsChars("Event Actor"))
        return CurrentEventActor;
    if (name.EqualsChars("Collide Actor"))
        return CurrentCollideActor;
    if (name.EqualsChars("Parent Actor"))
        return mover->parent;
    if (name.EqualsChars("Creator Actor"))
        return mover->GetCreator();
    if (name.IsEmpty() || name.EqualsChars("Game Center"))
        return engine ? engine->rootActor : nullptr;
    return engine ? AsActor(engine->FindActor(name, true, false, false)) : nullptr;
}

// The actor an avoid name's keyword names, none for any other name.
Actor* AvoidedKeywordActor(Actor* mover, const EngineString& name)
{
    if (name.EqualsChars("Event Actor"))
        return CurrentEventActor;
    if (name.EqualsChars("Collide Actor"))
        return CurrentCollideActor;
    if (name.EqualsChars("Parent Actor"))
        return TheEngine && mover->parent == TheEngine->rootActor ? nullptr : mover->parent;
    if (name.EqualsChars("Creator Actor"))
        return mover->GetCreator();
    return nullptr;
}

// The obstacles of one avoided actor in game coordinates: one per tile of
// its tile matrix, else its own node's position with its width and height.
void AddObstacles(Actor* o, double ax, double ay, std::vector<ObstacleShape>& out)
{
    if (o->tileMatrix) {
        std::vector<TileShape> tiles;
        ActorScene().TileShapes(o->tileMatrix, tiles);
        for (const TileShape& t : tiles) {
            ObstacleShape s;
            s.x = Pixels(t.x) - ax;
            s.y = Pixels(t.y) - ay;
            s.width = double(t.right) - t.left + 1;
            s.height = double(t.bottom) - t.top + 1;
            out.push_back(s);
        }
        return;
    }
    GxImage* node = o->ImageNode();
    if (!node)
        return;
    ObstacleShape s;
    s.x = Pixels(node->compositeTransform.x) - ax;
    s.y = Pixels(node->compositeTransform.y) - ay;
    s.width = o->Width();
    s.height = o->Height();
    out.push_back(s);
}

} // namespace

void Actor::MoveTo(double x, double y, double velocity, const EngineString& reference, const EngineString& avoid)
{
    GameEngine* engine = TheEngine;
    if (!engine || (HasFlag(kActorNetworkControlled) && !IsLocallyOwned()))
        return;

    // The target on the screen.
    int32_t tx = 0, ty = 0;
    if (reference.EqualsChars("Mouse Position")) {
        tx = SaturatedInt(engine->mouseX + x);
        ty = SaturatedInt(engine->mouseY + y);
    } else {
        Actor* r = ReferenceActor(this, reference);
        GxImage* node = r && r->IsValid() ? r->ImageNode() : nullptr;
        if (!node)
            return;
        const GxTransform& at = node->compositeTransform;
        tx = ToScreen(SaturatedInt(x), at.x, at.xScale);
        ty = ToScreen(SaturatedInt(y), at.y, at.yScale);
    }

    GxImage* parentNode = parent ? parent->ImageNode() : nullptr;
    if (!parentNode)
        return;
    // Speeds count by their size; none (0, or a NaN from a script) moves at
    // 1, and an infinite one becomes the largest finite speed, so that every
    // product and quotient of it stays a number.
    double v = std::fabs(velocity);
    if (v == 0 || std::isnan(v))
        v = 1.0;
    else if (std::isinf(v))
        v = std::numeric_limits<double>::max();

    // The target in the parent's coordinates.
    const GxTransform& p = parentNode->compositeTransform;
    double lx = 0, ly = 0;
    if (!FromScreen(tx, p.x, p.xScale, lx) || !FromScreen(ty, p.y, p.yScale, ly))
        return;

    if (!avoid.IsEmpty() && !avoid.EqualsChars("(none)")) {
        // With nothing to walk around the move goes straight.
        if (RequestPath(avoid, tx, ty, v) != 0)
            return;
    }

    SetPath(EngineString(), BOTH_AXIS);
    const double a = DirectionDegrees(vars->x, vars->y, lx, ly);
    if (a == 0) {
        vars->xvelocity = v;
        vars->yvelocity = 0;
    } else if (a == 90) {
        vars->xvelocity = 0;
        vars->yvelocity = -v;
    } else if (a == 180) {
        vars->xvelocity = -v;
        vars->yvelocity = 0;
    } else if (a == 270) {
        vars->xvelocity = 0;
        vars->yvelocity = v;
    } else {
        const double r = a * M_PI / 180;
        vars->xvelocity = std::cos(r) * v;
        vars->yvelocity = -(std::sin(r) * v);
    }
    moveTargetX = lx;
    moveTargetY = ly;
    flags |= kActorMoveToRunning;
}

void Actor::CheckMoveToArrival()
{
    if (!HasFlag(kActorMoveToRunning) || xPath)
        return;
    const double vx = vars->xvelocity, vy = vars->yvelocity;
    const double x = vars->x, y = vars->y;
    if ((vx > 0 && x >= moveTargetX) || (vy > 0 && y >= moveTargetY) || (vx < 0 && x <= moveTargetX) ||
        (vy < 0 && y <= moveTargetY))
        OnMoveFinish();
}

void Actor::FollowFoundPath(Path* path)
{
    // A route asked for before the actor's latest move or path change is
    // out of date: the later command stands.
    if (!routeAwaited) {
        if (path && TheEngine)
            TheEngine->Services().DeletePath(path);
        return;
    }
    // Past the game's memory limit a route is dropped as none.
    if (path && !AdmitGameGrowth("path", 0)) {
        if (TheEngine)
            TheEngine->Services().DeletePath(path);
        path = nullptr;
    }
    if (!path) {
        // Routes come back in the order they were asked for: one asked for
        // later may still come.
        SetPath(EngineString(), BOTH_AXIS);
        routeAwaited = 1;
        return;
    }
    if (moverPath && moverPath != path && TheEngine)
        TheEngine->Services().DeletePath(moverPath);
    moverPath = xPath = yPath = path;
    if (GxImage* node = ImageNode()) {
        originX = node->localTransform.x >> kGxFixedShift;
        originY = node->localTransform.y >> kGxFixedShift;
    }
    vars->pathxpos = vars->pathypos = 0;
    flags |= kActorMoveToRunning;
}

int32_t Actor::RequestPath(const EngineString& avoid, int32_t tx, int32_t ty, double speed)
{
    GameEngine* engine = TheEngine;
    GxImage* node = ImageNode();
    if (!engine || !node)
        return -1;
    // Past the game's memory limit no finder or route is made: the actor
    // stays where it is, as with no finder.
    if (!AdmitGameGrowth("path", 0))
        return -1;
    EngineString key;
    const int32_t obstacles = PreparePathFinder(avoid, key);
    if (obstacles <= 0)
        return obstacles;
    double ax = 0, ay = 0;
    RootPosition(ax, ay);
    engine->QueuePathRequest(this, key, Pixels(node->compositeTransform.x) - ax,
                             Pixels(node->compositeTransform.y) - ay, tx - ax, ty - ay, Width(), Height(), speed);
    routeAwaited = 1;
    return 1;
}

int32_t Actor::PreparePathFinder(const EngineString& avoid, EngineString& key)
{
    GameEngine* engine = TheEngine;
    if (!engine)
        return -1;

    // The avoided actors: the one a keyword names, else the alive actors of
    // the name, else the clone a dotted name names.
    std::vector<Actor*> avoided;
    Actor* named = AvoidedKeywordActor(this, avoid);
    if (named && !named->IsValid())
        named = nullptr;
    if (named) {
        avoided.push_back(named);
    } else if (ActorList* list = ActorsByName.FindStr(avoid.GetChars())) {
        for (Actor* a : *list)
            if (a->IsAlive())
                avoided.push_back(a);
    } else if (std::strchr(avoid.GetChars(), '.')) {
        Actor* a = AsActor(engine->FindActor(avoid, true, false, false));
        if (a && a->IsAlive())
            avoided.push_back(a);
    }

    double ax = 0, ay = 0;
    RootPosition(ax, ay);
    double signature = 0;
    for (Actor* a : avoided)
        if (GxImage* node = a->ImageNode())
            signature += (Pixels(node->compositeTransform.x) - ax) + (Pixels(node->compositeTransform.y) - ay);

    // A keyword stands for another actor at each call: its finder is the
    // actor's own, so that movers avoiding different actors never share one.
    key = EngineString(PathFinder::KeyFor(avoid.GetChars(), named ? named->cloneName.GetChars() : nullptr));
    PathFinder* finder = PathFinder::Acquire(key.GetChars());
    if (!finder)
        return -1;
    if (finder->ObstaclesMoved(signature)) {
        std::vector<ObstacleShape> shapes;
        for (Actor* a : avoided)
            AddObstacles(a, ax, ay, shapes);
        finder->ReplaceObstacles(signature, shapes.data(), static_cast<int32_t>(shapes.size()));
    }
    const int32_t count = finder->ReplacedCount();
    PathFinder::Release(finder);
    return count;
}
