// TableGrowth: the storage by which one of the engine's tables grows in
// steps (a bucket array, a lookup index, an array of entries, a chunk of
// records): what the table holds of it as the game heap counts it (a block
// made before the game ran, in the host heap, counts nothing), and what its
// next step takes, that is what the game heap comes to hold more if a given
// number of entries more come now (0 while they fit what the table has; a
// block that replaces another takes the difference). Sizes are those the
// game heap gives such requests (GameHeapUsableSize), so that they compare
// with its count.
#pragma once
#include <cstdint>

#include "foundation/GameHeap.h"

struct TableGrowth {
    uint64_t held = 0;
    uint64_t next = 0;

    TableGrowth& operator+=(const TableGrowth& other) {
        held += other.held;
        next += other.next;
        return *this;
    }
    // A block of `bytes` that the table holds (none: nothing).
    void Hold(const void* block, uint64_t bytes) { held += Counted(block, bytes); }
    // A block of `bytes` that the next step asks for, in place of `replaced`
    // (of `replacedBytes`; none: nothing), which it then gives back.
    void Step(uint64_t bytes, const void* replaced = nullptr, uint64_t replacedBytes = 0) {
        Take(Usable(bytes), Counted(replaced, replacedBytes));
    }
    // The same for storage whose blocks cannot be seen (a standard
    // container's), taken for the game heap's.
    void HoldBytes(uint64_t bytes) { held += Usable(bytes); }
    void StepBytes(uint64_t bytes, uint64_t replaced) { Take(Usable(bytes), Usable(replaced)); }

private:
    static uint64_t Usable(uint64_t bytes) {
        return bytes == 0 ? 0 : bytes > SIZE_MAX ? bytes : GameHeapUsableSize(size_t(bytes));
    }
    static uint64_t Counted(const void* block, uint64_t bytes) {
        return block != nullptr && GameHeapOwns(block) ? Usable(bytes) : 0;
    }
    void Take(uint64_t taken, uint64_t given) { next += taken > given ? taken - given : 0; }
};
