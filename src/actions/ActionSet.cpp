// Action sets: reading the set records of the game file, filing the records
// in their stores, the three registries, inheritance, sharing and release,
// and the two maintenance passes (animations an old actor lacks, scripts
// bound again when a game starts).
#include "actions/ActionSet.h"

#include <SDL/SDL.h>

#include <vector>

#include "actions/ActionPorts.h"
#include "actions/ActionRecord.h"
#include "actors/Actor.h"
#include "actors/AnimationList.h"
#include "foundation/ByteStream.h"
#include "foundation/StoredString.h"
#include "game/GameEngine.h"

ActionDispatchMap AllActionSets;
ActionDispatchMap KeyDownActionSets;
ActionDispatchMap KeyUpActionSets;

namespace {

const char kAnyAnimation[] = "Any Animation";
const char kAnyPath[] = "Any Path";
const char kAnyActor[] = "Any Actor";

// How many loaded records (script and conditional script actions) name each
// script; a script goes with the last set that names it, never while another
// set still runs it.
HashMap<EngineString, int32_t>& ScriptUses()
{
    static HashMap<EngineString, int32_t>* uses = new HashMap<EngineString, int32_t>;
    return *uses;
}

bool IsScriptAction(const ActionRecord* r)
{
    return r->ActionType() == kActionScript || r->ActionType() == kActionConditionalScript;
}

EngineString ScriptName(const ActionRecord* r)
{
    return r->Text(ActionRecord::kArguments, ActionRecord::kLink - ActionRecord::kArguments);
}

bool GameRunning()
{
    return TheEngine && TheEngine->running;
}

void Append(NamedActionMap& map, const EngineString& key, ActionRecord* r)
{
    if (ActionRecordList* list = map.FindOrAdd(key))
        list->PushBack(r);
}

// Removes the registry's entry of a name only while it names this set: a set
// replaced under its name never takes its successor with it.
void Unregister(ActionDispatchMap& map, ActionSet* set)
{
    ActionSet** entry = map.Find(set->name);
    if (entry && *entry == set)
        map.Remove(set->name);
}

// Whether base, or a set it inherits from, is set: linking set to base would
// close a cycle. A chain already as long as a walk may go counts as one.
bool WouldCloseCycle(const ActionSet* set, const ActionSet* base)
{
    int32_t n = 0;
    for (const ActionSet* s = base; s; s = s->heldInherited) {
        if (s == set || ++n >= ActionSet::kMaxInheritance - 1)
            return true;
    }
    return false;
}

ActionSet* LoadByNameAt(const EngineString& name, int32_t depth);
bool ReadSetBody(ActionSet* set, ByteReader& in, uint32_t version);

// Links a loaded set to the set it names, loading that one when needed.
void LinkInherited(ActionSet* set, int32_t depth)
{
    if (set->inheritedName.IsEmpty())
        return;
    ActionSet* base = nullptr;
    if (ActionSet** found = AllActionSets.Find(set->inheritedName))
        base = *found;
    else if (depth < ActionSet::kMaxInheritance)
        base = LoadByNameAt(set->inheritedName, depth + 1);
    if (!base)
        return;
    if (WouldCloseCycle(set, base)) {
        // Loaded without its inherited set, so no walk can come back here.
        set->inheritedName.Clear();
        return;
    }
    set->heldInherited = base;
    base->refCount++;
    ActionSet::RegisterInheritedKeyHandlers(set);
}

ActionSet* LoadByNameAt(const EngineString& name, int32_t depth)
{
    // A set once filed is never replaced: actors and inheriting sets may
    // hold it.
    if (ActionSet** held = AllActionSets.Find(name))
        return *held;
    GameEngine* engine = TheEngine;
    if (!engine || !engine->gameStream)
        return nullptr;
    uint32_t* offset = engine->actionSetIndex.Find(name);
    if (!offset || *offset == 0)
        return nullptr;
    SDL_RWops* stream = engine->gameStream;
    int here = SDL_RWtell(stream);
    if (here < 0 || *offset > INT32_MAX || SDL_RWseek(stream, static_cast<int>(*offset), RW_SEEK_SET) < 0)
        return nullptr;
    auto* set = new ActionSet;
    bool ok;
    {
        ByteReader in(stream);
        ok = ActionSet::Load(set, in, engine->gameVersion, &name);
    }
    SDL_RWseek(stream, here, RW_SEEK_SET);
    if (!ok) {
        const char* error = SDL_GetError();
        if (!error || !*error)
            SDL_SetError("The game file is damaged: the action set of \"%s\" ends early or holds wrong counts",
                         name.GetChars());
        Unregister(AllActionSets, set);
        Unregister(KeyDownActionSets, set);
        Unregister(KeyUpActionSets, set);
        delete set;
        return nullptr;
    }
    LinkInherited(set, depth);
    return set;
}

} // namespace

