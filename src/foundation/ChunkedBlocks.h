// ChunkedBlocks: blocks of one size handed out in order from chunks, each at
// a multiple of 64 bytes, so that objects made one after another lie one
// after another in whole cache lines and a pass over thousands of them
// touches few pages. The heap gives a block of its own wherever it has room
// and with 16-byte alignment, and a pass over ten thousand actors or nodes
// then spends most of its time waiting for page walks and split lines.
//
// Chunks grow from 64 blocks to 4096 as they fill and go back to the heap
// only with the whole set. A freed block goes on its chunk's list (through
// its first word) and is handed out again first.
//
// A chunk none of whose blocks is in use rests: its pages go back to the
// system (they read as zeros), and the game heap stops counting it until
// blocks are handed out from it again, a chunk at a time as a new chunk
// would be. It stays the set's, so a stale pointer into one still lies in
// memory of the set. A chunk rests as its last block is given back, once
// the set keeps free blocks in its other chunks: an eighth as many as the
// set has in use, at least 64 and at most the chunk's own count. A game
// that makes and destroys a few things at a chunk's edge takes them from
// those, and a chunk rests again only after that many blocks were taken.
// At a game's end every chunk with no block in use rests (Rest).
//
// Under AddressSanitizer the free blocks, the blocks not handed out yet and
// the resting chunks are poisoned, so that a stale pointer into them is
// reported; a block is unpoisoned when it is handed out.
//
// Costs: a block taken or given, O(1), and O(log chunks) to find its chunk;
// a chunk's rest, the system's work for its resident pages.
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
    // Makes a block of this set available again; its chunk rests when it
    // empties and the set keeps its margin elsewhere.
    void Give(void* block);
    // Rests every chunk none of whose blocks is in use (a game's end).
    // Between chunks it looks at `stop`: once that answers true, the chunks
    // left rest without giving their pages back (the process is ending).
    void Rest(bool (*stop)() = nullptr);

    // Whether the block lies in one of the set's chunks (handed out or not):
    // a search over the chunks by address, O(log chunks).
    bool Holds(const void* block);

    size_t BlockSize() const { return size_; }
    // Blocks in the chunks so far, handed out or not.
    size_t Capacity() const { return capacity_; }
    // Blocks handed out and not given back.
    size_t InUse();
    // The rests of chunks so far, and the chunks resting now.
    size_t Rests();
    size_t Resting();
    // The chunks, and the chunk that `added` more blocks taken now would
    // ask for once the set has one (TableGrowth).
    TableGrowth Growth(size_t added = 1);

private:
    static constexpr size_t kNone = SIZE_MAX;
    struct Chunk {
        char* start;
        size_t blocks;
        uint64_t counted; // what the game heap counts of it while it is in use
        size_t inUse = 0;
        void* free = nullptr; // its freed blocks
        size_t freeCount = 0;
        bool resting = false;
        bool listed = false; // on withFree_ (a chunk that rested may stay there, its list empty)
    };
    struct Span {
        const char* start;
        const char* end;
        size_t chunk;
    };
    void* Obtain(bool orNone);
    size_t ChunkOf(const void* block) const;
    bool AddChunk(bool orNone);
    uint64_t ListBytes() const;
    // Free blocks outside chunk `index`: on the other chunks' lists, or
    // not handed out yet from another bump chunk.
    size_t RoomBeside(size_t index) const;
    void RestChunk(size_t index, bool givePages);

    std::mutex lock_;
    size_t size_;
    char* next_ = nullptr; // the first block of the bump chunk not yet handed out
    char* end_ = nullptr;
    size_t bump_ = kNone;  // the chunk next_ lies in
    size_t chunkBlocks_ = 0;
    size_t capacity_ = 0;
    size_t freeCount_ = 0;   // blocks on the chunks' lists
    size_t handedOut_ = 0;   // blocks taken and not given back
    std::atomic<uint64_t> chunkBytes_{0}; // of the chunks, as the game heap counts them
    std::atomic<uint64_t> listBytes_{0};  // of the lists below, the same way
    size_t rests_ = 0;
    // The lists grow together, to the capacity of chunks_, so that giving a
    // block back never allocates.
    std::vector<Chunk> chunks_;
    std::vector<Span> byAddress_; // the chunks in address order
    std::vector<size_t> withFree_; // chunks that may hold freed blocks
    std::vector<size_t> rested_;   // resting chunks, a heap whose top is the first in the set
};

// Asks for `lines` cache lines from `start` on, for a pass that will read
// them soon. A prefetch never faults, so any address will do.
inline void PrefetchLines(const void* start, int lines)
{
    const char* p = static_cast<const char*>(start);
    for (int line = 0; line < lines; line++)
        __builtin_prefetch(p + 64 * line);
}
