// PathFinder search: a best-first walk over points on the borders of the
// obstacles grown by the mover's size. From a node it tries the straight
// line to the goal; where an obstacle blocks it, a contact node is placed
// just outside the border and the border is followed from corner to corner
// both ways, each leg again stopping at the first obstacle in its way.
// Nodes leave the open list by travelled length plus straight distance to
// the goal. The route then keeps only the chain points it cannot see past.
//
// Corner and side codes of a grown obstacle (hx, hy its half sizes):
//   0 (cx - hx, cy + hy)   1 (cx + hx, cy + hy)
//   3 (cx - hx, cy - hy)   2 (cx + hx, cy - hy)
// side 4 runs from corner 0 to 1, 5 from 1 to 2, 6 from 2 to 3, 7 from 3 to 0.
// Forward means clockwise in this order, backward the other way.
//
// Every loop over nodes, candidates or route points looks at the stop
// first; once it is raised, every step ends at once and the route stays at
// the start, which SearchRoute then drops.
#include "actions/PathFinder.h"

#include <cmath>

namespace {

constexpr int32_t kForwardCorner[8] = {1, 2, 3, 0, 1, 2, 3, 0};
constexpr int32_t kBackwardCorner[8] = {3, 0, 1, 2, 0, 1, 2, 3};
// Nodes on a side sit this far outside it, straight out.
constexpr float kSideOffset[8][2] = {{0, 0},      {0, 0},     {0, 0},       {0, 0},
                                     {0, 0.01f}, {0.01f, 0}, {0, -0.01f}, {-0.01f, 0}};
constexpr double kFar = 100000.0;

Vec2 Corner(const Obstacle& o, float hx, float hy, int32_t code) {
    switch (code) {
    case 0: return Vec2{o.centreX - hx, o.centreY + hy};
    case 1: return Vec2{o.centreX + hx, o.centreY + hy};
    case 2: return Vec2{o.centreX + hx, o.centreY - hy};
    default: return Vec2{o.centreX - hx, o.centreY - hy};
    }
}

Vec2 Centre(const Obstacle& o) { return Vec2{o.centreX, o.centreY}; }

// The point moved 0.01 away from the obstacle's centre.
Vec2 AwayFromCentre(const Vec2& p, const Obstacle& o) { return p.PlusScaled(0.01, (p - Centre(o)).UnitCopy()); }

} // namespace

struct PathFinder::Gathering {
    PathFinder* finder;
};

int PathFinder::CollectCandidate(void* data, void* context) {
    PathFinder* finder = static_cast<Gathering*>(context)->finder;
    if (finder->Stopping()) return 0;
    finder->candidates_.PushBack(static_cast<Obstacle*>(data));
    return 1;
}

// A stop leaves the candidates found so far, which the caller's loop, also
// looking at the stop, passes over.
void PathFinder::GatherCandidates(const PathSegment& s, const Obstacle* skip) {
    candidates_.SetCount(0);
    int32_t found = 0;
    Gathering gathering{this};
    tree_.Search(CandidateRect(s), &found, CollectCandidate, &gathering);
    if (skip == nullptr) return;
    int32_t kept = 0;
    for (int32_t i = 0; i < candidates_.count; i++) {
        if (candidates_.data[i] != skip) candidates_.data[kept++] = candidates_.data[i];
    }
    candidates_.count = kept;
}

int PathFinder::HitObstacle(const Obstacle& o, const PathSegment& s, Vec2* point, int32_t* code) const {
    Obstacle grown = o;
    grown.width = o.width + moverWidth_;
    grown.height = o.height + moverHeight_;
    float hx = grown.width / 2;
    float hy = grown.height / 2;
    if (!Obstacle::Touches(grown, Obstacle::FromSegment(s))) return 0;

    const PathSegment sides[4] = {
        {Corner(o, hx, hy, 0), Vec2{2 * hx, 0}},
        {Corner(o, hx, hy, 1), Vec2{0, -2 * hy}},
        {Corner(o, hx, hy, 2), Vec2{-2 * hx, 0}},
        {Corner(o, hx, hy, 3), Vec2{0, 2 * hy}},
    };
    bool hit = false;
    double best = 0;
    for (int32_t side = 0; side < 4; side++) {
        Vec2 x;
        if (!SegmentIntersect(s, sides[side], &x)) continue;
        double dist = static_cast<float>(Distance(x, s.p));
        if (!hit || dist < best) {
            hit = true;
            best = dist;
            *point = x;
            *code = 4 + side;
        }
    }
    if (!hit) return 0;
    for (int32_t c = 0; c < 4; c++) {
        if (Distance(*point, Corner(o, hx, hy, c)) < 0.001) {
            *code = c;
            break;
        }
    }
    return 1;
}

