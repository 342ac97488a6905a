// PathFinder: construction, the registry and its lifetime rules, the lock,
// the obstacle set, its hand-over from the main thread and its preparation
// before a search.
#include "actions/PathFinder.h"

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "actions/ObstacleMerge.h"
#include "foundation/PathFinderMap.h"
#include "foundation/PurgeableCache.h"

namespace {

// Finders by name, as plain pointers. An entry stays after its last user has gone, so a later
// Acquire of the name gets the same finder with its obstacles.
PathFinderMap g_pathFinderMap;
// Guards the map and every finder's user count and registration. Recursive:
// the destructor takes it again when DestroyAll or Release deletes a finder.
std::recursive_mutex g_registryLock;
// How many of the next finders are to come up without a mutex; each constructor that finds it
// above 0 takes one off.
std::atomic<int32_t> g_failLockCreations{0};

bool PurgeFinders() { return PathFinder::DestroyAll(); }

} // namespace

// OpenList

OpenList::OpenList() : heap_(new FibonacciHeap(ComparePathNodes)) {}

OpenList::~OpenList() {
    // The heap holds bare pointers to the copies Push made, so they are freed through the callback
    // before the heap itself goes.
    heap_->Clear([](void* node) { delete static_cast<PathNode*>(node); });
    delete heap_;
}

// Orders nodes by g + h, the smallest sum first out: g 3 with h 4 and g 5 with h 2 both sum to 7
// and compare equal.
int OpenList::ComparePathNodes(const void* a, const void* b) {
    const PathNode* x = static_cast<const PathNode*>(a);
    const PathNode* y = static_cast<const PathNode*>(b);
    double fx = x->g + x->h;
    double fy = y->g + y->h;
    if (fx < fy) return -1;
    if (fx == fy) return 0;
    return 1;
}

void OpenList::Push(const PathNode& node) { heap_->Insert(new PathNode(node)); }

// Frees the copy made by Push, so a pointer to the smallest node must not be used after this.
void OpenList::Pop() { delete static_cast<PathNode*>(heap_->ExtractMin()); }

void OpenList::Reset() {
    heap_->Clear([](void* node) { delete static_cast<PathNode*>(node); });
    delete heap_;
    heap_ = new FibonacciHeap(ComparePathNodes);
}

// PathFinder

PathFinder::PathFinder(const char* name) {
    nodes_.growOnIndex = 1;
    nodes_.Reallocate(256);
    if (name != nullptr) {
        name_.AssignChars(name);
        std::lock_guard<std::recursive_mutex> registry(g_registryLock);
        // Registered before the mutex is tried: when that fails, Acquire deletes the finder and
        // the destructor takes the entry out again.
        g_pathFinderMap.AddStr(name, this);
        registered_ = true;
    }
    int32_t fail = g_failLockCreations.load();
    // A failed exchange reloads fail, so two threads cannot use up the same count. With the
    // counter at 2, it becomes 1 while fail keeps 2, and the mutex is left out below.
    while (fail > 0 && !g_failLockCreations.compare_exchange_weak(fail, fail - 1)) {
    }
    lock_ = fail > 0 ? nullptr : SDL_CreateMutex();
    if (lock_ == nullptr) SDL_SetError("Out of memory");
}

PathFinder::~PathFinder() {
    if (lock_ != nullptr) {
        // Waits out any holder; a mutex is never destroyed while locked.
        SDL_mutexP(lock_);
        SDL_mutexV(lock_);
        SDL_DestroyMutex(lock_);
        lock_ = nullptr;
    }
    if (registered_) {
        std::lock_guard<std::recursive_mutex> registry(g_registryLock);
        // Only this finder's own entry: a newer finder may hold the name.
        PathFinder** entry = g_pathFinderMap.FindStr(name_.GetChars());
        if (entry != nullptr && *entry == this) g_pathFinderMap.RemoveStr(name_.GetChars());
        registered_ = false;
    }
    tree_.RemoveAll();
    openList_.Reset();
}

