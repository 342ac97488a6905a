/*
 * Keeps pairs of actors as records, each with one contact bit per direction and the stamp of a
 * collision pass. An actor in a record has a slot, found through a pointer table; a record hangs
 * in the hash bucket of its two slot numbers and in a list of each slot. Enter and NotePass start
 * from FindOrMake, the queries and Leave from Find. A record with neither contact nor the current
 * stamp is unlinked when looked up, and a slot goes with its last record. So even a query can
 * change the set, and slot or record numbers must not be kept across calls.
 */
#include "actions/ActorPairSet.h"

#include <cstring>

#include "actors/Actor.h"
#include "foundation/Allocation.h"
#include "foundation/Poisoned.h"

static_assert(sizeof(ActorPairSet::Record) == 32, "a pair's record is 32 bytes");

namespace {

constexpr uint32_t kFirstLevel = 6; // 64 buckets at first
// The stamps live in 30 bits; they start again at 1 when they run out.
constexpr uint32_t kPassLimit = 1u << 30;

// Each step can be undone, so different 64-bit keys stay different until they are cut to 32 bits.
// The tables index by the low bits, which vary little between aligned pointers, so the high bits
// must be mixed down into them.
uint64_t Mix(uint64_t k)
{
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    k *= 0xC4CEB9FE1A85EC53ull;
    k ^= k >> 33;
    return k;
}

uint32_t MixPointer(const Actor* actor)
{
    return uint32_t(Mix(uint64_t(reinterpret_cast<uintptr_t>(actor))));
}

// The slot must be one of the record's two: whatever is not actor[0] counts as side 1.
int32_t SideIn(const ActorPairSet::Record& record, int32_t slot)
{
    return record.actor[0] == slot ? 0 : 1;
}

} // namespace

// The order of the arguments matters: (3, 7) and (7, 3) hash differently, so callers pass the
// smaller slot first, as the records store them.
uint32_t ActorPairSet::Hash(int32_t lo, int32_t hi)
{
    return uint32_t(Mix(uint64_t(uint32_t(lo)) << 32 | uint32_t(hi)));
}

uint32_t ActorPairSet::BucketOf(uint32_t hash) const
{
    // Linear hashing: with 70 buckets and level_ 6 the mask is 127. Low bits of 68 name bucket 68;
    // 75 has no bucket yet and falls back to 75 - 64 = 11, the bucket that will be split to make
    // it.
    uint32_t bucket = hash & ((2u << level_) - 1);
    if (bucket >= buckets_)
        bucket -= 1u << level_;
    return bucket;
}

// --- Slots --------------------------------------------------------------------

int32_t ActorPairSet::ProbeOf(const Actor* actor) const
{
    // Linear probing gives the actor's place, or the empty one where it would go. The loop ends
    // only because MakeSlot keeps the table at most half full. Only the address is compared; the
    // generation is left to the caller.
    for (uint32_t i = MixPointer(actor) & slotMask_;; i = (i + 1) & slotMask_) {
        const int32_t s = slotTable_[i];
        if (s < 0 || slots_.data[s].actor == actor)
            return int32_t(i);
    }
}

bool ActorPairSet::Live(const Slot& slot)
{
    return Actor::Holds(slot.actor, slot.generation);
}

int32_t ActorPairSet::SlotOf(Actor* actor)
{
    // Without live slots the table may not be allocated, and ProbeOf would read through null.
    if (liveSlots_ == 0)
        return -1;
    const int32_t s = slotTable_[ProbeOf(actor)];
    if (s < 0)
        return -1;
    // The slot was made for an earlier actor at this address. Unlinking its records also frees the
    // slot, so s is dead afterwards.
    if (slots_.data[s].generation != actor->generation) {
        uint32_t work = 0;
        ForgetSlot(s, nullptr, work);
        return -1;
    }
    return s;
}

bool ActorPairSet::GrowSlotTable()
{
    const uint32_t size = slotTable_ ? 2 * (slotMask_ + 1) : 64;
    // The old table is freed only once the new one exists, so a failure leaves the set as it was.
    auto* fresh = static_cast<int32_t*>(engine_malloc(size_t(size) * sizeof(int32_t)));
    if (!fresh)
        return false;
    // Bytes of 0xFF make every entry -1, which marks an empty place.
    std::memset(fresh, 0xFF, size_t(size) * sizeof(int32_t));
    engine_free(slotTable_);
    slotTable_ = fresh;
    slotMask_ = size - 1;
    // An entry's place depends on the mask, so all are probed anew; free slots have no actor and
    // are skipped.
    for (int32_t s = 0; s < slots_.count; s++)
        if (slots_.data[s].actor)
            slotTable_[ProbeOf(slots_.data[s].actor)] = s;
    return true;
}