// The rectangle of the obstacles that a segment may meet: its bounding box
// grown by the mover.
RTreeRect PathFinder::CandidateRect(const PathSegment& s) const {
    Obstacle box = Obstacle::FromSegment(s);
    box.width = std::fabs(s.d.x) + moverWidth_;
    box.height = std::fabs(s.d.y) + moverHeight_;
    return box.TreeRect();
}

struct PathFinder::HitProbe {
    const PathFinder* finder;
    PathSegment segment;
    Vec2 origin;
    bool hit;
    Obstacle* blocker;
};

// A stop ends the search as a hit: the route then keeps its corner.
int PathFinder::ProbeObstacle(void* data, void* context) {
    HitProbe* probe = static_cast<HitProbe*>(context);
    if (probe->finder->Stopping()) {
        probe->hit = true;
        return 0;
    }
    Vec2 x;
    int32_t code;
    Obstacle* o = static_cast<Obstacle*>(data);
    if (!probe->finder->HitObstacle(*o, probe->segment, &x, &code)) return 1;
    if (!(Distance(x, probe->origin) < kFar)) return 1;
    probe->hit = true;
    probe->blocker = o;
    return 0;
}

// The obstacles found in the way of the latest line tests, the latest
// first. Any obstacle in the way gives the same answer, and along a route
// the line tests come in runs that a few obstacles block, each of which
// would otherwise pass over every obstacle of its rectangle that is not in
// the way: these are asked first, and only where the tree would have given
// them (their rectangle meets the line's).
struct PathFinder::RecentBlockers {
    static constexpr int kCount = 16;
    Obstacle* obstacles[kCount] = {};

    void BringToFront(int k, Obstacle* o) {
        for (; k > 0; k--) obstacles[k] = obstacles[k - 1];
        obstacles[0] = o;
    }
};

bool PathFinder::LineBlocked(const Vec2& a, const Vec2& b, RecentBlockers* recent) {
    Vec2 u = (b - a).UnitCopy();
    Vec2 from = a.PlusScaled(0.001, u);
    PathSegment s{from, b - from};
    const RTreeRect box = CandidateRect(s);
    HitProbe probe{this, s, a, false, nullptr};
    for (int k = 0; k < RecentBlockers::kCount && recent->obstacles[k] != nullptr; k++) {
        Obstacle* o = recent->obstacles[k];
        if (RTreeOverlap(box, o->TreeRect()) && ProbeObstacle(o, &probe) == 0) {
            recent->BringToFront(k, o);
            return true;
        }
    }
    int32_t found = 0;
    tree_.Search(box, &found, ProbeObstacle, &probe);
    if (probe.blocker != nullptr) recent->BringToFront(RecentBlockers::kCount - 1, probe.blocker);
    return probe.hit;
}

void PathFinder::AddNode(PathNode& node) {
    node.index = nodeCount_;
    nodes_.At(nodeCount_) = node;
    nodeCount_++;
}

int PathFinder::ExpandDirect() {
    const PathNode n = current_;
    Vec2 from{n.x, n.y};
    Vec2 goal{goalX_, goalY_};
    PathSegment s{from, goal - from};
    GatherCandidates(s, n.obstacle);

    bool hit = false;
    Contact best;
    double bestDist = 0;
    for (int32_t i = 0; i < candidates_.count && !Stopping(); i++) {
        Vec2 x;
        int32_t code;
        if (!HitObstacle(*candidates_.data[i], s, &x, &code)) continue;
        double dist = Distance(x, from);
        if (!hit || dist < bestDist) {
            hit = true;
            bestDist = dist;
            best = Contact{x, candidates_.data[i], code};
        }
    }

    if (hit) {
        Vec2 at = AwayFromCentre(best.point, *best.obstacle);
        PathNode contact;
        contact.x = at.x;
        contact.y = at.y;
        contact.obstacle = best.obstacle;
        contact.code = best.code;
        contact.g = n.g + Distance(best.point, from);
        contact.h = Distance(at, goal);
        contact.parent = n.index;
        contact.flags = kFollowForward | kFollowBackward;
        AddNode(contact);
        openList_.Push(contact);
        return 0;
    }
    PathNode reached;
    reached.x = goal.x;
    reached.y = goal.y;
    reached.g = n.g + Distance(goal, from);
    reached.h = 0;
    reached.parent = n.index;
    reached.flags = kExpandDirect;
    AddNode(reached);
    openList_.Push(reached);
    current_ = reached;
    return 1;
}

