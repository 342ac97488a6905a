// The held keys and the last key presses, and the per-tick delivery of the
// held keys to the actors with key-down handlers.
#include "actions/KeyState.h"

#include <cstring>
#include <vector>

#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "game/GameEngine.h"

PressedKeyMap PressedKeys;
int32_t RecentKeys[kRecentKeyCount];

void NoteKeyPressed(int32_t key)
{
    PressedKeys.Add(key, 1);
    std::memmove(RecentKeys + 1, RecentKeys, sizeof RecentKeys - sizeof RecentKeys[0]);
    RecentKeys[0] = key;
}

void NoteKeyReleased(int32_t key)
{
    PressedKeys.Remove(key);
}

void ResetKeyState()
{
    PressedKeys.Clear();
    ResetRecentKeys();
}

void ResetRecentKeys()
{
    std::memset(RecentKeys, 0, sizeof RecentKeys);
}

void DeliverHeldKeysToActor(Actor* actor)
{
    if (!actor || !actor->IsValid() || !actor->IsAlive() || !actor->HasFlag(kActorActivated) ||
        !actor->actionSet || !(actor->eventMask & EVENTKEYDOWN))
        return;
    // The keys first: a handler may press or release keys.
    std::vector<int32_t> keys;
    for (auto& node : PressedKeys)
        keys.push_back(node.key);
    ActorRef ref(actor);
    int32_t held = 0;
    for (int32_t key : keys) {
        Actor* a = ref.Get();
        if (!a || !a->actionSet)
            return;
        // A new serial and an input event for each key.
        a->OnKeyDown(key, ++held);
    }
}

void DeliverHeldKeys()
{
    if (PressedKeys.count == 0)
        return;
    std::vector<EngineString> names;
    for (auto& node : KeyDownActionSets)
        names.push_back(node.key);
    for (const EngineString& name : names) {
        ActorList* list = ActorsByName.Find(name);
        if (!list)
            continue;
        std::vector<ActorRef> actors;
        for (Actor* a : *list)
            actors.emplace_back(a);
        for (const ActorRef& ref : actors)
            if (Actor* a = ref.Get())
                DeliverHeldKeysToActor(a);
    }
}