int32_t ActorPairSet::MakeSlot(Actor* actor)
{
    const int32_t known = SlotOf(actor);
    if (known >= 0)
        return known;
    // With 64 places the 32nd slot still fits (64 > 64 is false); the 33rd (66 > 64) doubles the
    // table to 128.
    if ((!slotTable_ || uint32_t(liveSlots_ + 1) * 2 > slotMask_ + 1) && !GrowSlotTable())
        return -1;
    int32_t s = freeSlot_;
    if (s >= 0) {
        // In a free slot, first holds the number of the next free slot, not a record.
        freeSlot_ = slots_.data[s].first;
    } else {
        s = slots_.PushBack(Slot{});
        if (s < 0)
            return -1;
    }
    // The slot has no record yet. The caller must link one or free the slot, because otherwise
    // only the unlinking of a last record frees it.
    slots_.data[s] = Slot{actor, actor->generation, -1, 0};
    slotTable_[ProbeOf(actor)] = s;
    liveSlots_++;
    return s;
}

// Takes the slot out of the table, moving back the entries after it that
// the hole would hide from their home position.
void ActorPairSet::FreeSlot(int32_t s)
{
    uint32_t hole = uint32_t(ProbeOf(slots_.data[s].actor));
    slotTable_[hole] = -1;
    for (uint32_t j = (hole + 1) & slotMask_; slotTable_[j] >= 0; j = (j + 1) & slotMask_) {
        const uint32_t home = MixPointer(slots_.data[slotTable_[j]].actor) & slotMask_;
        // An entry moves when it lies at least as far from its home as from the hole. With the
        // hole at 5, an entry at 7 with home 4 moves (3 >= 2); one with home 6 stays (1 < 2),
        // since its probe never crosses the hole.
        if (((j - home) & slotMask_) >= ((j - hole) & slotMask_)) {
            slotTable_[hole] = slotTable_[j];
            slotTable_[j] = -1;
            hole = j;
        }
    }
    slots_.data[s] = Slot{nullptr, 0, freeSlot_, 0};
    freeSlot_ = s;
    liveSlots_--;
    if (s == focusSlot_)
        focusSlot_ = -1;
}

// The count is read once, because after the last Unlink the slot is free and its first no longer
// names a record. A null stop means no interruption; otherwise it is asked at every 1024th step of
// work, which a caller can carry from slot to slot. False leaves the remaining records linked.
bool ActorPairSet::ForgetSlot(int32_t s, bool (*stop)(), uint32_t& work)
{
    // Each unlinking takes the head of the slot's list; the last one frees
    // the slot.
    for (int32_t n = slots_.data[s].records; n > 0; n--) {
        if (stop && ++work % 1024 == 0 && stop())
            return false;
        Unlink(slots_.data[s].first);
    }
    return true;
}

// --- Records ------------------------------------------------------------------

int32_t ActorPairSet::TakeRecord()
{
    if (freeRecord_ >= 0) {
        const int32_t r = freeRecord_;
        Record& record = At(r);
        // The record was poisoned when it was freed, so it must be opened before its chain is
        // read.
        UnpoisonBytes(&record, sizeof record);
        freeRecord_ = record.chain;
        return r;
    }
    if (highWater_ == INT32_MAX)
        return -1;
    // Record numbers run on across the chunks, and a new chunk is due when the next number lies
    // past the last one. Chunks do not move, so a reference to a record outlives the taking of
    // others.
    if (highWater_ / kRecordsAChunk == recordChunks_.count) {
        const size_t bytes = size_t(kRecordsAChunk) * sizeof(Record);
        auto* chunk = static_cast<Record*>(engine_malloc(bytes));
        if (!chunk)
            return -1;
        if (recordChunks_.PushBack(chunk) < 0) {
            engine_free(chunk);
            return -1;
        }
        PoisonBytes(chunk, bytes);
    }
    const int32_t r = highWater_++;
    UnpoisonBytes(&At(r), sizeof(Record));
    return r;
}

