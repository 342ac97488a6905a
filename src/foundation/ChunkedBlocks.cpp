// Blocks from 64-byte aligned chunks, with a list of freed blocks per chunk.
#include "foundation/ChunkedBlocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <new>

#include "foundation/Poisoned.h"

namespace {

constexpr size_t kLine = 64;
constexpr size_t kFirstChunk = 64, kLargestChunk = 4096;

// The sizes run 64, 128, 256 and so on to 4096 blocks, and stay there.
size_t NextChunkBlocks(size_t last)
{
    return last == 0 ? kFirstChunk : last < kLargestChunk ? 2 * last : last;
}

// The capacity the lists of chunks grow to when they are full.
size_t GrownListCapacity(size_t capacity)
{
    return std::max<size_t>(8, 2 * capacity);
}

// What the game heap counts of a block of `bytes`.
uint64_t Counted(const void* block, uint64_t bytes)
{
    TableGrowth g;
    g.Hold(block, bytes);
    return g.held;
}

} // namespace

// Rounds the block size up to whole lines: 1 becomes 64 and 65 becomes 128. A block must hold at
// least a pointer, since a freed one keeps the link to the next in its first word.
ChunkedBlocks::ChunkedBlocks(size_t blockSize)
    : size_(((blockSize < sizeof(void*) ? sizeof(void*) : blockSize) + kLine - 1) / kLine * kLine)
{
}

ChunkedBlocks::~ChunkedBlocks()
{
    // RestChunk took a resting chunk off the game heap's count, so it is added back first;
    // otherwise the free would subtract it a second time.
    for (Chunk& chunk : chunks_) {
        // The free takes off what the heap counts of the block.
        if (chunk.resting)
            GameHeapCount(int64_t(chunk.counted));
        UnpoisonBytes(chunk.start, chunk.blocks * size_);
        ::operator delete(chunk.start, std::align_val_t(kLine));
    }
}

void* ChunkedBlocks::Take()
{
    return Obtain(false);
}

void* ChunkedBlocks::TakeOrNone()
{
    return Obtain(true);
}

uint64_t ChunkedBlocks::ListBytes() const
{
    return Counted(chunks_.data(), chunks_.capacity() * sizeof(Chunk)) +
           Counted(byAddress_.data(), byAddress_.capacity() * sizeof(Span)) +
           Counted(withFree_.data(), withFree_.capacity() * sizeof(size_t)) +
           Counted(rested_.data(), rested_.capacity() * sizeof(size_t));
}

bool ChunkedBlocks::AddChunk(bool orNone)
{
    // All four lists get the same capacity here. A chunk stands at most once on withFree_ (its
    // listed flag) and once on rested_ (its resting flag), so the pushes in Give and RestChunk
    // always find room.
    if (chunks_.size() == chunks_.capacity()) {
        const size_t capacity = GrownListCapacity(chunks_.capacity());
        chunks_.reserve(capacity);
        byAddress_.reserve(capacity);
        withFree_.reserve(capacity);
        rested_.reserve(capacity);
        listBytes_.store(ListBytes(), std::memory_order_relaxed);
    }
    const size_t blocks = NextChunkBlocks(chunkBlocks_);
    char* chunk = static_cast<char*>(orNone ? ::operator new(blocks * size_, std::align_val_t(kLine), std::nothrow)
                                            : ::operator new(blocks * size_, std::align_val_t(kLine)));
    // chunkBlocks_ is still unchanged at this point, so the next attempt asks for a chunk of the
    // same size.
    if (!chunk)
        return false;
    chunkBlocks_ = blocks;
    PoisonBytes(chunk, blocks * size_);
    // What the game heap counts of it: nothing of a chunk made before the
    // game ran.
    const uint64_t counted = GameHeapOwns(chunk) ? GameHeapBlockSize(chunk) : 0;
    chunkBytes_.fetch_add(counted, std::memory_order_relaxed);
    const size_t index = chunks_.size();
    chunks_.push_back(Chunk{chunk, blocks, counted});
    Span span{chunk, chunk + blocks * size_, index};
    // Kept sorted by start for the binary search in ChunkOf. The span refers to its chunk by
    // index, which stays valid because chunks_ only ever grows at its end.
    byAddress_.insert(std::upper_bound(byAddress_.begin(), byAddress_.end(), span,
                                       [](const Span& a, const Span& b) { return a.start < b.start; }),
                      span);
    // Obtain calls this only when next_ has reached end_, so no block of the previous bump chunk
    // is lost by moving on.
    bump_ = index;
    next_ = chunk;
    end_ = chunk + blocks * size_;
    capacity_ += blocks;
    return true;
}