// Nothing walks a set's timer books in order: they give back what they
// grew as the timers go.
ActionSet::ActionSet()
{
    timerEntries.shrinkFloor = decltype(timerEntries)::kInitialBuckets;
    timerIds.shrinkFloor = decltype(timerIds)::kInitialBuckets;
}

ActionSet::~ActionSet()
{
    for (ActionRecord* r = first; r; r = r->next) {
        if (!IsScriptAction(r))
            continue;
        EngineString scriptName = ScriptName(r);
        int32_t* uses = ScriptUses().Find(scriptName);
        if (!uses || --*uses > 0)
            continue;
        ScriptUses().Remove(scriptName);
        if (GameRunning() || !TheEngine)
            continue;
        EngineString key;
        Script* script = ActionScripts().FindScript(scriptName, &key);
        if (!script || ScriptUses().Find(key))
            continue;
        // A name that the "ex" form of the key answers for still runs it.
        if (key.Length() > 2 && key.FindChars("ex") == 0 && ScriptUses().Find(key.Substring(2, key.Length() - 2)))
            continue;
        TheEngine->scripts.Remove(key);
        ActionScripts().DeleteScript(script);
    }
    for (ActionRecord* r = first; r;) {
        ActionRecord* next = r->next;
        delete r;
        r = next;
    }
    first = last = nullptr;
    if (ActionSet* base = heldInherited) {
        heldInherited = nullptr;
        Release(base);
    }
}

bool ActionSet::Load(ActionSet* set, ByteReader& in, uint32_t version, const EngineString* key)
{
    if (!set || !set->name.Read(in, false))
        return false;
    // Filed under the key it was asked by, whatever name its record holds (an
    // alias, an index whose offsets lie or overlap): every later lookup by
    // that key finds it, and peers that name the set by that key find the
    // same records.
    if (key)
        set->name = *key;
    ActionSet* replaced = nullptr;
    if (ActionSet** present = AllActionSets.Find(set->name); present && *present != set)
        replaced = *present;
    AllActionSets.Add(set->name, set);
    bool ok = ReadSetBody(set, in, version);
    // The holders of a replaced set keep it and release it in time; one that
    // nothing holds would be lost.
    if (replaced && replaced->refCount <= 0) {
        Unregister(KeyDownActionSets, replaced);
        Unregister(KeyUpActionSets, replaced);
        delete replaced;
    }
    return ok;
}

namespace {

bool ReadSetBody(ActionSet* set, ByteReader& in, uint32_t version)
{
    uint16_t count = 0, storedSize = 0;
    uint8_t suspend = 0;
    if (version > 40 && !set->inheritedName.Read(in, false))
        return false;
    if (!in.ReadU16(count) || !in.ReadU16(storedSize) || (version > 27 && !in.ReadU8(suspend)))
        return false;
    set->recordCount = count;
    set->suspendOutOfVision = suspend != 0;
    // Every record takes its packed length or its stored bytes, at least one.
    uint64_t least = version >= 17 ? 2 : (storedSize > 0 ? storedSize : 1);
    if (uint64_t(count) * least > in.BytesLeft())
        return false;
    for (uint16_t i = 0; i < count; i++) {
        ActionRecord scratch;
        if (!ActionRecord::Read(scratch, in, version, storedSize))
            return false;
        auto* r = new ActionRecord(scratch);
        r->next = nullptr;
        r->script = nullptr;
        r->index = set->records.count;
        if (set->last)
            set->last->next = r;
        else
            set->first = r;
        set->last = r;
        set->records.PushBack(r);
        ActionSet::AddRecord(set, r);
    }
    for (ActionRecord* r = set->first; r; r = r->next) {
        if (!IsScriptAction(r))
            continue;
        EngineString scriptName = ScriptName(r);
        if (int32_t* uses = ScriptUses().FindOrAdd(scriptName))
            ++*uses;
        if (scriptName.IsEmpty())
            continue;
        ActionScriptPort& scripts = ActionScripts();
        if (!scripts.FindScript(scriptName))
            scripts.LoadScriptFromGame(scriptName);
        if (r->ActionType() == kActionScript)
            r->script = scripts.FindScript(scriptName);
    }
    uint8_t end = 0;
    return in.ReadU8(end);
}

} // namespace

