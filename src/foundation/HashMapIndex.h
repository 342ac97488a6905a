// HashMapIndex: a lookup table kept beside the chains of a HashMap whose
// chain hash is weak. Name keys hash by (h << 1) | c, which fixes the
// iteration order that scripts see and so cannot change, but gives clone
// names ("Enemy.0", "Enemy.1", ...) only a few dozen values: their chains
// grow with the number of clones. The index finds a node by a strong hash of
// its whole key instead, and never changes where a node sits in its chain.
//
// Open addressing with linear probing over a power-of-two table at most half
// full; a removal shifts the following entries back, so there are no
// tombstones. Each slot holds a node, its strong hash and the link that
// points at the node (the bucket entry, or the next field of the node before
// it in its chain), so a node found here is unlinked without walking its
// chain; the map keeps the links in step. The table only speeds lookups up:
// when its storage cannot be had the map drops it and uses the chains.
#pragma once
#include <cstdint>
#include <cstring>

#include "foundation/Allocation.h"

// A 32-bit hash of a sequence of 16-bit character units, four units to a
// 64-bit word. Narrow text passes its bytes sign-extended, wide text its
// units, so one text hashes alike in both forms.
template <typename C, typename Unit>
inline uint32_t StrongUnitHash(const C* text, size_t n, Unit unit) {
    constexpr uint64_t kMul = 0x9FB21C651E98DF25ull;
    uint64_t h = 0x2545F4914F6CDD1Dull ^ n;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t w = uint64_t(unit(text[i])) | uint64_t(unit(text[i + 1])) << 16 |
                     uint64_t(unit(text[i + 2])) << 32 | uint64_t(unit(text[i + 3])) << 48;
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    uint64_t w = 0;
    for (int shift = 0; i < n; i++, shift += 16) w |= uint64_t(unit(text[i])) << shift;
    h = (h ^ w) * kMul;
    h ^= h >> 32;
    h *= kMul;
    h ^= h >> 29;
    return static_cast<uint32_t>(h);
}

template <typename Node>
class HashMapIndex {
public:
    struct Slot {
        Node* node;
        Node** link;
        uint32_t hash;
        uint32_t innerNul; // 1 when the key counts in InnerNulKeys
    };

    // After a failed allocation the map builds the index again only once it
    // holds more entries than this.
    int32_t retryAbove = 0;

    constexpr HashMapIndex() = default;
    HashMapIndex(const HashMapIndex&) = delete;
    HashMapIndex& operator=(const HashMapIndex&) = delete;
    ~HashMapIndex() { Release(); }

    bool Active() const { return slots_ != nullptr; }
    uint32_t Count() const { return used_; }
    // Entries whose key a text lookup could match in another way than the
    // strong hash says (see HashKey::HasInnerNul); while there are any, the
    // map looks texts up in the chains.
    uint32_t InnerNulKeys() const { return innerNulKeys_; }
    uint32_t Capacity() const { return slots_ != nullptr ? mask_ + 1 : 0; }
    // Its storage (none while it is not active).
    const void* Storage() const { return slots_; }

    // Empty storage for at least n entries; false when it cannot be had.
    bool Allocate(uint32_t n) {
        Release();
        uint64_t capacity = kMinCapacity;
        while (capacity < 2 * uint64_t(n) + 2) capacity <<= 1;
        return Take(capacity);
    }

    void Release() {
        engine_free(slots_);
        slots_ = nullptr;
        mask_ = 0;
        used_ = 0;
        innerNulKeys_ = 0;
    }

    // Forgets every entry and keeps the storage.
    void Reset() {
        if (slots_ != nullptr) std::memset(static_cast<void*>(slots_), 0, (size_t(mask_) + 1) * sizeof(Slot));
        used_ = 0;
        innerNulKeys_ = 0;
    }

    // The slot of the first entry of that hash whose node satisfies match.
    template <typename Match>
    Slot* Find(uint32_t hash, Match match) const {
        for (uint32_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot* slot = &slots_[i];
            if (slot->node == nullptr) return nullptr;
            if (slot->hash == hash && match(slot->node)) return slot;
        }
    }

    Slot* FindNode(uint32_t hash, const Node* node) const {
        return Find(hash, [node](const Node* n) { return n == node; });
    }

    // False when the table had to grow and could not; it is then unchanged.
    bool Insert(uint32_t hash, Node* node, Node** link, bool innerNul) {
        if ((uint64_t(used_) + 1) * 2 > uint64_t(mask_) + 1 && !Grow()) return false;
        Place(Slot{node, link, hash, innerNul});
        used_++;
        innerNulKeys_ += innerNul;
        return true;
    }

    // Empties the slot and moves back the entries probed past it that may
    // now sit closer to their home slot. Other Slot pointers go stale.
    void Erase(Slot* slot) {
        innerNulKeys_ -= slot->innerNul;
        uint32_t hole = static_cast<uint32_t>(slot - slots_);
        for (uint32_t j = (hole + 1) & mask_; slots_[j].node != nullptr; j = (j + 1) & mask_) {
            uint32_t home = slots_[j].hash & mask_;
            if (((j - home) & mask_) >= ((j - hole) & mask_)) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = Slot{};
        used_--;
    }

private:
    static constexpr uint64_t kMinCapacity = 64;
    static constexpr uint64_t kMaxCapacity = uint64_t(1) << 32;

    bool Take(uint64_t capacity) {
        if (capacity > kMaxCapacity) return false;
        slots_ = static_cast<Slot*>(engine_calloc(size_t(capacity), sizeof(Slot)));
        if (slots_ == nullptr) return false;
        mask_ = static_cast<uint32_t>(capacity - 1);
        return true;
    }

    bool Grow() {
        Slot* old = slots_;
        uint64_t oldCapacity = uint64_t(mask_) + 1;
        if (!Take(2 * oldCapacity)) {
            slots_ = old;
            return false;
        }
        for (uint64_t i = 0; i < oldCapacity; i++) {
            if (old[i].node != nullptr) Place(old[i]);
        }
        engine_free(old);
        return true;
    }

    void Place(const Slot& entry) {
        uint32_t i = entry.hash & mask_;
        while (slots_[i].node != nullptr) i = (i + 1) & mask_;
        slots_[i] = entry;
    }

    Slot* slots_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t used_ = 0;
    uint32_t innerNulKeys_ = 0;
};