// Tries the sources in order: freed blocks, the rest of the bump chunk, a resting chunk, and last
// a new chunk from the heap.
void* ChunkedBlocks::Obtain(bool orNone)
{
    std::lock_guard<std::mutex> hold(lock_);
    while (!withFree_.empty()) {
        Chunk& chunk = chunks_[withFree_.back()];
        if (void* block = chunk.free) {
            // The link to the next freed block lies inside the poisoned block, so it must be
            // unpoisoned before it is read.
            UnpoisonBytes(block, size_);
            chunk.free = *static_cast<void**>(block);
            chunk.freeCount--;
            chunk.inUse++;
            freeCount_--;
            handedOut_++;
            return block;
        }
        // The chunk's list is empty, either used up here or cleared when it rested. Its entry is
        // dropped only now, which spares RestChunk a search through withFree_.
        chunk.listed = false;
        withFree_.pop_back();
    }
    if (next_ == end_) {
        if (!rested_.empty()) {
            // A rested chunk counts again once it is used: the first in the
            // set, the smallest.
            std::pop_heap(rested_.begin(), rested_.end(), std::greater<>());
            bump_ = rested_.back();
            rested_.pop_back();
            Chunk& chunk = chunks_[bump_];
            chunk.resting = false;
            GameHeapCount(int64_t(chunk.counted));
            chunkBytes_.fetch_add(chunk.counted, std::memory_order_relaxed);
            // Blocks are handed out from the chunk's start again; the old free list went when it
            // rested, and none of its blocks is in use.
            next_ = chunk.start;
            end_ = chunk.start + chunk.blocks * size_;
        } else if (!AddChunk(orNone)) {
            return nullptr;
        }
    }
    void* block = next_;
    next_ += size_;
    UnpoisonBytes(block, size_);
    chunks_[bump_].inUse++;
    handedOut_++;
    return block;
}

// Finds the first chunk that starts beyond the address; only the one before it can hold the block.
// With chunks at 0x1000 to 0x2000 and 0x5000 to 0x6000, 0x1800 falls in the first, while 0x3000
// lies past its end and gives kNone. The caller holds the lock.
size_t ChunkedBlocks::ChunkOf(const void* block) const
{
    const char* at = static_cast<const char*>(block);
    auto after = std::upper_bound(byAddress_.begin(), byAddress_.end(), at,
                                  [](const char* a, const Span& s) { return a < s.start; });
    return after != byAddress_.begin() && at < (after - 1)->end ? (after - 1)->chunk : kNone;
}

bool ChunkedBlocks::Holds(const void* block)
{
    std::lock_guard<std::mutex> hold(lock_);
    return ChunkOf(block) != kNone;
}

void ChunkedBlocks::Give(void* block)
{
    if (!block)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    const size_t index = ChunkOf(block);
    // A block from outside the set is left alone.
    if (index == kNone)
        return;
    Chunk& chunk = chunks_[index];
    *static_cast<void**>(block) = chunk.free;
    // Comes after the link has been written into the first word, which poisoned memory would not
    // allow.
    PoisonBytes(block, size_);
    chunk.free = block;
    chunk.freeCount++;
    chunk.inUse--;
    freeCount_++;
    handedOut_--;
    if (!chunk.listed) {
        chunk.listed = true;
        withFree_.push_back(index);
    }
    // With 4000 blocks still handed out the margin is 500, but only 256 for a chunk of 256 blocks;
    // with 100 handed out it is the minimum of 64.
    const size_t margin = std::min(chunk.blocks, std::max(kFirstChunk, handedOut_ / 8));
    if (chunk.inUse == 0 && RoomBeside(index) >= margin)
        RestChunk(index, true);
}

size_t ChunkedBlocks::RoomBeside(size_t index) const
{
    // Blocks not yet handed out of this chunk itself do not count, as they would rest with it.
    // With 300 freed blocks, 256 of them in this chunk, and 40 left in another bump chunk, the
    // room is 84.
    const size_t unbumped = bump_ == index ? 0 : size_t(end_ - next_) / size_;
    return freeCount_ - chunks_[index].freeCount + unbumped;
}

