// Animation lists: the shared entries of one actor name.
#include "actors/AnimationList.h"

#include "actors/Sequence.h"

AnimationListMap AnimationLists;

AnimationList::~AnimationList() = default;

void AnimationList::Assign(const AnimationList& other)
{
    // Without this test, clearing the order below would empty the very list being copied.
    if (&other == this)
        return;
    userCount = other.userCount;
    byName.Assign(other.byName);
    ordered.Clear();
    // Only the pointers are copied, so after an assignment just one of the two lists may call
    // DeleteEntries.
    for (auto* n = other.ordered.head; n; n = n->next)
        ordered.PushBack(n->value);
}

void AnimationList::ResetAll()
{
    for (auto& node : AnimationLists)
        for (auto* n = node.value.ordered.head; n; n = n->next)
            n->value->currentFrame = -1;
}

void AnimationList::Append(Sequence* entry)
{
    // A second entry of the same name is not found by name but still takes its place in the order.
    byName.Add(entry->entryName, entry);
    ordered.PushBack(entry);
}

Sequence* AnimationList::At(int32_t i) const
{
    if (i < 0)
        return nullptr;
    auto* n = ordered.head;
    for (; n && i > 0; i--)
        n = n->next;
    return n ? n->value : nullptr;
}

void AnimationList::DeleteEntries()
{
    // Entries are deleted through the order, which also holds those whose name was already taken
    // in the map.
    byName.Clear();
    while (ordered.head) {
        Sequence* s = ordered.head->value;
        ordered.PopFront();
        delete s;
    }
}
