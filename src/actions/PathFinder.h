// PathFinder: obstacle-avoiding routes for movers that avoid one actor name.
// Each finder owns the obstacle set of the name it is registered under, an
// R-tree of rectangles in game coordinates, and the state of its last search.
//
// Two threads share the finders. The main thread (MoveTo) finds or creates
// the finder of a name and, when the avoided actors moved, replaces its
// obstacles; the path worker finds or creates the finder of a request and
// searches under the finder's own lock. The search itself
// (PathFinderSearch.cpp) is a best-first walk along the borders of the
// obstacles grown by the mover's size, ordered by travelled length plus
// straight distance to the goal, followed by smoothing.
//
// Lifetime: every user holds a finder between Acquire and Release. The
// registry has its own lock, and DestroyAll (game restart, memory purge)
// unregisters every finder but deletes only those nobody holds; a held one
// is deleted by its last Release, so a search never loses its finder.
#pragma once
#include <cmath>
#include <cstdint>

#include "actions/FibonacciHeap.h"
#include "actions/Obstacle.h"
#include "actions/PathGeometry.h"
#include "actions/RTree.h"
#include "foundation/DynArray.h"
#include "foundation/EngineString.h"

struct SDL_mutex;

struct PathFinderPoint {
    float x = 0, y = 0;
    bool operator==(const PathFinderPoint& o) const { return x == o.x && y == o.y; }
};

// One point of the search.
struct PathNode {
    float x = 0, y = 0;
    int32_t index = 0;
    // The obstacle on whose grown border the node lies; NULL for the start,
    // the goal and a nearest-point node.
    Obstacle* obstacle = nullptr;
    // Corner 0 to 3 or side 4 to 7 of that obstacle; only the low byte counts.
    int32_t code = 0;
    double g = 0;        // route length from the start
    double h = 100000.0; // straight distance to the goal
    int32_t parent = -1;
    int32_t flags = 8; // PathFinder::kExpand* bits still asked for
};

// The nodes still to expand, by g + h, as heap-owned copies.
class OpenList {
public:
    OpenList();
    ~OpenList();
    OpenList(const OpenList&) = delete;
    OpenList& operator=(const OpenList&) = delete;

    void Push(const PathNode& node);
    // Frees the minimum's copy.
    void Pop();
    const PathNode* Minimum() const { return static_cast<const PathNode*>(heap_->Minimum()); }
    bool Empty() const { return heap_->Empty(); }
    // Frees every queued copy and starts a new heap.
    void Reset();

    static int ComparePathNodes(const void* a, const void* b);

private:
    FibonacciHeap* heap_;
};

// What MoveTo reads of an avoided actor or of one tile of its tile matrix:
// centre in game coordinates and full size, in pixels.
struct ObstacleShape {
    double x = 0, y = 0;
    double width = 0, height = 0;
};

// One search request, in game coordinates.
struct PathQuery {
    double startX = 0, startY = 0;
    double goalX = 0, goalY = 0;
    double moverWidth = 0, moverHeight = 0;
};

class PathFinder {
public:
    // Expansion flags of a node.
    static constexpr int32_t kFollowForward = 1;
    static constexpr int32_t kFollowBackward = 2;
    static constexpr int32_t kFarSide = 4;
    static constexpr int32_t kExpandDirect = 8;

    static constexpr int32_t kStepLimit = 2500;

    // Registers the finder under name (when given) and creates its lock;
    // when the lock cannot be created the SDL error is "Out of memory" and
    // HasLock() is false. Acquire is the way to make a finder.
    explicit PathFinder(const char* name);
    virtual ~PathFinder();
    PathFinder(const PathFinder&) = delete;
    PathFinder& operator=(const PathFinder&) = delete;

    // The finder registered under name, created when there is none, held for
    // the caller until Release. NULL when no lock could be created for a new
    // finder: a finder is never used unlocked.
    static PathFinder* Acquire(const char* name);
    static void Release(PathFinder* finder);
    // Unregisters every finder and deletes those that nobody holds; answers
    // whether it deleted any. Main thread only.
    static bool DestroyAll();
    // The registry key of an avoided-actor name. "Event Actor", "Collide
    // Actor", "Parent Actor" and "Creator Actor" stand for another actor at
    // each call; under one finder, one mover's rebuild would replace the
    // obstacles that another mover's queued search must avoid. Such a name
    // is keyed by the clone name of the actor it resolved to (the keyword
    // itself when it resolved to none); any other name keys itself.
    static const char* KeyFor(const char* avoidName, const char* resolvedCloneName);
    // Registered finders (tests and diagnostics).
    static int32_t RegisteredCount();
    static bool IsRegistered(const char* name);

