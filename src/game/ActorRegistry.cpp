// The engine's actor registry: every actor of a name, the lookups of alive
// actors and of templates (actors not alive yet) by name and clone name with
// the keyword names beside them, finding an actor by name (materialising a
// template or loading the actor on demand), the view, and paths by name.
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "foundation/Random.h"
#include "game/GameEngine.h"
#include "sprite/GxNode.h"

namespace {
int32_t& NameSlot(Actor* a) { return a->nameSlot; }
int32_t& ActivatedSlot(Actor* a) { return a->activatedSlot; }
} // namespace

ActorNameMap ActorsByName(NameSlot);
ActorNameMap ActivatedActors(ActivatedSlot);
uint32_t MeasuredFrameRate = 30;

namespace {

struct Keyword {
    const char* name;
    uintptr_t code;
};
// In the order the engine enters them.
const Keyword kKeywords[] = {
    {"Event Actor", kEventActorCode}, {"Collide Actor", kCollideActorCode}, {"Creator Actor", kCreatorActorCode},
    {"Parent Actor", kParentActorCode}, {"Axis", 0}, {"collide", kCollideActorCode}, {"creator", kCreatorActorCode},
    {"parent", kParentActorCode},
};

bool IsKeyword(const EngineString& name)
{
    for (const Keyword& k : kKeywords)
        if (name.EqualsChars(k.name))
            return true;
    return false;
}

// The lookups never give a keyword's name to an actor: an actor named
// "Axis" or "parent" stays reachable by its clone name only.
void SetName(ActorKeywordMap& map, const EngineString& key, Actor* actor)
{
    if (!IsKeyword(key))
        map.Add(key, reinterpret_cast<uintptr_t>(actor));
}

void RemoveName(ActorKeywordMap& map, const EngineString& key)
{
    if (!IsKeyword(key))
        map.Remove(key);
}

// Removes key when it names this actor.
void RemoveIfNames(ActorKeywordMap& map, const EngineString& key, Actor* actor)
{
    uintptr_t* v = map.Find(key);
    if (v && *v == reinterpret_cast<uintptr_t>(actor) && !IsKeyword(key))
        map.Remove(key);
}

// What the registry keeps per actor name beside the name's list: the
// instances by clone index (those of one index in the order they joined),
// and the instances that are alive and those that are not (as they were
// registered, or alive since they came alive), each kind in the order they
// joined the name's list (keyed by registeredOrder), so that the lookups by
// name and by clone index, the clone counter and the count of alive actors
// find what they answer without walking a name's thousands of clones, nor
// the places its departed clones left.
//
// Costs, for n instances of the name: joining, and coming alive as the
// newest alive instance (the usual orders), O(1) amortised in the kinds (an
// insertion at their end) and O(log n) by index; coming alive behind newer
// alive instances, and leaving, O(log n); the first instance of a kind,
// its count and the first instance of an index, O(1) or O(log n). The keys
// are read from the actors only as they join and leave: an instance that
// goes during a teardown (which punches its place only, and rebuilds the
// indexes at its end) leaves its entries unread.
struct NameIndex {
    using Kind = std::map<uint64_t, Actor*>;
    using IndexKey = std::pair<int32_t, uint64_t>; // clone index, order
    std::map<IndexKey, Actor*> byIndex;
    Kind alive, notAlive;

