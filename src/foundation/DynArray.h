// DynArray: the engine's growable array. Capacities are powers of two: the
// array grows to the next one when an element does not fit and shrinks as
// soon as SetCount brings the count down to half of its capacity or below.
// Every element of the storage is constructed, also those behind the count,
// and elements are copied by assignment, never moved bytewise, because some
// element types (EngineString) point into themselves. Storage comes from the
// engine allocator, so a failed growth purges and retries; the only failure
// that comes back (while shutting down) leaves the array as it was.
//
// RemoveAt keeps the order at the cost of the shorter side: an element near
// the front is removed by moving the ones before it up and starting the
// array one element later in its storage (the storage then has `front`
// unused elements before `data`, until it is next reallocated). So removing
// the oldest element again and again costs as little as removing the newest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/Allocation.h"
#include "foundation/TableGrowth.h"

// The smallest power of two that is at least n; 1 for n <= 1. Wider than the
// counts so that a count near the int32 limit cannot wrap into a small one.
inline int64_t DynArrayPow2(int64_t n) {
    int64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

template <typename T>
struct DynArray {
    int32_t count = 0;
    int32_t capacity = 0;
    T* data = nullptr;
    uint8_t growOnIndex = 0;
    uint8_t zeroNewStorage = 0;
    int32_t front = 0;  // storage elements before data (after RemoveAt)

    constexpr DynArray() = default;
    DynArray(const DynArray& other) { Assign(other); }
    DynArray& operator=(const DynArray& other) {
        Assign(other);
        return *this;
    }
    ~DynArray() { FreeStorage(); }

    // Sets the capacity to exactly n (n <= 0 changes nothing); the count
    // becomes min(count, n).
    void Reallocate(int64_t n) {
        if (n <= 0 || n == capacity) return;
        T* fresh = AllocateStorage(n);
        if (fresh == nullptr) return;
        int32_t keep = count < n ? count : static_cast<int32_t>(n);
        CopyElements(fresh, data, keep);
        FreeStorage();
        data = fresh;
        front = 0;
        capacity = static_cast<int32_t>(n);
        count = keep;
    }

    void SetCount(int64_t n) {
        if (n < 0) n = 0;
        if (n == count) return;
        if (n >= capacity || (capacity >> 1) >= n) Reallocate(DynArrayPow2(n));
        if (n <= capacity) count = static_cast<int32_t>(n);
    }

    // SetCount that answers whether the array now holds n elements: false
    // only when its storage could not grow (it is then unchanged).
    bool Resize(int64_t n) {
        SetCount(n);
        return count == (n < 0 ? 0 : n);
    }

    // Count 0 with the storage kept, for arrays refilled every tick.
    void Truncate() { count = 0; }

    // Removes and returns the last element without shrinking, for pools
    // taken from and refilled every tick. The caller checks that the array
    // is not empty (this sits on the path of every pooled insertion).
    T PopBack() { return data[--count]; }

    // The array's storage, and what it takes if `added` more elements come
    // now (TableGrowth).
    TableGrowth Growth(int64_t added = 1) const {
        TableGrowth g;
        const T* storage = data != nullptr ? data - front : nullptr;
        const uint64_t bytes = uint64_t(front + capacity) * sizeof(T);
        g.Hold(storage, bytes);
        if (added > 0 && int64_t(count) + added > capacity)
            g.Step(uint64_t(DynArrayPow2(count + added)) * sizeof(T), storage, bytes);
        return g;
    }

    // Whether storage exists (some capacity was allocated), and the storage.
    bool HasStorage() const { return data != nullptr; }
    T* Data() { return data; }

    // A negative index counts as 0. With the grow-on-index flag an index at
    // or past the count extends the array; without it the index must be
    // below the count, and one that is not ends the program at once instead
    // of touching memory that is not the array's.
    T& At(int64_t i) {
        if (i < 0) i = 0;
        if (i >= count && growOnIndex) {
            if (i >= capacity) Reallocate(DynArrayPow2(i + 1));
            if (i < capacity) count = static_cast<int32_t>(i + 1);
        }
        if (i >= count) IndexFault(i);
        return data[i];
    }
    T& operator[](int64_t i) { return At(i); }
    const T& operator[](int64_t i) const {
        if (i < 0) i = 0;
        if (i >= count) IndexFault(i);
        return data[i];
    }

    // Appends a copy of v (which may be an element of this array) and
    // returns its index; appending never shrinks.
    int32_t PushBack(const T& v) {
        if (capacity < count + 1) {
            T copy(v);
            Reallocate(DynArrayPow2(int64_t(count) + 1));
            if (capacity < count + 1) return -1;
            data[count] = copy;
        } else {
            data[count] = v;
        }
        return count++;
    }

    // Removes the first element equal to v; the capacity is kept.
    int Remove(const T& v) {
        for (int32_t i = 0; i < count; i++) {
            if (!(data[i] == v)) continue;
            for (int32_t j = i + 1; j < count; j++) data[j - 1] = data[j];
            count--;
            return 1;
        }
        return 0;
    }

    // Removes element i (0 <= i < count), keeping the order of the others;
    // moves the elements on the shorter side of i.
    void RemoveAt(int32_t i) {
        if (i < 0 || i >= count) IndexFault(i);
        if (i < count - 1 - i) {
            for (int32_t j = i; j > 0; j--) data[j] = data[j - 1];
            data++;
            front++;
            capacity--;
        } else {
            for (int32_t j = i + 1; j < count; j++) data[j - 1] = data[j];
        }
        count--;
    }

    // Copies count, capacity, elements and both flags of other.
    void Assign(const DynArray& other) {
        if (&other == this) return;
        T* fresh = nullptr;
        if (other.capacity > 0) {
            fresh = AllocateStorage(other.capacity);
            if (fresh == nullptr) return;
            CopyElements(fresh, other.data, other.count);
        }
        FreeStorage();
        data = fresh;
        front = 0;
        capacity = fresh ? other.capacity : 0;
        count = fresh ? other.count : 0;
        growOnIndex = other.growOnIndex;
        zeroNewStorage = other.zeroNewStorage;
    }

    void Clear() {
        FreeStorage();
        data = nullptr;
        front = 0;
        count = 0;
        capacity = 0;
    }

    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

private:
    // Storage for n elements, all constructed; zero-filled first when the
    // flag asks for it, so the constructed elements stay intact.
    T* AllocateStorage(int64_t n) {
        uint64_t bytes = uint64_t(n) * sizeof(T);
        // A size that does not fit in 32 bits cannot be met: asking for all
        // of memory takes the allocator's out-of-memory path.
        if (n > INT32_MAX || bytes > 0xFFFFFFFFull) bytes = SIZE_MAX;
        T* fresh = static_cast<T*>(engine_malloc(static_cast<size_t>(bytes)));
        if (fresh == nullptr) return nullptr;
        if (zeroNewStorage) std::memset(static_cast<void*>(fresh), 0, static_cast<size_t>(bytes));
        if constexpr (!std::is_trivially_default_constructible_v<T>) {
            for (int64_t i = 0; i < n; i++) new (fresh + i) T();
        }
        return fresh;
    }

    static void CopyElements(T* to, const T* from, int32_t n) {
        if (n <= 0) return;
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), size_t(n) * sizeof(T));
        } else {
            for (int32_t i = 0; i < n; i++) to[i] = from[i];
        }
    }

    void FreeStorage() {
        if (data == nullptr) return;
        T* storage = data - front;
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (int32_t i = 0; i < front + capacity; i++) storage[i].~T();
        }
        engine_free(storage);
    }

    [[noreturn]] void IndexFault(int64_t i) const {
        std::fprintf(stderr, "DynArray: index %lld outside count %d\n", static_cast<long long>(i), count);
        std::abort();
    }
};
