// ChunkedBlocks: blocks of one size handed out in order from chunks, each at
// a multiple of 64 bytes, so that objects made one after another lie one
// after another in whole cache lines and a pass over thousands of them
// touches few pages. The heap gives a block of its own wherever it has room
// and with 16-byte alignment, and a pass over ten thousand actors or nodes
// then spends most of its time waiting for page walks and split lines.
//
// Chunks grow from 64 blocks to 4096 as they fill and go back to the heap
// only with the whole set. A freed block goes on a list (through its first
// word) and is handed out again first; callers that keep freed blocks
// themselves simply never give them back.
#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "foundation/TableGrowth.h"

class ChunkedBlocks {
public:
    explicit ChunkedBlocks(size_t blockSize);
    ~ChunkedBlocks();
    ChunkedBlocks(const ChunkedBlocks&) = delete;
    ChunkedBlocks& operator=(const ChunkedBlocks&) = delete;

    // A block of at least the set's size, its contents undefined; like
    // operator new it never answers none (the heap's rules for a refusal
    // apply).
    void* Take();
    // The same, or none when the heap refuses a new chunk.
    void* TakeOrNone();
    // Makes a block of this set available again.
    void Give(void* block);

    // Whether the block lies in one of the set's chunks (handed out or not):
    // a search over the chunks by address, O(log chunks).
    bool Holds(const void* block);

    size_t BlockSize() const { return size_; }
    // Blocks in the chunks so far, handed out or not.
    size_t Capacity() const { return capacity_; }
    // The chunks, and the chunk that `added` more blocks taken now would
    // ask for once the set has one (TableGrowth).
    TableGrowth Growth(size_t added = 1);

private:
    void* Obtain(bool orNone);

    std::mutex lock_;
    size_t size_;
    char* next_ = nullptr; // the first block of the newest chunk not yet handed out
    char* end_ = nullptr;
    size_t chunkBlocks_ = 0;
    size_t capacity_ = 0;
    void* free_ = nullptr;
    size_t freeCount_ = 0;   // blocks on the free list
    std::atomic<uint64_t> chunkBytes_{0}; // of the chunks, as the game heap counts them
    std::atomic<uint64_t> listBytes_{0};  // of the two lists of them, the same way
    std::vector<void*> chunks_;
    struct Span {
        const char* start;
        const char* end;
    };
    std::vector<Span> byAddress_; // the chunks in address order
};

// Asks for `lines` cache lines from `start` on, for a pass that will read
// them soon. A prefetch never faults, so any address will do.
inline void PrefetchLines(const void* start, int lines)
{
    const char* p = static_cast<const char*>(start);
    for (int line = 0; line < lines; line++)
        __builtin_prefetch(p + 64 * line);
}