    Kind& Of(const Actor* a) { return a->registeredAlive ? alive : notAlive; }
    // Enters the actor in its kind, at the end when it is the newest there.
    void EnterKind(Actor* a)
    {
        Kind& kind = Of(a);
        if (kind.empty() || kind.rbegin()->first < a->registeredOrder)
            kind.emplace_hint(kind.end(), a->registeredOrder, a);
        else
            kind.emplace(a->registeredOrder, a);
    }
    void LeaveKind(const Actor* a) { Of(a).erase(a->registeredOrder); }
    void Enter(Actor* a)
    {
        byIndex.emplace(IndexKey(a->registeredIndex, a->registeredOrder), a);
        EnterKind(a);
    }
    void Leave(const Actor* a)
    {
        byIndex.erase(IndexKey(a->registeredIndex, a->registeredOrder));
        LeaveKind(a);
    }
};

// The registrations so far: each one later in the order than every one
// before it.
uint64_t registrations = 0;

HashMap<EngineString, NameIndex*>& NameIndexes()
{
    static HashMap<EngineString, NameIndex*>* map = new HashMap<EngineString, NameIndex*>;
    return *map;
}

NameIndex* IndexOf(const EngineString& name)
{
    NameIndex** n = NameIndexes().Find(name);
    return n ? *n : nullptr;
}

// The first instance that is (or is not) alive; the last one when none is.
Actor* FirstByAliveness(const ActorList& list, bool alive, const NameIndex* index)
{
    if (!index) {
        for (Actor* a : list)
            if (a->IsAlive() == alive)
                return a;
        return list.Last();
    }
    const NameIndex::Kind& kind = alive ? index->alive : index->notAlive;
    return kind.empty() ? list.Last() : kind.begin()->second;
}

bool HasDot(const EngineString& name)
{
    return name.FindChar('.') >= 0;
}

} // namespace

void GameEngine::InitActorRegistry()
{
    for (const Keyword& k : kKeywords) {
        liveNames.Add(EngineString(k.name), k.code);
        templateNames.Add(EngineString(k.name), k.code);
    }
}

uintptr_t GameEngine::FindActor(const EngineString& name, bool useLiveMap, bool allowDestroyed, bool load)
{
    if (name.IsEmpty())
        return 0;
    uintptr_t result = 0;
    bool liveFirst = useLiveMap || fromPackage || RegionLoading;
    if (liveFirst) {
        if (uintptr_t* v = liveNames.Find(name))
            result = *v;
    }
    if (result == 0) {
        uintptr_t* v = templateNames.Find(name);
        Actor* candidate = v ? AsActor(*v) : nullptr;
        if (v && !candidate) {
            result = *v;
        } else if (candidate && !liveFirst) {
            result = *v;
        } else if (candidate && !candidate->HasFlag(kActorCreateAtStartup)) {
            if (GxImage* node = candidate->ImageNode())
                node->SetVisible(0);
            result = *v;
        } else if (candidate) {
            ActorIndexEntry* entry = actorIndex.Find(name);
            if (entry && entry->offset != 0 && (!entry->destroyed || allowDestroyed))
                result = reinterpret_cast<uintptr_t>(Actor::Clone(candidate, 0));
        }
    }
    if (result == 0) {
        if ((!fromPackage && running) || !load)
            return 0;
        Actor* loaded = nullptr;
        if (!HasDot(name))
            loaded = LoadActorByName(name.PlusChars(".0"), allowDestroyed);
        if (!loaded)
            loaded = LoadActorByName(name, allowDestroyed);
        result = reinterpret_cast<uintptr_t>(loaded);
    }
    if (Actor* actor = AsActor(result))
        actor->JoinCurrentRegion();
    return result;
}

void GameEngine::MarkDestroyedInIndex(const EngineString& cloneName)
{
    ActorIndexEntry* entry = actorIndex.Find(cloneName);
    if (!entry)
        return;
    entry->destroyed = 1;
    // The index enters every clone name's record a second time under the
    // text before its first dot. A bare name that leads to another record
    // keeps loading that one.
    int32_t dot = cloneName.FindChar('.');
    if (dot < 0 || entry->offset == 0)
        return;
    ActorIndexEntry* bare = actorIndex.Find(dot == 0 ? EngineString() : cloneName.Substring(0, dot));
    if (bare && bare->offset == entry->offset)
        bare->destroyed = 1;
}

int32_t AliveActorsNamed(const char* name)
{
    ActorList* list = ActorsByName.FindStr(name);
    if (!list)
        return 0;
    NameIndex** index = NameIndexes().FindStr(name);
    return list->count - (index ? int32_t((*index)->notAlive.size()) : 0);
}