void PathFinder::FailNextLockCreation(int32_t n) { g_failLockCreations.store(n); }

PathFinder* PathFinder::Acquire(const char* name) {
    if (name == nullptr) return nullptr;
    static std::once_flag hookOnce;
    std::call_once(hookOnce, [] { SetPathFinderPurgeHook(PurgeFinders); });

    // The registry lock is recursive, so it would not keep out a purge run on this same thread,
    // and DestroyAll deletes finders whose user count is still 0.
    PurgeShield shield;
    std::lock_guard<std::recursive_mutex> registry(g_registryLock);
    PathFinder** entry = g_pathFinderMap.FindStr(name);
    PathFinder* finder = entry != nullptr ? *entry : nullptr;
    if (finder == nullptr) {
        finder = new PathFinder(name);
        if (!finder->HasLock()) {
            delete finder;
            return nullptr;
        }
    }
    finder->users_++;
    return finder;
}

// Gives back one Acquire. A finder still registered is kept at 0 users for the next Acquire; one
// that DestroyAll took off the map is deleted here by its last user.
void PathFinder::Release(PathFinder* finder) {
    if (finder == nullptr) return;
    PurgeShield shield;
    std::lock_guard<std::recursive_mutex> registry(g_registryLock);
    finder->users_--;
    if (finder->users_ == 0 && !finder->registered_) delete finder;
}

bool PathFinder::DestroyAll() {
    PurgeShield shield;
    std::lock_guard<std::recursive_mutex> registry(g_registryLock);
    DynArray<PathFinder*> finders;
    // The pointers are copied out and the map emptied first; with registered_ cleared, the
    // destructors then leave the map alone.
    for (auto& node : g_pathFinderMap) finders.PushBack(node.value);
    g_pathFinderMap.Clear();
    bool deleted = false;
    for (PathFinder* finder : finders) {
        finder->registered_ = false;
        if (finder->users_ > 0) continue; // its last Release deletes it
        delete finder;
        deleted = true;
    }
    return deleted;
}

// A keyword can mean another actor at each call, so the clone's name replaces it as the key:
// "Event Actor" with "enemy.3" gives "enemy.3", while "enemy" stays "enemy". The result is one of
// the two pointers passed in, not a copy.
const char* PathFinder::KeyFor(const char* avoidName, const char* resolvedCloneName) {
    static const char* const kKeywords[] = {"Event Actor", "Collide Actor", "Parent Actor", "Creator Actor"};
    if (avoidName == nullptr || resolvedCloneName == nullptr) return avoidName;
    for (const char* keyword : kKeywords) {
        if (std::strcmp(avoidName, keyword) == 0) return resolvedCloneName;
    }
    return avoidName;
}

int32_t PathFinder::RegisteredCount() {
    std::lock_guard<std::recursive_mutex> registry(g_registryLock);
    return g_pathFinderMap.count;
}

bool PathFinder::IsRegistered(const char* name) {
    std::lock_guard<std::recursive_mutex> registry(g_registryLock);
    return g_pathFinderMap.FindStr(name) != nullptr;
}

void PathFinder::Lock() {
    if (lock_ != nullptr) SDL_mutexP(lock_);
}

void PathFinder::Unlock() {
    if (lock_ != nullptr) SDL_mutexV(lock_);
}

namespace {

// The record as a finder keeps it, in *kept; false when it is left out.
bool KeptObstacle(const Obstacle& given, Obstacle* kept) {
    if (!given.WithinReach()) return false;
    *kept = given;
    // A negative size would turn the tree rectangle inside out: width -10 at centre 50 gives edges
    // 55 and 45, while width 10 gives 45 and 55.
    kept->width = std::fabs(kept->width);
    kept->height = std::fabs(kept->height);
    kept->excluded = 0;
    for (int32_t& c : kept->cornerNodes) c = -1;
    return true;
}

} // namespace