bool ActionSet::LoadAll(ByteReader& in, uint32_t version)
{
    uint16_t count = 0;
    if (!in.ReadU16(count) || count > in.BytesLeft() / 6)
        return false;
    for (uint16_t i = 0; i < count; i++) {
        auto* set = new ActionSet;
        if (!Load(set, in, version)) {
            Unregister(AllActionSets, set);
            Unregister(KeyDownActionSets, set);
            Unregister(KeyUpActionSets, set);
            delete set;
            return false;
        }
    }
    uint8_t end = 0;
    return in.ReadU8(end);
}

ActionSet* ActionSet::LoadByName(const EngineString& name)
{
    return LoadByNameAt(name, 0);
}

ActionSet* ActionSet::FindOrLoad(const EngineString& name)
{
    if (ActionSet** found = AllActionSets.Find(name))
        return *found;
    return LoadByName(name);
}

void ActionSet::AddRecord(ActionSet* set, ActionRecord* r)
{
    switch (r->EventKind()) {
    case kEventDraw:
        set->drawHandlers.PushBack(r);
        break;
    case kEventMouseEnter:
        set->mouseEnterHandlers.PushBack(r);
        break;
    case kEventMouseLeave:
        set->mouseLeaveHandlers.PushBack(r);
        break;
    case kEventCreate:
        set->createHandlers.PushBack(r);
        break;
    case kEventDestroyActor:
        set->destroyHandlers.PushBack(r);
        break;
    case kEventOutOfVision:
        set->outOfVisionHandlers.PushBack(r);
        break;
    case kEventMoveFinish:
        set->moveFinishHandlers.PushBack(r);
        break;
    case kEventAnimationFinish:
        Append(set->animationFinishHandlers, r->Text(ActionRecord::kEventData, 32), r);
        break;
    case kEventPathFinish:
        if (r->TextLength(ActionRecord::kEventData, 32) == 0)
            r->SetText(ActionRecord::kEventData, 32, kAnyPath);
        Append(set->pathFinishHandlers, r->Text(ActionRecord::kEventData, 32), r);
        break;
    case kEventCollision:
    case kEventCollisionFinish: {
        EngineString other = r->Text(ActionRecord::kEventData, 30);
        Append(r->EventKind() == kEventCollision ? set->collisionHandlers : set->collisionFinishHandlers, other, r);
        if (uint8_t* n = set->collisionTargets.Find(other))
            ++*n;
        else
            set->collisionTargets.Add(other, 1);
        set->anyActor = set->collisionHandlers.FindStr(kAnyActor) || set->collisionFinishHandlers.FindStr(kAnyActor);
        break;
    }
    case kEventTimer:
        Append(set->timerHandlers, r->Text(ActionRecord::kEventData, 32), r);
        break;
    case kEventKeyDown:
    case kEventKeyUp: {
        bool down = r->EventKind() == kEventKeyDown;
        if (ActionRecordList* list = (down ? set->keyDownHandlers : set->keyUpHandlers).FindOrAdd(r->I32(40)))
            list->PushBack(r);
        (down ? KeyDownActionSets : KeyUpActionSets).Add(set->name, set);
        break;
    }
    case kEventMouseButtonDown:
    case kEventMouseButtonUp: {
        ButtonActionMap& map = r->EventKind() == kEventMouseButtonDown ? set->buttonDownHandlers : set->buttonUpHandlers;
        if (ActionRecordList* list = map.FindOrAdd(r->U8(48)))
            list->PushBack(r);
        break;
    }
    case kEventActivation:
        Append(set->activationHandlers, r->Text(ActionRecord::kEventData, 32), r);
        break;
    default:
        // Kinds 5, 13 and unknown kinds stay in the record list only.
        break;
    }
}

