// PathFinder: construction, the registry and its lifetime rules, the lock,
// the obstacle set and the merging of obstacles before a search.
#include "actions/PathFinder.h"

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "foundation/PathFinderMap.h"
#include "foundation/PurgeableCache.h"

namespace {

PathFinderMap g_pathFinderMap;
// Guards the map and every finder's user count and registration. Recursive:
// the destructor takes it again when DestroyAll or Release deletes a finder.
std::recursive_mutex g_registryLock;
std::atomic<int32_t> g_failLockCreations{0};

void FreeObstacle(void* data) { delete static_cast<Obstacle*>(data); }

bool PurgeFinders() { return PathFinder::DestroyAll(); }

} // namespace

// OpenList

OpenList::OpenList() : heap_(new FibonacciHeap(ComparePathNodes)) {}

OpenList::~OpenList() {
    heap_->Clear([](void* node) { delete static_cast<PathNode*>(node); });
    delete heap_;
}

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
    tree_.SetReleaseCallback(FreeObstacle);
    if (name != nullptr) {
        name_.AssignChars(name);
        std::lock_guard<std::recursive_mutex> registry(g_registryLock);
        g_pathFinderMap.AddStr(name, this);
        registered_ = true;
    }
    int32_t fail = g_failLockCreations.load();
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

int PathFinder::AddObstacle(const Obstacle& obstacle) {
    if (!obstacle.WithinReach()) return 0;
    Obstacle* copy = new Obstacle(obstacle);
    copy->width = std::fabs(copy->width);
    copy->height = std::fabs(copy->height);
    copy->excluded = 0;
    for (int32_t& c : copy->cornerNodes) c = -1;
    tree_.InsertRect(copy->TreeRect(), copy);
    obstaclesChanged_ = 1;
    return 1;
}

void PathFinder::ReplaceObstacles(double signature, const ObstacleShape* shapes, int32_t count) {
    Lock();
    obstacleSignature_ = signature;
    obstaclesBuilt_ = 1;
    tree_.RemoveAll();
    tree_.ResetRoot();
    replacedCount_ = 0;
    for (int32_t i = 0; i < count; i++) {
        Obstacle o;
        o.centreX = static_cast<float>(shapes[i].x);
        o.centreY = static_cast<float>(shapes[i].y);
        o.width = static_cast<float>(shapes[i].width);
        o.height = static_cast<float>(shapes[i].height);
        replacedCount_ += AddObstacle(o);
    }
    // An emptied set counts as changed too: the search state refers to the
    // obstacles that are gone.
    obstaclesChanged_ = 1;
    Unlock();
}

namespace {

int CollectObstacle(void* data, void* context) {
    static_cast<DynArray<Obstacle*>*>(context)->PushBack(static_cast<Obstacle*>(data));
    return 1;
}

void RemoveAt(DynArray<Obstacle*>& list, int32_t j) {
    for (int32_t k = j + 1; k < list.count; k++) list.data[k - 1] = list.data[k];
    list.count--;
}

bool LineUp(const Obstacle& a, const Obstacle& b) {
    return (a.width == b.width && a.centreX == b.centreX) || (a.height == b.height && a.centreY == b.centreY);
}

// Clears the settled mark of every obstacle overlapping a changed one.
int UnsettleObstacle(void* data, void*) {
    static_cast<Obstacle*>(data)->mergeSettled = 0;
    return 1;
}

} // namespace

// A join takes b's entry out of the tree, or the pair is left as it is: a
// pair whose entry the tree cannot find under its rectangle is passed over
// with the tree unchanged. So every join leaves one entry fewer, and merging
// ends after fewer joins than there were entries.
bool PathFinder::MergeCandidates(DynArray<Obstacle*>& list) {
    bool joined = false;
    int32_t i = 0;
    while (i < list.count) {
        bool restart = false;
        for (int32_t j = 0; j < list.count; j++) {
            if (j == i) continue;
            Obstacle* a = list.data[i];
            Obstacle* b = list.data[j];
            RTreeRect changed;
            if (Obstacle::Contains(*a, *b)) {
                changed = b->TreeRect();
                if (tree_.RemoveRect(changed, b) != 0) continue;
            } else if (LineUp(*a, *b) && Obstacle::Touches(*a, *b)) {
                if (!tree_.Holds(b->TreeRect(), b)) continue;
                // a leaves the tree without being freed and comes back with
                // its new rectangle.
                RTree::ReleaseCallback release = tree_.GetReleaseCallback();
                tree_.SetReleaseCallback(nullptr);
                bool out = tree_.RemoveRect(a->TreeRect(), a) == 0;
                if (out) {
                    Obstacle::MergeWith(*a, *b);
                    changed = a->TreeRect();
                    tree_.InsertRect(changed, a);
                }
                tree_.SetReleaseCallback(release);
                if (!out) continue;
                tree_.RemoveRect(b->TreeRect(), b);
            } else {
                continue;
            }
            // The neighbours of what changed must be examined again; the
            // merged rectangle covers both old ones.
            int32_t found = 0;
            tree_.Search(changed, &found, UnsettleObstacle, nullptr);
            RemoveAt(list, j);
            joined = true;
            restart = true;
            break;
        }
        i = restart ? 0 : i + 1;
    }
    return joined;
}

// The walk starts again at the root after every join, as entries met
// earlier may now join the changed one. An entry whose neighbourhood has
// not changed since it was last examined would find the same candidates
// and again nothing to join, so it is passed over; that keeps the outcome
// and saves a search per entry per restart.
void PathFinder::MergeObstacles() {
    for (RTree::Iterator it(tree_); it.Valid(); it.Next()) static_cast<Obstacle*>(it.Entry().data)->mergeSettled = 0;
    DynArray<Obstacle*> list;
    RTree::Iterator it(tree_);
    while (it.Valid()) {
        Obstacle* e = static_cast<Obstacle*>(it.Entry().data);
        if (e->mergeSettled) {
            it.Next();
            continue;
        }
        bool joinedAny = false;
        for (;;) {
            list.SetCount(0);
            int32_t found = 0;
            tree_.Search(e->TreeRect(), &found, CollectObstacle, &list);
            if (list.count <= 1 || !MergeCandidates(list)) break;
            joinedAny = true;
            e = list.data[0];
        }
        e->mergeSettled = 1;
        if (joinedAny) {
            it.Start(tree_.Root());
        } else {
            it.Next();
        }
    }
    obstaclesChanged_ = 0;
}