bool ActorPairSet::AddBucket()
{
    if (buckets_ == 0 || buckets_ % kBucketsAChunk == 0) {
        const size_t bytes = size_t(kBucketsAChunk) * sizeof(int32_t);
        auto* chunk = static_cast<int32_t*>(engine_malloc(bytes));
        if (!chunk)
            return false;
        if (bucketChunks_.PushBack(chunk) < 0) {
            engine_free(chunk);
            return false;
        }
        std::memset(chunk, 0xFF, bytes);
        // The first chunk opens 64 empty buckets at once; there is nothing to split yet.
        if (buckets_ == 0) {
            buckets_ = 1u << kFirstLevel;
            level_ = kFirstLevel;
            return true;
        }
    }
    // The bucket `split` holds the hashes whose low level_ bits name it;
    // those with bit level_ set move to the new bucket.
    const uint32_t split = buckets_ - (1u << level_);
    // With 70 buckets and level_ 6, bucket 6 is split: hashes whose low seven bits are 70 move to
    // the new bucket 70, those with 6 stay.
    int32_t stay = -1, move = -1;
    for (int32_t r = Head(split); r >= 0;) {
        Record& record = At(r);
        // Taken before chain is overwritten by the relinking.
        const int32_t next = record.chain;
        int32_t& to = (Hash(record.actor[0], record.actor[1]) >> level_ & 1) ? move : stay;
        record.chain = to;
        to = r;
        r = next;
    }
    Head(split) = stay;
    Head(buckets_) = move;
    // At 128 buckets level_ becomes 7, and splitting starts over from bucket 0.
    if (++buckets_ == 2u << level_)
        level_++;
    return true;
}

// The record must be linked: the walk along its bucket has no check for the end. Afterwards its
// number can be handed out again, and one or both of its slots may be free.
void ActorPairSet::Unlink(int32_t r)
{
    Record& record = At(r);
    int32_t* link = &Head(BucketOf(Hash(record.actor[0], record.actor[1])));
    while (*link != r)
        link = &At(*link).chain;
    *link = record.chain;
    // The focus's entry for the other actor would otherwise name a freed record. Stamp 0 never
    // matches, as focusStamp_ skips 0.
    if (focusSlot_ >= 0 && (record.actor[0] == focusSlot_ || record.actor[1] == focusSlot_)) {
        const int32_t other = record.actor[record.actor[0] == focusSlot_ ? 1 : 0];
        if (other < near_.count)
            near_.data[other].stamp = 0;
    }
    // A slot can be side 0 in one record and side 1 in its neighbour, so the neighbour's side is
    // looked up before its link is changed.
    for (int32_t side = 0; side < 2; side++) {
        const int32_t slot = record.actor[side];
        if (record.prev[side] >= 0) {
            Record& before = At(record.prev[side]);
            before.next[SideIn(before, slot)] = record.next[side];
        } else {
            slots_.data[slot].first = record.next[side];
        }
        if (record.next[side] >= 0) {
            Record& after = At(record.next[side]);
            after.prev[SideIn(after, slot)] = record.prev[side];
        }
        if (--slots_.data[slot].records == 0)
            FreeSlot(slot);
    }
    // Contact 3 means both directions and takes two off the count.
    contacts_ -= int32_t(record.contact & 1) + int32_t(record.contact >> 1);
    if (record.pass == pass_)
        passPairs_--;
    live_--;
    record.chain = freeRecord_;
    freeRecord_ = r;
    PoisonBytes(&record, sizeof record);
    // The remembered result may name this record, so it is dropped.
    lastA_ = nullptr;
}

void ActorPairSet::DropIfEmpty(int32_t r)
{
    const Record& record = At(r);
    if (record.contact == 0 && record.pass != pass_)
        Unlink(r);
}

// --- Pairs --------------------------------------------------------------------

void ActorPairSet::Remember(Actor* a, Actor* b, Found f)
{
    // Misses are remembered too. They stay true because making a record remembers its own pair in
    // their place.
    lastA_ = a;
    lastB_ = b;
    lastGenerations_[0] = a->generation;
    lastGenerations_[1] = b->generation;
    last_ = f;
}

bool ActorPairSet::InFocus(const Actor* a) const
{
    return a == focus_ && a->generation == focusGeneration_;
}

void ActorPairSet::StartFocus(Actor* a)
{
    focus_ = nullptr;
    focusSlot_ = -1;
    const int32_t slot = SlotOf(a);
    if (++focusStamp_ == 0) {
        for (Near& n : near_)
            n.stamp = 0;
        focusStamp_ = 1;
    }
    focus_ = a;
    focusGeneration_ = a->generation;
    focusSlot_ = slot;
}

bool ActorPairSet::NoteNear(int32_t slot, int32_t record)
{
    if (slot >= near_.count) {
        const int32_t had = near_.count;
        // Sized for all slots at once, so that it seldom grows. On failure the focus is switched
        // off and lookups go through the buckets.
        if (!near_.Resize(slots_.count > slot ? slots_.count : slot + 1)) {
            focus_ = nullptr;
            focusSlot_ = -1;
            return false;
        }
        for (int32_t s = had; s < near_.count; s++)
            near_.data[s] = Near{-1, 0};
    }
    near_.data[slot] = Near{record, focusStamp_};
    return true;
}