Actor* GameEngine::FindActorByCloneIndex(const EngineString& name, int32_t index)
{
    NameIndex* n = IndexOf(name);
    if (!n)
        return nullptr;
    auto it = n->byIndex.lower_bound(NameIndex::IndexKey(index, 0));
    return it == n->byIndex.end() || it->first.first != index ? nullptr : it->second;
}

bool GameEngine::HighestCloneIndex(const EngineString& name, bool alive, int32_t& out)
{
    NameIndex* n = IndexOf(name);
    if (!n)
        return false;
    for (auto it = n->byIndex.rbegin(); it != n->byIndex.rend(); ++it) {
        const Actor* a = it->second;
        if (alive ? a->IsAlive() : a->HasFlag(kActorPostInitialised)) {
            out = it->first.first;
            return true;
        }
    }
    return false;
}

Actor* GameEngine::FindViewActor()
{
    ActorList* list = ActorsByName.FindStr("view");
    if (!list)
        return nullptr;
    for (Actor* a : *list)
        if (a->HasFlag(kActorPostInitialised) && a->HasFlag(kActorViewFlag))
            return a;
    return nullptr;
}

void GameEngine::RegisterActor(Actor* actor)
{
    if (!actor)
        return;
    if (actor->registered)
        UnregisterActor(actor);
    ActorsByName.Join(actor->name, actor);
    actor->registered = 1;
    actor->registeredIndex = actor->cloneIndex;
    actor->registeredAlive = actor->IsAlive() ? 1 : 0;
    actor->registeredOrder = ++registrations;
    // A teardown's end enters every actor that remains in the lists.
    if (registryTeardown)
        return;
    NameIndex** slot = NameIndexes().FindOrAdd(actor->name);
    if (!*slot)
        *slot = new NameIndex;
    (*slot)->Enter(actor);
    if (!actor->registeredAlive) {
        SetName(templateNames, actor->cloneName, actor);
        SetName(templateNames, actor->name, actor);
    }
}

void GameEngine::RegisterActorNames(Actor* actor)
{
    if (!actor || !actor->IsAlive() || registryTeardown)
        return;
    NameIndex* index = IndexOf(actor->name);
    if (actor->registered && !actor->registeredAlive) {
        if (index)
            index->LeaveKind(actor);
        actor->registeredAlive = 1;
        if (index)
            index->EnterKind(actor);
    }
    uintptr_t value = reinterpret_cast<uintptr_t>(actor);
    SetName(liveNames, actor->cloneName, actor);
    SetName(liveNames, actor->name, actor);
    RemoveIfNames(templateNames, actor->cloneName, actor);
    uintptr_t* named = templateNames.Find(actor->name);
    if (named && *named == value && !IsKeyword(actor->name)) {
        templateNames.Remove(actor->name);
        if (ActorList* list = ActorsByName.Find(actor->name))
            if (Actor* other = FirstByAliveness(*list, false, index))
                SetName(templateNames, actor->name, other);
    }
}

void GameEngine::UnregisterActor(Actor* actor)
{
    if (!actor)
        return;
    if (hoverActor == actor)
        hoverActor = nullptr;
    if (dragActor == actor)
        dragActor = nullptr;
    idleActors.Remove(actor);
    if (registryTeardown) {
        if (actor->registered)
            ActorsByName.Punch(actor->name, actor);
        actor->registered = 0;
        return;
    }
    NameIndex* index = IndexOf(actor->name);
    if (actor->registered && index)
        index->Leave(actor);
    actor->registered = 0;
    ActorList* list = ActorsByName.Leave(actor->name, actor);
    if (!list && index) {
        NameIndexes().Remove(actor->name);
        delete index;
        index = nullptr;
    }
    RemoveIfNames(liveNames, actor->cloneName, actor);
    if (list)
        SetName(liveNames, actor->name, FirstByAliveness(*list, true, index));
    else
        RemoveName(liveNames, actor->name);
    RemoveIfNames(templateNames, actor->cloneName, actor);
    if (list)
        SetName(templateNames, actor->name, FirstByAliveness(*list, false, index));
    else
        RemoveName(templateNames, actor->name);
}

