// ActorList: the actors of one name in an ActorNameMap, in the order they
// joined it. An actor that leaves leaves a hole (NULL), which walks skip, so
// that the others keep their places and a walk that reads the list again at
// every step is not thrown off; the holes are squeezed out once they
// outnumber the actors (never during a walk of the list's own making: only
// when an actor leaves through Remove or joins). Each actor keeps its place
// in the list in a slot of its own that the map names (SlotOf), so that
// joining and leaving cost O(1) amortised wherever the actor sits, and
// tearing n actors down costs O(n).
#pragma once
#include <cstdint>

#include "foundation/DynArray.h"

class Actor;

class ActorList {
public:
    // The place an actor keeps in the lists of one map; -1 in none.
    using SlotOf = int32_t& (*)(Actor*);

    int32_t count = 0; // the actors, holes not counted

    class Iterator {
    public:
        Iterator(Actor* const* at, Actor* const* end) : at_(at), end_(end) { Skip(); }
        Actor* operator*() const { return *at_; }
        Iterator& operator++() {
            ++at_;
            Skip();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        void Skip() {
            while (at_ != end_ && *at_ == nullptr) ++at_;
        }
        Actor* const* at_;
        Actor* const* end_;
    };
    // From the first actor: the holes before it are not walked again.
    Iterator begin() const { return Iterator(items_.data + front_, items_.data + items_.count); }
    Iterator end() const { return Iterator(items_.data + items_.count, items_.data + items_.count); }

    // The places, holes included, and the actor at one (NULL: a hole).
    int32_t Places() const { return items_.count; }
    Actor* At(int32_t place) const { return items_.data[place]; }
    // The last actor; none in an empty list.
    Actor* Last() const { return items_.count > 0 ? items_.data[items_.count - 1] : nullptr; }
    // The storage of its places, and what it takes if `added` more actors
    // join now (TableGrowth).
    TableGrowth Growth(int64_t added = 1) const { return items_.Growth(added); }

    // Appends the actor; false when the storage could not grow (shutting
    // down). Without a slot function the list keeps no places.
    bool PushBack(Actor* actor, SlotOf slotOf) {
        if (holes() > count) Squeeze(slotOf);
        int32_t place = items_.PushBack(actor);
        if (place < 0) return false;
        if (count == 0) front_ = place;
        if (slotOf) slotOf(actor) = place;
        count++;
        return true;
    }

    // Punches the actor's hole; false when it is not in the list. Nothing
    // moves: a walk of the list goes on unharmed.
    bool Punch(Actor* actor, SlotOf slotOf) {
        int32_t place = PlaceOf(actor, slotOf);
        if (place < 0) return false;
        items_.data[place] = nullptr;
        if (slotOf) slotOf(actor) = -1;
        count--;
        // Holes at the end go at once, and the first actor is kept track
        // of: the newest or the oldest actors going first are the common
        // orders.
        while (items_.count > 0 && items_.data[items_.count - 1] == nullptr) items_.count--;
        if (place == front_)
            while (front_ < items_.count && items_.data[front_] == nullptr) front_++;
        if (front_ > items_.count) front_ = items_.count;
        return true;
    }

    // Takes the actor out, and the holes once they outnumber the actors.
    bool Remove(Actor* actor, SlotOf slotOf) {
        if (!Punch(actor, slotOf)) return false;
        Tidy(slotOf);
        return true;
    }

    // Squeezes the holes out once they outnumber the actors.
    void Tidy(SlotOf slotOf) {
        if (holes() > count + kHolesKept) Squeeze(slotOf);
    }

    // The holes go: the actors move up, keeping their order and their slots.
    // The storage shrinks only once the actors fill an eighth of it: a list
    // that its actors leave one by one is squeezed again and again, and
    // each squeeze would otherwise copy what is left into a new array.
    void Squeeze(SlotOf slotOf) {
        int32_t kept = 0;
        for (int32_t i = 0; i < items_.count; i++) {
            Actor* actor = items_.data[i];
            if (actor == nullptr) continue;
            items_.data[kept] = actor;
            if (slotOf) slotOf(actor) = kept;
            kept++;
        }
        if (kept > items_.capacity / 8)
            items_.count = kept;
        else
            items_.SetCount(kept);
        front_ = 0;
    }

private:
    // A few holes are not worth a pass over the list.
    static constexpr int32_t kHolesKept = 16;

    int32_t holes() const { return items_.count - count; }

    // The actor's place: its slot, or found by a search in a list without
    // slots; -1 when it is not in the list.
    int32_t PlaceOf(Actor* actor, SlotOf slotOf) const {
        if (actor == nullptr) return -1;
        if (slotOf) {
            int32_t place = slotOf(actor);
            return place >= 0 && place < items_.count && items_.data[place] == actor ? place : -1;
        }
        for (int32_t lo = 0, hi = items_.count - 1; lo <= hi; lo++, hi--) {
            if (items_.data[hi] == actor) return hi;
            if (items_.data[lo] == actor) return lo;
        }
        return -1;
    }

    DynArray<Actor*> items_;
    int32_t front_ = 0; // the place of the first actor (Places() when none)
};