ActorPairSet::Found ActorPairSet::FindNear(Actor* other, bool focusFirst)
{
    // Looking other's slot up forgets a stale one, and may free the focus's.
    const int32_t slot = SlotOf(other);
    if (slot < 0 || focusSlot_ < 0 || slot >= near_.count || near_.data[slot].stamp != focusStamp_)
        return Found{};
    const int32_t r = near_.data[slot].record;
    // Found's side belongs to the first actor the caller of Find named, so it is flipped when the
    // focus came second.
    const int32_t focusSide = At(r).actor[0] == focusSlot_ ? 0 : 1;
    return Found{r, focusFirst ? focusSide : 1 - focusSide};
}

ActorPairSet::Found ActorPairSet::Find(Actor* a, Actor* b)
{
    if (live_ == 0 || a == b)
        return Found{};
    Found found;
    // Only the same order matches, since the remembered side belongs to a. The generations keep a
    // new actor at an old address from matching.
    if (a == lastA_ && b == lastB_ && a->generation == lastGenerations_[0] && b->generation == lastGenerations_[1]) {
        found = last_;
    } else if (InFocus(a) || InFocus(b)) {
        found = InFocus(a) ? FindNear(b, true) : FindNear(a, false);
    } else {
        // Both slots are looked up, so that neither actor keeps a stale
        // one; forgetting b's may free a's.
        int32_t sa = SlotOf(a);
        const int32_t sb = SlotOf(b);
        if (sa >= 0 && slots_.data[sa].actor != a)
            sa = -1;
        if (sa >= 0 && sb >= 0) {
            const int32_t lo = sa < sb ? sa : sb, hi = sa < sb ? sb : sa;
            for (int32_t r = Head(BucketOf(Hash(lo, hi))); r >= 0; r = At(r).chain) {
                const Record& record = At(r);
                if (record.actor[0] == lo && record.actor[1] == hi) {
                    found = Found{r, sa == lo ? 0 : 1};
                    break;
                }
            }
        }
    }
    if (found.record >= 0) {
        const Record& record = At(found.record);
        if (record.contact == 0 && record.pass != pass_) {
            // Left by a pass that is over, in contact neither way.
            Unlink(found.record);
            found = Found{};
        }
    }
    Remember(a, b, found);
    return found;
}

ActorPairSet::Found ActorPairSet::FindOrMake(Actor* a, Actor* b)
{
    const Found known = Find(a, b);
    if (known.record >= 0 || a == b)
        return known;
    if (buckets_ == 0 && !AddBucket())
        return Found{};
    // Find forgot the stale slots of both: making them forgets nothing.
    const int32_t r = TakeRecord();
    if (r < 0)
        return Found{};
    const int32_t sa = MakeSlot(a);
    const int32_t sb = sa >= 0 ? MakeSlot(b) : -1;
    if (sb < 0) {
        // The slot of a may already serve other pairs; only one without records was made just now
        // and has to go.
        if (sa >= 0 && slots_.data[sa].records == 0)
            FreeSlot(sa);
        Record& record = At(r);
        record.chain = freeRecord_;
        freeRecord_ = r;
        PoisonBytes(&record, sizeof record);
        return Found{};
    }
    Record& record = At(r);
    record.actor[0] = sa < sb ? sa : sb;
    record.actor[1] = sa < sb ? sb : sa;
    // In this state the next lookup would unlink the record, so the caller must set a contact bit
    // or the pass stamp before any other lookup.
    record.contact = 0;
    record.pass = 0;
    int32_t& head = Head(BucketOf(Hash(record.actor[0], record.actor[1])));
    record.chain = head;
    head = r;
    for (int32_t side = 0; side < 2; side++) {
        Slot& slot = slots_.data[record.actor[side]];
        record.prev[side] = -1;
        record.next[side] = slot.first;
        if (slot.first >= 0) {
            Record& after = At(slot.first);
            after.prev[SideIn(after, record.actor[side])] = r;
        }
        slot.first = r;
        slot.records++;
    }
    live_++;
    if (InFocus(a)) {
        // The focus may have had no slot until this record gave it one.
        focusSlot_ = sa;
        NoteNear(sb, r);
    } else if (InFocus(b)) {
        focusSlot_ = sb;
        NoteNear(sa, r);
    }
    // Past a record a bucket, one more bucket; a table that cannot grow
    // only lengthens its chains.
    if (uint32_t(live_) > buckets_)
        AddBucket();
    const Found made{r, sa == record.actor[0] ? 0 : 1};
    Remember(a, b, made);
    return made;
}

