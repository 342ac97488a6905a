// PathFinder: obstacle-avoiding routes for movers that avoid one actor name.
// Each finder owns the obstacle set of the name it is registered under, an
// R-tree of rectangles in game coordinates over it, and the state of its
// last search.
//
// Two threads share the finders. The main thread (MoveTo) finds or creates
// the finder of a name and, when the avoided actors moved, hands it a new
// obstacle set; the path worker finds or creates the finder of a request and
// searches under the finder's own lock. The main thread never waits for a
// search: a new set waits in the finder's stage, under a lock of its own
// held only to hand a set over, and the next search takes it, merges it
// (ObstacleMerge.h) and builds its tree. A search that is running goes on
// with the set it took, as if the new set had come after it. The search
// itself (PathFinderSearch.cpp) is a best-first walk along the borders of
// the obstacles grown by the mover's size, ordered by travelled length plus
// straight distance to the goal, followed by smoothing. It looks at the
// request's stop flag at every step of its work, merging and building
// included, and gives up at once when it is raised.
//
// Costs, for n obstacles: handing a set over O(n); merging O(n log^2 n) at
// worst (ObstacleMerge.h); the tree O(n log n). A search is at most
// kStepLimit steps, each an R-tree query and a pass over the obstacles it
// finds, and a smoothing of at most kStepLimit^2 / 2 line tests, each an
// R-tree query that ends at the first obstacle in the way (the latest
// obstacles found in the way asked first): O(n) each, so linear in n with
// a large factor where a game piles up obstacles that every line of the
// search meets (a mover inside 1,000 squares that all overlap: 0.9 s of
// processor time; 2,000: 3.3 s).
//
// Lifetime: every user holds a finder between Acquire and Release. The
// registry has its own lock, and DestroyAll (game restart, memory purge)
// unregisters every finder but deletes only those nobody holds; a held one
// is deleted by its last Release, so a search never loses its finder.
#pragma once
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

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
    // Raised from another thread when the result is no longer wanted (the
    // worker stops, its requests were cleared); NULL for none.
    const std::atomic<bool>* stop = nullptr;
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
    // Remembers the signature and hands over a new obstacle set, the given
    // shapes as AddObstacle takes them, for the next search to take: it
    // waits for no search. The thread that replaces obstacles is the one
    // that reads ObstaclesMoved and ReplacedCount.
    void ReplaceObstacles(double signature, const ObstacleShape* shapes, int32_t count);
    // How many obstacles the last ReplaceObstacles kept. Merging joins
    // obstacles but never empties a set, so a finder holds none exactly when
    // this is 0.
    int32_t ReplacedCount() const { return replacedCount_; }

    // Under the lock: adds a copy of the record (excluded 0, no corner
    // nodes) to the set, after any set handed over and not yet taken; 0 when
    // a value is not finite or an edge lies beyond the reach. A negative
    // width or height names the same two edges the other way round and is
    // taken as its magnitude, so that every rectangle in the tree is a true
    // one.
    int AddObstacle(const Obstacle& obstacle);
    // The newest set, as handed over until a search or MergeObstacles takes
    // it and merges it, and its size; under the lock, or with no search
    // running.
    std::vector<Obstacle> ObstacleSet() const;
    int32_t CountObstacles() const;
    // The tree of the set, as the last search or MergeObstacles left it.
    const RTree& Obstacles() const { return tree_; }

    // The worker's step: under the lock, nothing when the set is empty or
    // the query's stop is raised (0); else FindPath and BuildResult with the
    // request's geometry, the smoothed route from start to end in *route
    // (1).
    int SearchRoute(const PathQuery& query, DynArray<PathFinderPoint>* route);

    // Under the lock: takes a set handed over, merges the set when it has
    // changed since its last merge (ObstacleMerge.h) and builds its tree.
    void MergeObstacles() { PrepareObstacles(); }
    // Searches from start to goal for a mover of the finder's mover size,
    // after MergeObstacles; *out gets the final node's chain, final node
    // first. Always 1; a raised stop leaves the chain at the start.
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
    struct Gathering;
    struct RecentBlockers;

    // MergeObstacles; false when the stop came first (the set stays to be
    // merged, or its tree to be built, by the next search).
    bool PrepareObstacles();
    // Takes the set handed over, if any, in the place of the current one.
    void TakeStagedSet();
    // Frees the tree's nodes (the set owns the obstacles).
    void DropTree();
    bool Stopping() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
    RTreeRect CandidateRect(const PathSegment& s) const;
    void GatherCandidates(const PathSegment& s, const Obstacle* skip);
    static int CollectCandidate(void* data, void* context);
    static int ProbeObstacle(void* data, void* context);
    int HitObstacle(const Obstacle& o, const PathSegment& s, Vec2* point, int32_t* code) const;
    // Whether the segment from a (moved 0.001 towards b) to b meets a grown
    // obstacle; the recent blockers are asked first, and the one found in
    // the way joins them.
    bool LineBlocked(const Vec2& a, const Vec2& b, RecentBlockers* recent);
    int ExpandDirect();
    void Follow(bool forward);
    void NearestPointFallback();
    void AddNode(PathNode& node);
    void ResetCornerNodes();

    OpenList openList_;
    int32_t nodeCount_ = 0;
    PathNode current_;
    DynArray<PathNode> nodes_;
    // The set and the tree over it, under the finder's lock. The tree's
    // entries point into the set, which therefore never grows while the
    // tree is built.
    std::vector<Obstacle> obstacles_;
    RTree tree_;
    bool merged_ = true;
    bool treeBuilt_ = true;
    // The stop of the running search (PathQuery::stop).
    const std::atomic<bool>* stop_ = nullptr;
    float startX_ = 0, startY_ = 0, goalX_ = 0, goalY_ = 0;
    float moverWidth_ = 0, moverHeight_ = 0;
    SDL_mutex* lock_ = nullptr;
    EngineString name_;

    // The set handed over and not yet taken, under stageLock_.
    mutable std::mutex stageLock_;
    std::vector<Obstacle> staged_;
    bool hasStaged_ = false;

    // The thread that replaces obstacles: the last signature, set by the
    // first rebuild (until then every signature counts as moved), and what
    // the last rebuild kept.
    double obstacleSignature_ = 0;
    uint8_t obstaclesBuilt_ = 0;
    int32_t replacedCount_ = 0;

    // Registry bookkeeping, under the registry lock.
    int32_t users_ = 0;
    bool registered_ = false;

    // Candidate obstacles of the segment being tested.
    DynArray<Obstacle*> candidates_;
};