void ActionSet::RegisterInheritedKeyHandlers(ActionSet* set)
{
    if (!set)
        return;
    if (set->keyDownHandlers.count == 0 && HasKeyDownHandlers(set, true))
        KeyDownActionSets.Add(set->name, set);
    if (set->keyUpHandlers.count == 0 && HasKeyUpHandlers(set, true))
        KeyUpActionSets.Add(set->name, set);
}

ActionSet* ActionSet::Inherited(const ActionSet* set)
{
    return set ? set->heldInherited : nullptr;
}

ActionRecord* ActionSet::RecordAt(int32_t index) const
{
    return index >= 0 && index < records.count ? records.data[index] : nullptr;
}

void ActionSet::Retain(ActionSet* set)
{
    if (set)
        set->refCount++;
}

void ActionSet::Release(ActionSet* set)
{
    if (!set)
        return;
    if (set->refCount-- > 1)
        return;
    Unregister(AllActionSets, set);
    Unregister(KeyDownActionSets, set);
    Unregister(KeyUpActionSets, set);
    delete set;
}

void ActionSet::RemapMissingAnimations(ActionSet* set, Actor* actor)
{
    if (!set || !actor)
        return;
    // The keys first: the map changes below.
    std::vector<EngineString> missing;
    for (auto& node : set->animationFinishHandlers) {
        if (node.key.EqualsChars(kAnyAnimation))
            continue;
        if (!actor->animations || !actor->animations->Find(node.key))
            missing.push_back(node.key);
    }
    for (const EngineString& key : missing) {
        ActionRecordList* list = set->animationFinishHandlers.Find(key);
        if (!list)
            continue;
        std::vector<ActionRecord*> moved;
        for (auto* n = list->head; n; n = n->next)
            moved.push_back(n->value);
        set->animationFinishHandlers.Remove(key);
        for (ActionRecord* r : moved) {
            r->SetU32(ActionRecord::kEventKind, kEventAnimationFinish);
            r->SetText(ActionRecord::kEventData, 32, kAnyAnimation);
            Append(set->animationFinishHandlers, EngineString(kAnyAnimation), r);
        }
    }
}

void ActionSet::RelinkAllScripts()
{
    for (auto& node : AllActionSets)
        for (ActionRecord* r = node.value->first; r; r = r->next)
            if (r->ActionType() == kActionScript)
                r->script = ActionScripts().FindScript(ScriptName(r));
}

void ActionSet::DestroyAll()
{
    std::vector<ActionSet*> unheld;
    for (auto& node : AllActionSets)
        if (node.value->refCount <= 0)
            unheld.push_back(node.value);
    AllActionSets.Clear();
    KeyDownActionSets.Clear();
    KeyUpActionSets.Clear();
    // A set that nothing holds is held by no other set either, so deleting
    // these never deletes one of them twice; the sets they hold go with
    // their last holder, and the sets that actors still hold with the last
    // actor.
    for (ActionSet* set : unheld)
        delete set;
}

ActionSet* AttachActionSet(Actor* actor)
{
    if (!actor)
        return nullptr;
    if (actor->actionSet)
        return actor->actionSet;
    ActionSet* set = ActionSet::FindOrLoad(actor->name);
    if (!set)
        return nullptr;
    actor->actionSet = set;
    ActionSet::Retain(set);
    if (ActorList* others = ActorsByName.Find(actor->name))
        for (Actor* other : *others)
            if (other != actor && !other->actionSet) {
                other->actionSet = set;
                ActionSet::Retain(set);
            }
    return set;
}
