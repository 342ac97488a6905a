// ActorPairSet: the pairs of actors in contact and the pairs that collided in
// the current collision pass, one record for each unordered pair of actors
// that is either.
//
// A record (32 bytes) holds the pair's two actors (as slots, below), a bit
// for each of the ordered pairs in contact (the first actor's collision with
// the second was dispatched and they have not parted since, and the other
// way round), the stamp of the last pass in which the pair collided, its
// link in its hash chain and its links in the list of each of its actors.
// A pass stamps the records of the pairs that collide in it; a new pass
// takes the next stamp, so forgetting the pass's pairs costs nothing. A
// record in contact neither way and not stamped with the current pass goes:
// at once when its last contact ends, at its next look-up when it was kept
// for its pass alone.
//
// Each actor that has records has a slot: the actor, its generation when
// the slot was made, and the head of its list of records. A slot whose
// actor no longer holds that generation (the actor is gone, and its block
// may hold another) is stale: its records are forgotten, before any look-up
// that meets it and, for all slots, by ForgetGone at the start of a pass.
// So a pair of actors that are gone never matches the actors that take
// their blocks.
//
// One actor at a time is in focus (the collision pass's actor under test):
// its records are also listed by the other actor's slot in an array, so that
// the many tests of that actor find their pairs without the hash.
//
// Costs: finding, entering or taking out a pair is O(1) (two slot look-ups,
// a hash chain of about one record, or one read for the focus); the records
// of an actor are found in O(their count) through its list; ForgetGone
// costs the slots plus the records it forgets. The records sit in chunks of
// 512 and the hash's buckets in chunks of 1,024, taken as they are needed
// and never moved: the table grows a bucket at a time (linear hashing, at
// most one record a bucket on average), so no insertion copies or re-hashes
// what is held. Freed records are reused before a chunk is added; what a
// pile of contacts took stays until Release (a game's clear). A pair costs
// its record and at most a bucket's four bytes, 36 bytes whichever ways it
// is in contact; an actor with pairs, 24 bytes of slot, 8 of the focus's
// array and 8 to 16 of the slots' table.
//
// Everything comes from the engine's allocation wrappers, so a running
// game's pairs count in its heap. Free records and the unused ends of the
// chunks are poisoned for AddressSanitizer.
#pragma once
#include <cstdint>

#include "foundation/DynArray.h"

class Actor;

class ActorPairSet {
public:
    ActorPairSet() = default;
    ~ActorPairSet() { Release(); }
    ActorPairSet(const ActorPairSet&) = delete;
    ActorPairSet& operator=(const ActorPairSet&) = delete;

    // Enters the ordered pair (a, b) in contact; true when it was not in
    // contact (a new contact), also when it cannot be recorded.
    bool Enter(Actor* a, Actor* b);
    // Takes (a, b) out of contact; true when it was in contact.
    bool Leave(Actor* a, Actor* b);
    bool InContact(Actor* a, Actor* b);
    // The unordered pair collided in the current pass.
    void NotePass(Actor* a, Actor* b);
    bool InPass(Actor* a, Actor* b);
    // Starts a new pass, in which no pair has collided yet: O(1), but for
    // a walk of the records once in 2^30 passes, when the stamps start
    // again; false when `stop` answered true during that walk (asked every
    // 1,024 records).
    bool NewPass(bool (*stop)());
    // Forgets the pairs of the actors that are gone; false when `stop`
    // answered true first (it is asked every 1,024 slots and records
    // looked at).
    bool ForgetGone(bool (*stop)());
    // Makes `a` the actor in focus, whose pairs are then found by the other
    // actor's slot alone (an array read rather than a hash chain) until
    // another actor is, and calls visit(other) for each actor `other` that
    // a test of `a` against it could find in contact or collided in this
    // pass: (a, other) in contact or {a, other} stamped with this pass.
    // visit may not change the set. O(the pairs of a).
    template <class Visit>
    void Focus(Actor* a, Visit visit);
    // Gives every record, bucket and slot back.
    void Release();

    // Ordered pairs in contact, and pairs stamped with the current pass.
    int32_t Contacts() const { return contacts_; }
    int32_t PassPairs() const { return passPairs_; }
    int32_t Records() const { return live_; }

    // Testing seam: the stamp of the current pass (1 to 2^30 - 1).
    void SetPassForTesting(uint32_t pass) { pass_ = pass; }

    static constexpr int32_t kRecordsAChunk = 512;
    static constexpr int32_t kBucketsAChunk = 1024;