void PathFinder::Follow(bool forward) {
    const PathNode n = current_;
    Obstacle* o = n.obstacle;
    int32_t code = n.code & 0xFF;
    if (o == nullptr || code > 7) return;
    float hx = (o->width + moverWidth_) / 2;
    float hy = (o->height + moverHeight_) / 2;
    int32_t next = forward ? kForwardCorner[code] : kBackwardCorner[code];
    Vec2 t1 = AwayFromCentre(Corner(*o, hx, hy, next), *o);
    Vec2 from{n.x, n.y};
    Vec2 goal{goalX_, goalY_};
    PathSegment s{from, t1 - from};
    GatherCandidates(s, o);

    bool hit = false;
    Contact best;
    double bestDist = kFar;
    for (int32_t i = 0; i < candidates_.count && !Stopping(); i++) {
        Vec2 x;
        int32_t m;
        if (!HitObstacle(*candidates_.data[i], s, &x, &m)) continue;
        double dist = Distance(x, from);
        if (dist < bestDist) {
            hit = true;
            bestDist = dist;
            best = Contact{x, candidates_.data[i], m};
        }
    }

    PathNode node;
    node.parent = n.index;
    if (hit) {
        Vec2 at = best.code >= 4 ? best.point + Vec2{kSideOffset[best.code][0], kSideOffset[best.code][1]}
                                 : AwayFromCentre(best.point, *best.obstacle);
        node.x = at.x;
        node.y = at.y;
        node.obstacle = best.obstacle;
        node.code = best.code;
        node.g = n.g + Distance(best.point, from);
        node.h = Distance(best.point, goal);
        node.flags = forward ? kFollowForward : kFollowBackward;
        AddNode(node);
        openList_.Push(node);
        return;
    }
    Vec2 at = AwayFromCentre(t1, *o);
    node.x = at.x;
    node.y = at.y;
    node.obstacle = o;
    node.code = next;
    node.g = n.g + Distance(t1, from);
    node.h = Distance(t1, goal);
    node.flags = kFarSide | (forward ? kFollowForward : kFollowBackward);
    // A corner already reached at least as cheaply is not added again.
    int32_t known = o->cornerNodes[next];
    if (known >= 0 && known < nodeCount_ && !(nodes_.At(known).g > node.g)) return;
    AddNode(node);
    openList_.Push(node);
    o->cornerNodes[next] = node.index;
}

void PathFinder::NearestPointFallback() {
    Vec2 goal{goalX_, goalY_};
    double best = kFar;
    for (int32_t i = 0; i < nodeCount_ && !Stopping(); i++) {
        const PathNode node = nodes_.At(i);
        if (node.parent < 0 || node.parent >= nodeCount_) continue;
        const PathNode parent = nodes_.At(node.parent);
        Vec2 p{parent.x, parent.y};
        Vec2 d = Vec2{node.x, node.y} - p;
        Vec2 n{d.y, -d.x};
        if (n.Dot(goal - p) > 0) n = n * -1.0f;
        n = n.UnitCopy() * static_cast<float>(kFar);
        Vec2 x;
        if (!SegmentIntersect(PathSegment{p, d}, PathSegment{goal, n}, &x)) {
            if (node.h < best) {
                current_ = node;
                best = node.h;
            }
            continue;
        }
        double dx = Distance(x, goal);
        if (dx < best) {
            PathNode nearest;
            nearest.x = x.x;
            nearest.y = x.y;
            nearest.index = node.index;
            nearest.obstacle = nullptr;
            nearest.flags = 0;
            nearest.g = parent.g + Distance(x, p);
            nearest.h = dx;
            nearest.parent = node.parent;
            current_ = nearest;
            best = dx;
        }
    }
}

void PathFinder::ResetCornerNodes() {
    for (Obstacle& o : obstacles_) {
        for (int32_t& c : o.cornerNodes) c = -1;
    }
}