    void Lock();
    void Unlock();
    bool HasLock() const { return lock_ != nullptr; }
    const EngineString& Name() const { return name_; }

    // True when signature differs from the one of the last rebuild, or no
    // rebuild has happened yet (a signature of 0 is a real signature).
    bool ObstaclesMoved(double signature) const { return !obstaclesBuilt_ || signature != obstacleSignature_; }
    // Under the lock: remembers the signature and replaces the whole
    // obstacle set with the given shapes, as AddObstacle takes them.
    void ReplaceObstacles(double signature, const ObstacleShape* shapes, int32_t count);
    // How many obstacles the last ReplaceObstacles kept. Merging joins
    // obstacles but never empties a set, so a finder holds none exactly when
    // this is 0; the thread that replaces obstacles may read it unlocked.
    int32_t ReplacedCount() const { return replacedCount_; }

    // Adds a copy of the record (excluded 0, no corner nodes); 0 when a value
    // is not finite or an edge lies beyond the reach. A negative width or
    // height names the same two edges the other way round and is taken as
    // its magnitude, so that every rectangle in the tree is a true one,
    // which the tree finds again.
    int AddObstacle(const Obstacle& obstacle);
    int32_t CountObstacles() const { return tree_.Count(); }
    const RTree& Obstacles() const { return tree_; }

    // The worker's step: under the lock, nothing when the set is empty (0);
    // else FindPath and BuildResult with the request's geometry, the smoothed
    // route from start to end in *route (1).
    int SearchRoute(const PathQuery& query, DynArray<PathFinderPoint>* route);

    // Joins contained obstacles and aligned touching ones (before a search
    // when the set changed).
    void MergeObstacles();
    // Searches from start to goal for a mover of the finder's mover size;
    // *out gets the final node's chain, final node first. Always 1.
    int FindPath(float startX, float startY, float goalX, float goalY, DynArray<PathFinderPoint>* out);
    // The route of the last FindPath with corners cut where the straight
    // line is free, start first.
    void BuildResult(DynArray<PathFinderPoint>* out);

    // A negative size counts as its magnitude, as an obstacle's does.
    void SetMoverSize(float width, float height) {
        moverWidth_ = std::fabs(width);
        moverHeight_ = std::fabs(height);
    }
    const PathNode& CurrentNode() const { return current_; }
    int32_t NodeCount() const { return nodeCount_; }

    // Test seam: the next n lock creations fail as if out of memory.
    static void FailNextLockCreation(int32_t n);

private:
    struct Contact {
        Vec2 point;
        Obstacle* obstacle = nullptr;
        int32_t code = 0;
    };

    struct HitProbe;

    bool MergeCandidates(DynArray<Obstacle*>& list);
    RTreeRect CandidateRect(const PathSegment& s) const;
    void GatherCandidates(const PathSegment& s, const Obstacle* skip);
    static int ProbeObstacle(void* data, void* context);
    int HitObstacle(const Obstacle& o, const PathSegment& s, Vec2* point, int32_t* code) const;
    // Whether the segment from a (moved 0.001 towards b) to b meets a grown
    // obstacle, with the contact nearest to a in *contact; a NULL contact
    // asks only whether there is one.
    bool FirstHitOnSegment(const Vec2& a, const Vec2& b, Contact* contact);
    int ExpandDirect();
    void Follow(bool forward);
    void NearestPointFallback();
    void AddNode(PathNode& node);
    void ResetCornerNodes();

    OpenList openList_;
    int32_t nodeCount_ = 0;
    PathNode current_;
    DynArray<PathNode> nodes_;
    RTree tree_;
    float startX_ = 0, startY_ = 0, goalX_ = 0, goalY_ = 0;
    float moverWidth_ = 0, moverHeight_ = 0;
    SDL_mutex* lock_ = nullptr;
    uint8_t obstaclesChanged_ = 0;
    EngineString name_;
    double obstacleSignature_ = 0;
    // Set by the first rebuild; until then every signature counts as moved.
    uint8_t obstaclesBuilt_ = 0;
    int32_t replacedCount_ = 0;

    // Registry bookkeeping, under the registry lock.
    int32_t users_ = 0;
    bool registered_ = false;

    // Candidate obstacles of the segment being tested.
    DynArray<Obstacle*> candidates_;
};
