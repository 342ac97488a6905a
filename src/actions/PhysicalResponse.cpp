// The physical response of two colliding actors: the contact direction from
// their pixels (the gradient of their overlap under one-pixel shifts), the
// separation, and a perfectly elastic exchange of momentum along the contact
// direction, with the resulting speeds limited to the actors' sizes.
//
// Every loop here ends at a size limit; a step count bounds them as well,
// so that neither actors of enormous size nor positions that are not finite
// can keep a loop going.
#include <cmath>

#include "actions/Action.h"
#include "actions/ActionPorts.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxSprite.h"

namespace {

// Share of an actor's side that bounds every displacement and speed.
constexpr double kSizeShare = 0.7;
// Side ratio above which an actor counts as nearly square.
constexpr double kSquareRatio = 0.9;
constexpr double kSeparationStep = 0.5;
constexpr int32_t kMaxBackOffSteps = 4096;
constexpr int32_t kMaxSeparationSteps = 8192;

struct Vec {
    double x = 0, y = 0;
};

Vec Unit(Vec v)
{
    double length = std::sqrt(v.x * v.x + v.y * v.y);
    if (length > 0 && std::isfinite(length))
        return {v.x / length, v.y / length};
    return {0, 0};
}

bool IsZero(Vec v)
{
    return v.x == 0 && v.y == 0;
}

bool NearlySquare(double w, double h)
{
    double lo = std::fmin(w, h), hi = std::fmax(w, h);
    return hi > 0 && lo / hi > kSquareRatio;
}

GxNodeTree* Tree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

GxNode* TileNode(Actor* a)
{
    return a->tileMatrix ? ActionTiles().TileNode(a) : nullptr;
}

// One moving actor of the geometry: where it started and how far it may go.
struct Mover {
    Actor* actor;
    bool moves;
    Vec start;
    double w, h;
    bool square;

    Mover(Actor* a, bool m) : actor(a), moves(m)
    {
        start = {a->vars->x, a->vars->y};
        w = a->Width();
        h = a->Height();
        square = NearlySquare(w, h);
    }

    // Whether a place is within the limits of the box (and, for a nearly
    // square actor, of the circle); never for places that are not finite.
    bool Within(double x, double y, bool circle) const
    {
        double dx = x - start.x, dy = y - start.y;
        if (!(std::fabs(dx) <= kSizeShare * w) || !(std::fabs(dy) <= kSizeShare * h))
            return false;
        return !circle || !square || std::sqrt(dx * dx + dy * dy) <= kSizeShare * h;
    }
    void Place(double x, double y) const { actor->SetPos(x, y, 0); }
    void Restore() const
    {
        if (moves)
            actor->SetPos(start.x, start.y, 0);
    }
};

// The overlap gradient of the probe pair: the probe shifted one pixel to
// each side. Probing b against a's tiles measures the direction from b to
// a, so that gradient is turned round.
void Gradient(Actor* a, Actor* b, double& gx, double& gy)
{
    GxNode* probe = a->ImageNode();
    GxNode* other = b->ImageNode();
    bool tiled = false;
    double sign = 1;
    if (GxNode* tiles = TileNode(a)) {
        probe = b->ImageNode();
        other = tiles;
        tiled = true;
        sign = -1;
    } else if (GxNode* tilesB = TileNode(b)) {
        other = tilesB;
        tiled = true;
    }
    int32_t dx = 0, dy = 0;
    GxNode::MoveAndCollide(probe, other, dx, dy, tiled);
    gx = sign * dx;
    gy = sign * dy;
}

bool InContact(Actor* a, Actor* b)
{
    GxNode* na = a->ImageNode();
    GxNode* nb = b->ImageNode();
    if (na && nb && GxNode::Collide(na, nb) != 0)
        return true;
    GxNodeTree* tree = Tree();
    if (!tree)
        return false;
    GxNodeList hits;
    if (GxNode* tiles = TileNode(b))
        if (na && tree->CollideNode(na, tiles, hits) != 0)
            return true;
    hits.Clear();
    if (GxNode* tiles = TileNode(a))
        if (nb && tree->CollideNode(nb, tiles, hits) != 0)
            return true;
    return false;
}

int32_t SpriteFrame(Actor* a)
{
    return a->spriteNode ? a->spriteNode->Frame() : 0;
}

// The speed limits of a moving actor.
Vec Limit(Vec v, const Mover& m)
{
    double wLimit = kSizeShare * m.w, hLimit = kSizeShare * m.h;
    if (std::fabs(v.x) > wLimit) {
        double k = wLimit / std::fabs(v.x);
        v = {v.x * k, v.y * k};
    }
    if (std::fabs(v.y) > hLimit) {
        double k = hLimit / std::fabs(v.y);
        v = {v.x * k, v.y * k};
    }
    if (m.square && std::sqrt(v.x * v.x + v.y * v.y) > hLimit)
        v = {v.x * kSizeShare, v.y * kSizeShare};
    return v;
}

} // namespace

double ActorVelocityX(Actor* actor)
{
    double v = actor->vars->xvelocity;
    return v != 0 ? v : actor->vars->x - actor->anteriorX;
}

double ActorVelocityY(Actor* actor)
{
    double v = actor->vars->yvelocity;
    return v != 0 ? v : actor->vars->y - actor->anteriorY;
}

