// Blocks from 64-byte aligned chunks, with a list of freed blocks.
#include "foundation/ChunkedBlocks.h"

#include <algorithm>
#include <new>

namespace {

constexpr size_t kLine = 64;
constexpr size_t kFirstChunk = 64, kLargestChunk = 4096;

size_t NextChunkBlocks(size_t last)
{
    return last == 0 ? kFirstChunk : last < kLargestChunk ? 2 * last : last;
}

// What the game heap counts of a block of `bytes`.
uint64_t Counted(const void* block, uint64_t bytes)
{
    TableGrowth g;
    g.Hold(block, bytes);
    return g.held;
}

} // namespace

ChunkedBlocks::ChunkedBlocks(size_t blockSize)
    : size_(((blockSize < sizeof(void*) ? sizeof(void*) : blockSize) + kLine - 1) / kLine * kLine)
{
}

ChunkedBlocks::~ChunkedBlocks()
{
    for (void* chunk : chunks_)
        ::operator delete(chunk, std::align_val_t(kLine));
}

void* ChunkedBlocks::Take()
{
    return Obtain(false);
}

void* ChunkedBlocks::TakeOrNone()
{
    return Obtain(true);
}

void* ChunkedBlocks::Obtain(bool orNone)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (free_) {
        void* block = free_;
        free_ = *static_cast<void**>(block);
        freeCount_--;
        return block;
    }
    if (next_ == end_) {
        const size_t blocks = NextChunkBlocks(chunkBlocks_);
        chunks_.reserve(chunks_.size() + 1);
        byAddress_.reserve(byAddress_.size() + 1);
        listBytes_.store(Counted(chunks_.data(), chunks_.capacity() * sizeof(void*)) +
                             Counted(byAddress_.data(), byAddress_.capacity() * sizeof(Span)),
                         std::memory_order_relaxed);
        char* chunk = static_cast<char*>(orNone ? ::operator new(blocks * size_, std::align_val_t(kLine), std::nothrow)
                                                : ::operator new(blocks * size_, std::align_val_t(kLine)));
        if (!chunk)
            return nullptr;
        chunkBlocks_ = blocks;
        // What the game heap counts of it: nothing of a chunk made before
        // the game ran.
        if (GameHeapOwns(chunk))
            chunkBytes_.fetch_add(GameHeapBlockSize(chunk), std::memory_order_relaxed);
        chunks_.push_back(chunk);
        Span span{chunk, chunk + blocks * size_};
        byAddress_.insert(std::upper_bound(byAddress_.begin(), byAddress_.end(), span,
                                           [](const Span& a, const Span& b) { return a.start < b.start; }),
                          span);
        next_ = chunk;
        end_ = chunk + chunkBlocks_ * size_;
        capacity_ += chunkBlocks_;
    }
    void* block = next_;
    next_ += size_;
    return block;
}

bool ChunkedBlocks::Holds(const void* block)
{
    const char* at = static_cast<const char*>(block);
    std::lock_guard<std::mutex> hold(lock_);
    auto after = std::upper_bound(byAddress_.begin(), byAddress_.end(), at,
                                  [](const char* a, const Span& s) { return a < s.start; });
    return after != byAddress_.begin() && at < (after - 1)->end;
}

void ChunkedBlocks::Give(void* block)
{
    if (!block)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    *static_cast<void**>(block) = free_;
    free_ = block;
    freeCount_++;
}

TableGrowth ChunkedBlocks::Growth(size_t added)
{
    // The chunks and the lists of them; the lists grow by one with each.
    TableGrowth g;
    g.held = chunkBytes_.load(std::memory_order_relaxed) + listBytes_.load(std::memory_order_relaxed);
    if (added == 0)
        return g;
    std::lock_guard<std::mutex> hold(lock_);
    // A set that has no chunk yet takes its small first one when it is
    // first used, not with whatever comes next.
    size_t room = freeCount_ + size_t(end_ - next_) / size_;
    if (capacity_ > 0 && added > room) {
        g.Step(NextChunkBlocks(chunkBlocks_) * size_);
        g.Step((chunks_.size() + 1) * sizeof(void*), chunks_.data(), chunks_.capacity() * sizeof(void*));
        g.Step((byAddress_.size() + 1) * sizeof(Span), byAddress_.data(), byAddress_.capacity() * sizeof(Span));
    }
    return g;
}