    struct Record {
        int32_t actor[2]; // slots, actor[0] < actor[1]
        // In the list of actor[side]; -1 ends it.
        int32_t next[2], prev[2];
        // The next record of its bucket (or of the free list); -1 ends it.
        int32_t chain;
        // Bit `side`: actor[side] is in contact with the other.
        uint32_t contact : 2;
        uint32_t pass : 30;
    };

private:
    struct Slot {
        Actor* actor; // null: a free slot
        uint64_t generation;
        int32_t first; // first record of its list; the next free slot when free
        int32_t records;
    };
    // A pair as found: its record (-1: none) and the side of the pair's
    // first actor in it.
    struct Found {
        int32_t record = -1;
        int32_t side = 0;
    };
    // The record of the actor in focus with the actor of a slot, while the
    // stamp is the focus's.
    struct Near {
        int32_t record;
        uint32_t stamp;
    };

    Record& At(int32_t r) { return recordChunks_.data[r / kRecordsAChunk][r % kRecordsAChunk]; }
    int32_t& Head(uint32_t bucket) { return bucketChunks_.data[bucket / kBucketsAChunk][bucket % kBucketsAChunk]; }
    static uint32_t Hash(int32_t lo, int32_t hi);
    uint32_t BucketOf(uint32_t hash) const;

    // The actor's slot, its stale records forgotten first; -1 for none.
    int32_t SlotOf(Actor* actor);
    // The slot, made when there is none; -1 when it cannot be made.
    int32_t MakeSlot(Actor* actor);
    void FreeSlot(int32_t slot);
    // Forgets every record of the slot, and so the slot; false when `stop`
    // (when given; asked at every 1,024th unit of `work`) answered true
    // first.
    bool ForgetSlot(int32_t slot, bool (*stop)(), uint32_t& work);
    int32_t ProbeOf(const Actor* actor) const;
    // Whether the slot's actor still holds its generation.
    static bool Live(const Slot& slot);
    bool GrowSlotTable();

    Found Find(Actor* a, Actor* b);
    bool InFocus(const Actor* a) const;
    // The pair of the actor in focus with `other`.
    Found FindNear(Actor* other, bool focusFirst);
    // Notes the focus's record with the actor of `slot`; false when the
    // focus had to be dropped.
    bool NoteNear(int32_t slot, int32_t record);
    void StartFocus(Actor* a);
    // Finds the pair's record, made when there is none; record -1 when it
    // cannot be made.
    Found FindOrMake(Actor* a, Actor* b);
    int32_t TakeRecord();
    void Unlink(int32_t r);
    // Drops the record when it holds nothing.
    void DropIfEmpty(int32_t r);
    bool AddBucket();
    void Remember(Actor* a, Actor* b, Found f);

    DynArray<Record*> recordChunks_;
    int32_t highWater_ = 0; // records ever handed out of the chunks
    int32_t freeRecord_ = -1;
    int32_t live_ = 0;
    int32_t contacts_ = 0;
    int32_t passPairs_ = 0;
    uint32_t pass_ = 1;

    DynArray<int32_t*> bucketChunks_;
    uint32_t buckets_ = 0;
    uint32_t level_ = 0; // 2^level_ <= buckets_ < 2^(level_ + 1)

    DynArray<Slot> slots_;
    int32_t freeSlot_ = -1;
    int32_t liveSlots_ = 0;
    // Open addressing of actors to slots, linear probing; -1 empty.
    int32_t* slotTable_ = nullptr;
    uint32_t slotMask_ = 0;

    // The last pair found, until anything is taken out.
    Actor* lastA_ = nullptr;
    Actor* lastB_ = nullptr;
    uint64_t lastGenerations_[2] = {0, 0};
    Found last_;

    // The actor in focus (null: none), its generation and its slot (-1
    // until it has one); near_ is by the other actor's slot.
    Actor* focus_ = nullptr;
    uint64_t focusGeneration_ = 0;
    int32_t focusSlot_ = -1;
    uint32_t focusStamp_ = 0;
    DynArray<Near> near_;
};

template <class Visit>
void ActorPairSet::Focus(Actor* a, Visit visit)
{
    StartFocus(a);
    if (focusSlot_ < 0)
        return;
    const int32_t slot = focusSlot_;
    bool noted = true;
    for (int32_t r = slots_.data[slot].first; r >= 0;) {
        const Record& record = At(r);
        const int32_t side = record.actor[0] == slot ? 0 : 1;
        const Slot& other = slots_.data[record.actor[1 - side]];
        noted = noted && NoteNear(record.actor[1 - side], r);
        // The pairs of an actor that is gone wait for their forgetting.
        if (((record.contact >> side & 1) || record.pass == pass_) && Live(other))
            visit(other.actor);
        r = record.next[side];
    }
}