namespace {

// The names that had actors when a teardown began.
std::vector<EngineString>& TeardownNames()
{
    static auto* names = new std::vector<EngineString>;
    return *names;
}

} // namespace

void GameEngine::BeginRegistryTeardown()
{
    registryTeardown = 1;
    TeardownNames().clear();
    for (auto& node : ActorsByName)
        TeardownNames().push_back(node.key);
}

void GameEngine::EndRegistryTeardown(bool whole)
{
    registryTeardown = 0;
    std::vector<Actor*> kept;
    if (whole)
        for (auto& node : ActorsByName)
            for (Actor* a : node.value)
                if (a->IsValid())
                    kept.push_back(a);
    for (auto& node : NameIndexes())
        delete node.value;
    NameIndexes().Clear();
    liveNames.Clear();
    templateNames.Clear();
    InitActorRegistry();
    if (!whole) {
        // What the names held may be gone; the actors left keep their
        // places in the lists, for the process's end.
        TeardownNames().clear();
        return;
    }
    ActorsByName.Clear();
    for (Actor* a : kept) {
        a->registered = 0;
        a->nameSlot = -1;
        RegisterActor(a);
        RegisterActorNames(a);
    }
    // The names as the actors' one by one departures leave them: the first
    // alive and the first not alive of each name, and the clone counter of a
    // name that had actors at the highest index that remains (none when no
    // actor of the name does).
    for (auto& node : ActorsByName) {
        NameIndex* index = IndexOf(node.key);
        SetName(liveNames, node.key, FirstByAliveness(node.value, true, index));
        SetName(templateNames, node.key, FirstByAliveness(node.value, false, index));
    }
    for (const EngineString& name : TeardownNames()) {
        int32_t* counter = CloneCounters.Find(name);
        if (!counter)
            continue;
        int32_t highest = 0;
        if (HighestCloneIndex(name, running != 0, highest))
            *counter = highest;
        else
            CloneCounters.Remove(name);
    }
    TeardownNames().clear();
}

Path* GameEngine::FindPath(const EngineString& name)
{
    if (name.EqualsChars("random path")) {
        DynArray<EngineString> missing;
        for (auto& node : pathIndex)
            if (!paths.Find(node.key))
                missing.PushBack(node.key);
        for (const EngineString& n : missing)
            LoadPathByName(n);
        if (paths.count > 0) {
            // Every position from 0 to n - 1, and no other: a draw of
            // exactly 1.0 names the last path.
            int32_t n = paths.count;
            int32_t at = static_cast<int32_t>(static_cast<double>(random_unit()) * n);
            if (at >= n)
                at = n - 1;
            EngineString picked = GetPathName(at);
            if (Path** p = paths.Find(picked))
                return *p;
            return LoadPathByName(picked);
        }
    }
    if (Path** p = paths.Find(name))
        return *p;
    return LoadPathByName(name);
}

EngineString GameEngine::GetPathName(int32_t index)
{
    if (index < 0)
        return EngineString();
    for (auto& node : paths)
        if (index-- == 0)
            return node.key;
    return EngineString();
}

void CollectAllActors(std::vector<ActorRef>& out)
{
    out.clear();
    size_t count = 0;
    for (auto& node : ActorsByName)
        count += size_t(node.value.count);
    out.reserve(count);
    for (auto& node : ActorsByName) {
        // A reference reads its actor's generation: ask for it ahead.
        const ActorList& list = node.value;
        const int32_t places = list.Places();
        for (int32_t i = 0; i < places; ++i) {
            if (i + 16 < places)
                __builtin_prefetch(list.At(i + 16));
            if (Actor* a = list.At(i))
                out.emplace_back(a);
        }
    }
}

void CollectActorsOfName(const EngineString& name, std::vector<ActorRef>& out)
{
    out.clear();
    if (ActorList* list = ActorsByName.Find(name))
        for (Actor* a : *list)
            out.emplace_back(a);
}