int PathFinder::AddObstacle(const Obstacle& obstacle) {
    Obstacle kept;
    if (!KeptObstacle(obstacle, &kept)) return 0;
    // A waiting staged set is taken first; taken later, it would replace obstacles_ and lose the
    // obstacle added here.
    TakeStagedSet();
    // The tree holds addresses of elements of obstacles_, which push_back may move.
    DropTree();
    obstacles_.push_back(kept);
    merged_ = false;
    return 1;
}

// Leaves obstacles_ and the tree untouched: the new set waits in staged_ until AddObstacle or
// PrepareObstacles takes it. A second call before that replaces the first set.
void PathFinder::ReplaceObstacles(double signature, const ObstacleShape* shapes, int32_t count) {
    obstacleSignature_ = signature;
    obstaclesBuilt_ = 1;
    std::vector<Obstacle> set;
    set.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int32_t i = 0; i < count; i++) {
        Obstacle o;
        o.centreX = static_cast<float>(shapes[i].x);
        o.centreY = static_cast<float>(shapes[i].y);
        o.width = static_cast<float>(shapes[i].width);
        o.height = static_cast<float>(shapes[i].height);
        Obstacle kept;
        if (KeptObstacle(o, &kept)) set.push_back(kept);
    }
    // Counts what was kept, before any merging: of 5 shapes with one out of reach, 4.
    replacedCount_ = static_cast<int32_t>(set.size());
    {
        std::lock_guard<std::mutex> stage(stageLock_);
        staged_.swap(set);
        hasStaged_ = true;
    }
    // A set handed over earlier and never taken goes here, outside the lock.
}

std::vector<Obstacle> PathFinder::ObstacleSet() const {
    std::lock_guard<std::mutex> stage(stageLock_);
    // A staged set is the newer one and is as handed over; obstacles_ may already be merged and so
    // hold fewer.
    return hasStaged_ ? staged_ : obstacles_;
}

int32_t PathFinder::CountObstacles() const {
    std::lock_guard<std::mutex> stage(stageLock_);
    return static_cast<int32_t>(hasStaged_ ? staged_.size() : obstacles_.size());
}

void PathFinder::TakeStagedSet() {
    std::vector<Obstacle> taken;
    {
        std::lock_guard<std::mutex> stage(stageLock_);
        if (!hasStaged_) return;
        taken.swap(staged_);
        hasStaged_ = false;
    }
    // The old elements die with taken on return, so the tree that points at them goes first.
    DropTree();
    obstacles_.swap(taken);
    // Even an emptied set counts as changed: the search state refers to the
    // obstacles that are gone.
    merged_ = false;
}

void PathFinder::DropTree() {
    if (!treeBuilt_) return;
    tree_.RemoveAll();
    tree_.ResetRoot();
    treeBuilt_ = false;
}

// Brings the set to the state a search needs: newest set taken, merged, then indexed. False means
// the stop came first; a later call picks up from what merged_ and treeBuilt_ record.
bool PathFinder::PrepareObstacles() {
    TakeStagedSet();
    if (!merged_) {
        DropTree();
        // A stopped merge leaves the set as it was and merged_ false, so the next call merges from
        // the start.
        if (!MergeObstacleSet(obstacles_, stop_)) return false;
        merged_ = true;
    }
    if (!treeBuilt_) {
        // Set before the first insert, since DropTree does nothing while it is false and a
        // half-filled tree would stay behind after a stop.
        treeBuilt_ = true;
        for (Obstacle& o : obstacles_) {
            if (Stopping()) {
                DropTree();
                return false;
            }
            // The tree is given the element's own address, so obstacles_ must not grow, shrink or
            // be swapped until DropTree has run.
            tree_.InsertRect(o.TreeRect(), &o);
        }
    }
    return true;
}