// True also when nothing could be stored, for lack of memory or because a == b; a repeated call
// then says true again, and Leave says false.
bool ActorPairSet::Enter(Actor* a, Actor* b)
{
    const Found f = FindOrMake(a, b);
    if (f.record < 0)
        return true;
    Record& record = At(f.record);
    if (record.contact >> f.side & 1)
        return false;
    // With a in slot 9 and b in slot 4 the record holds {4, 9}: Enter(a, b) sets bit 1, giving 2,
    // and Enter(b, a) then sets bit 0, giving 3.
    record.contact |= 1u << f.side;
    contacts_++;
    return true;
}

bool ActorPairSet::Leave(Actor* a, Actor* b)
{
    const Found f = Find(a, b);
    if (f.record < 0)
        return false;
    Record& record = At(f.record);
    if (!(record.contact >> f.side & 1))
        return false;
    record.contact &= ~(1u << f.side);
    contacts_--;
    // The record stays while the other direction is in contact or the current pass has stamped it.
    DropIfEmpty(f.record);
    return true;
}

bool ActorPairSet::InContact(Actor* a, Actor* b)
{
    const Found f = Find(a, b);
    return f.record >= 0 && (At(f.record).contact >> f.side & 1);
}

void ActorPairSet::NotePass(Actor* a, Actor* b)
{
    const Found f = FindOrMake(a, b);
    if (f.record < 0)
        return;
    Record& record = At(f.record);
    // The stamp makes a pair count once per pass, however often and in whichever order it is
    // noted.
    if (record.pass != pass_) {
        record.pass = pass_;
        passPairs_++;
    }
}

bool ActorPairSet::InPass(Actor* a, Actor* b)
{
    if (passPairs_ == 0)
        return false;
    const Found f = Find(a, b);
    return f.record >= 0 && At(f.record).pass == pass_;
}

bool ActorPairSet::NewPass(bool (*stop)())
{
    passPairs_ = 0;
    // Moving the number on makes every older stamp stale without touching a record.
    if (++pass_ < kPassLimit)
        return true;
    // Once in 2^30 passes: every record's stamp goes back to 0, so that no
    // old stamp reads as one of the passes to come.
    pass_ = 1;
    uint32_t work = 0;
    // Each record is reached twice, once from each slot, which does no harm. The actor check
    // matters because a free slot's first is a link to another slot.
    for (int32_t s = 0; s < slots_.count; s++)
        for (int32_t r = slots_.data[s].actor ? slots_.data[s].first : -1; r >= 0;) {
            if (++work % 1024 == 0 && stop())
                return false;
            Record& record = At(r);
            record.pass = 0;
            r = record.next[SideIn(record, s)];
        }
    return true;
}

// Lookups notice a stale slot only when its address is asked for again; this sweep also finds
// those nobody asks for. Here, as in NewPass, stop must not be null.
bool ActorPairSet::ForgetGone(bool (*stop)())
{
    uint32_t work = 0;
    for (int32_t s = 0; s < slots_.count; s++) {
        if (++work % 1024 == 0 && stop())
            return false;
        const Slot& slot = slots_.data[s];
        if (slot.actor && !Live(slot) && !ForgetSlot(s, stop, work))
            return false;
    }
    return true;
}

// Leaves an empty set that can be filled again. The pass number and the focus stamp run on, which
// is harmless with no record or near_ entry left to compare.
void ActorPairSet::Release()
{
    const size_t bytes = size_t(kRecordsAChunk) * sizeof(Record);
    for (Record* chunk : recordChunks_) {
        // Chunks hold poisoned records, so they are opened before they go back to the allocator.
        UnpoisonBytes(chunk, bytes);
        engine_free(chunk);
    }
    recordChunks_.Clear();
    for (int32_t* chunk : bucketChunks_)
        engine_free(chunk);
    bucketChunks_.Clear();
    slots_.Clear();
    engine_free(slotTable_);
    slotTable_ = nullptr;
    slotMask_ = 0;
    highWater_ = 0;
    freeRecord_ = -1;
    live_ = contacts_ = passPairs_ = 0;
    buckets_ = level_ = 0;
    freeSlot_ = -1;
    liveSlots_ = 0;
    lastA_ = lastB_ = nullptr;
    near_.Clear();
    focus_ = nullptr;
    focusSlot_ = -1;
}