// The caller holds the lock and has checked that the chunk has no block in use and is not resting
// already; a second call would take its count off twice.
void ChunkedBlocks::RestChunk(size_t index, bool givePages)
{
    Chunk& chunk = chunks_[index];
    chunk.resting = true;
    freeCount_ -= chunk.freeCount;
    chunk.free = nullptr; // its place on withFree_ goes when Obtain meets it
    chunk.freeCount = 0;
    // With next_ equal to end_, the next Obtain that finds no freed block picks a resting chunk or
    // makes a new one.
    if (bump_ == index) {
        bump_ = kNone;
        next_ = end_ = nullptr;
    }
    GameHeapCount(-int64_t(chunk.counted));
    chunkBytes_.fetch_sub(chunk.counted, std::memory_order_relaxed);
    rested_.push_back(index);
    std::push_heap(rested_.begin(), rested_.end(), std::greater<>());
    rests_++;
    // The whole pages inside the chunk; its ends may share pages with other
    // blocks of the heap. A chunk's pages take up to a millisecond or so to
    // give back.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // The start rounds up and the end down. With 4096-byte pages, a chunk from 0x10040 to 0x12040
    // gives back only 0x11000 to 0x12000, and one ending at 0x11040 gives back nothing.
    const uintptr_t from = (uintptr_t(chunk.start) + page - 1) & ~(page - 1);
    const uintptr_t to = (uintptr_t(chunk.start) + chunk.blocks * size_) & ~(page - 1);
    // This wipes the links stored in the freed blocks, which is why the chunk's list had to be
    // emptied above.
    if (givePages && to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    PoisonBytes(chunk.start, chunk.blocks * size_);
}

void ChunkedBlocks::Rest(bool (*stop)())
{
    std::lock_guard<std::mutex> hold(lock_);
    bool stopped = false;
    for (size_t i = 0; i < chunks_.size(); i++) {
        if (chunks_[i].resting || chunks_[i].inUse > 0)
            continue;
        // Once stop has answered true it is not asked again; the remaining chunks still get their
        // bookkeeping, without the madvise.
        stopped = stopped || (stop && stop());
        RestChunk(i, !stopped);
    }
}

size_t ChunkedBlocks::InUse()
{
    std::lock_guard<std::mutex> hold(lock_);
    return handedOut_;
}

size_t ChunkedBlocks::Rests()
{
    std::lock_guard<std::mutex> hold(lock_);
    return rests_;
}

size_t ChunkedBlocks::Resting()
{
    std::lock_guard<std::mutex> hold(lock_);
    return rested_.size();
}

TableGrowth ChunkedBlocks::Growth(size_t added)
{
    // The chunks and the lists of them.
    TableGrowth g;
    // Both totals are atomics, so a caller that passes 0 gets its answer without waiting for the
    // lock.
    g.held = chunkBytes_.load(std::memory_order_relaxed) + listBytes_.load(std::memory_order_relaxed);
    if (added == 0)
        return g;
    std::lock_guard<std::mutex> hold(lock_);
    // A set that has no chunk yet takes its small first one when it is
    // first used, not with whatever comes next.
    size_t room = freeCount_ + size_t(end_ - next_) / size_;
    if (added <= room || capacity_ == 0)
        return g;
    // The front of the heap is the chunk that Obtain would take next.
    if (!rested_.empty()) {
        // A rested chunk, which then counts again.
        g.next += chunks_[rested_.front()].counted;
        return g;
    }
    // Follows AddChunk and must change with it: after a chunk of 128 blocks of 64 bytes, the next
    // step is 256 blocks, 16384 bytes, plus the four lists if chunks_ is full.
    g.Step(NextChunkBlocks(chunkBlocks_) * size_);
    if (chunks_.size() == chunks_.capacity()) {
        const size_t capacity = GrownListCapacity(chunks_.capacity());
        g.Step(capacity * sizeof(Chunk), chunks_.data(), chunks_.capacity() * sizeof(Chunk));
        g.Step(capacity * sizeof(Span), byAddress_.data(), byAddress_.capacity() * sizeof(Span));
        g.Step(capacity * sizeof(size_t), withFree_.data(), withFree_.capacity() * sizeof(size_t));
        g.Step(capacity * sizeof(size_t), rested_.data(), rested_.capacity() * sizeof(size_t));
    }
    return g;
}