namespace Action {

double CollisionGeometry(Actor* a, Actor* b, int32_t moveType, bool angleOnly)
{
    if (!a || !b || !a->IsValid() || !b->IsValid())
        return 0;
    Mover ma(a, moveType == MOVE_EVENT_ACTOR_ONLY || moveType == MOVE_BOTH_ACTORS);
    Mover mb(b, moveType == MOVE_COLLIDE_ACTOR_ONLY || moveType == MOVE_BOTH_ACTORS);
    Vec va = Unit({ActorVelocityX(a), ActorVelocityY(a)});
    Vec vb = Unit({ActorVelocityX(b), ActorVelocityY(b)});

    double gx = 0, gy = 0;
    Gradient(a, b, gx, gy);
    // A symmetric overlap tells no direction: back off along the velocities.
    for (int32_t step = 0; gx == 0 && gy == 0 && step < kMaxBackOffSteps; step++) {
        bool moved = false;
        if (ma.moves && !IsZero(va)) {
            double x = a->vars->x - va.x, y = a->vars->y - va.y;
            if (!ma.Within(x, y, false))
                break;
            ma.Place(x, y);
            moved = true;
        }
        if (mb.moves && !IsZero(vb)) {
            double x = b->vars->x - vb.x, y = b->vars->y - vb.y;
            if (!mb.Within(x, y, false))
                break;
            mb.Place(x, y);
            moved = true;
        }
        if (!moved)
            break;
        Gradient(a, b, gx, gy);
    }
    double angle = gx == 0 && gy == 0 ? 0 : std::atan2(gy, gx);
    ma.Restore();
    mb.Restore();
    if (angleOnly)
        return angle;

    Vec s{kSeparationStep * std::cos(angle), kSeparationStep * std::sin(angle)};
    for (int32_t step = 0; step < kMaxSeparationSteps; step++) {
        if (!InContact(a, b))
            return angle;
        bool moved = false;
        if (ma.moves && !IsZero(s)) {
            double x = a->vars->x - s.x, y = a->vars->y - s.y;
            if (!ma.Within(x, y, true))
                return angle;
            ma.Place(x, y);
            moved = true;
        }
        if (mb.moves && !IsZero(s)) {
            double x = b->vars->x + s.x, y = b->vars->y + s.y;
            if (!mb.Within(x, y, true))
                return angle;
            mb.Place(x, y);
            moved = true;
        }
        if (!moved)
            return angle;
    }
    return angle;
}

int PhysicalResponse(int32_t moveType, int32_t massType, double massEventActor, double massCollideActor,
                     double eventVelocityMultiplier, double collideVelocityMultiplier)
{
    if (moveType < MOVE_EVENT_ACTOR_ONLY || moveType > MOVE_BOTH_ACTORS)
        return 0;
    if (massType != USE_CALCULATED_MASS && massType != USE_SPECIFIED_MASS)
        return 0;
    if (!(massEventActor > 0) || !(massCollideActor > 0))
        return 0;
    Actor* a = CurrentEventActor;
    Actor* b = CurrentCollideActor;
    if (!a || !b || !a->IsValid() || !b->IsValid() || a == b)
        return 0;
    bool aMoves = moveType != MOVE_COLLIDE_ACTOR_ONLY, bMoves = moveType != MOVE_EVENT_ACTOR_ONLY;
    Mover ma(a, aMoves), mb(b, bMoves);
    Vec va{ActorVelocityX(a), ActorVelocityY(a)};
    Vec vb{ActorVelocityX(b), ActorVelocityY(b)};
    double mA = massEventActor, mB = massCollideActor;
    if (massType == USE_CALCULATED_MASS) {
        mA *= a->Area();
        mB *= b->Area();
    }
    // Actors without area (or masses beyond the doubles) have no exchange
    // to compute; nothing is touched.
    double total = mA + mB;
    if (!(total > 0) || !std::isfinite(total))
        return 0;

    double angle = CollisionGeometry(a, b, moveType, false);

    Vec va0 = va;
    if (SpriteFrame(b) != b->snapshotFrame && aMoves) {
        a->vars->xvelocity = a->vars->yvelocity = 0;
        vb = {vb.x + ActorVelocityX(a), vb.y + ActorVelocityY(a)};
    }
    if (SpriteFrame(a) != a->snapshotFrame && bMoves) {
        b->vars->xvelocity = b->vars->yvelocity = 0;
        va = {va0.x + ActorVelocityX(b), va0.y + ActorVelocityY(b)};
    }

    Vec n{std::cos(angle), std::sin(angle)};
    double j = 2 * ((vb.x * n.x + vb.y * n.y) - (va.x * n.x + va.y * n.y)) / total;
    va = {va.x + j * mB * n.x, va.y + j * mB * n.y};
    vb = {vb.x - j * mA * n.x, vb.y - j * mA * n.y};

    if (aMoves)
        va = Limit(va, ma);
    if (bMoves)
        vb = Limit(vb, mb);
    va = {va.x * eventVelocityMultiplier, va.y * eventVelocityMultiplier};
    vb = {vb.x * collideVelocityMultiplier, vb.y * collideVelocityMultiplier};
    if (aMoves) {
        a->vars->xvelocity = va.x;
        a->vars->yvelocity = va.y;
    }
    if (bMoves) {
        b->vars->xvelocity = vb.x;
        b->vars->yvelocity = vb.y;
    }
    return 1;
}

} // namespace Action