int PathFinder::FindPath(float startX, float startY, float goalX, float goalY, DynArray<PathFinderPoint>* out) {
    const bool prepared = PrepareObstacles();
    out->SetCount(0);
    openList_.Reset();
    nodeCount_ = 0;
    startX_ = startX;
    startY_ = startY;
    goalX_ = goalX;
    goalY_ = goalY;

    Vec2 start{startX, startY};
    Vec2 goal{goalX, goalY};
    current_ = PathNode{};
    current_.x = startX;
    current_.y = startY;
    current_.g = 0;
    current_.h = Distance(start, goal);
    current_.parent = -1;
    current_.flags = kExpandDirect;
    AddNode(current_);
    if (prepared) ResetCornerNodes();

    // Non-finite geometry, or geometry beyond the reach, would make every
    // test fail and read as free space: the route stays at the start.
    bool reachable = start.WithinReach() && goal.WithinReach() && std::fabs(moverWidth_) <= kPathReach &&
                     std::fabs(moverHeight_) <= kPathReach;
    for (int32_t steps = 0; reachable && prepared;) {
        if (current_.x == goalX && current_.y == goalY) break;
        int reached = 0;
        if (current_.flags & kExpandDirect) reached = ExpandDirect();
        if (current_.flags & kFollowForward) Follow(true);
        if (current_.flags & kFollowBackward) Follow(false);
        if ((current_.flags & kFarSide) && current_.obstacle != nullptr) {
            float ox = current_.obstacle->centreX, oy = current_.obstacle->centreY;
            float x = current_.x, y = current_.y;
            if ((oy > y && y > goalY) || (oy < y && y < goalY) || (ox < x && x < goalX) || (ox > x && x > goalX))
                reached = ExpandDirect();
        }
        if (Stopping()) {
            current_ = nodes_.At(0);
            break;
        }
        if (reached) break;
        if (openList_.Empty()) {
            NearestPointFallback();
            break;
        }
        current_ = *openList_.Minimum();
        openList_.Pop();
        if (++steps >= kStepLimit) break;
    }

    // The chain from the final node back to the start; a corrupt parent
    // link cannot make it loop.
    PathNode node = current_;
    for (int32_t guard = 0; guard <= nodeCount_; guard++) {
        out->PushBack(PathFinderPoint{node.x, node.y});
        if (node.parent < 0 || node.parent >= nodeCount_) break;
        node = nodes_.At(node.parent);
    }
    return 1;
}

void PathFinder::BuildResult(DynArray<PathFinderPoint>* out) {
    DynArray<Vec2> chain;
    PathNode node = current_;
    for (int32_t guard = 0; guard <= nodeCount_; guard++) {
        chain.PushBack(Vec2{node.x, node.y});
        if (node.parent < 0 || node.parent >= nodeCount_) break;
        node = nodes_.At(node.parent);
    }
    // Start first.
    for (int32_t a = 0, b = chain.count - 1; a < b; a++, b--) {
        Vec2 t = chain.data[a];
        chain.data[a] = chain.data[b];
        chain.data[b] = t;
    }

    out->SetCount(0);
    auto append = [out](const Vec2& p) {
        PathFinderPoint point{p.x, p.y};
        if (out->count > 0 && out->data[out->count - 1] == point) return;
        out->PushBack(point);
    };
    const int32_t last = chain.count - 1;
    int32_t i = 0, k = 0;
    RecentBlockers blockers;
    while (i < last && !Stopping()) {
        append(chain.data[i]);
        if (k > i) i = k;
        for (int32_t j = last; i + 1 < j && !Stopping(); j--) {
            Vec2 u = (chain.data[j] - chain.data[i]).UnitCopy();
            if (!LineBlocked(chain.data[i].PlusScaled(0.001, u), chain.data[j].PlusScaled(-0.01, u), &blockers)) {
                // The farthest visible point is taken; the walk goes on from it.
                k = j;
                append(chain.data[j]);
                i = j - 1;
            }
        }
        i++;
    }
    if (last >= 0) append(chain.data[last]);
}

int PathFinder::SearchRoute(const PathQuery& query, DynArray<PathFinderPoint>* route) {
    Lock();
    stop_ = query.stop;
    TakeStagedSet();
    int result = 0;
    route->SetCount(0);
    if (!obstacles_.empty() && !Stopping()) {
        startX_ = static_cast<float>(query.startX);
        startY_ = static_cast<float>(query.startY);
        goalX_ = static_cast<float>(query.goalX);
        goalY_ = static_cast<float>(query.goalY);
        SetMoverSize(static_cast<float>(query.moverWidth), static_cast<float>(query.moverHeight));
        DynArray<PathFinderPoint> chain;
        FindPath(startX_, startY_, goalX_, goalY_, &chain);
        BuildResult(route);
        result = 1;
        if (Stopping()) {
            route->SetCount(0);
            result = 0;
        }
    }
    stop_ = nullptr;
    Unlock();
    return result;
}
