// Packed-file streams; see PackedFileStreams.h. Every stream of ours carries
// a Stream record in its hidden data. Positions are kept in 64 bits and
// handed to SDL as ints, so a package or file beyond 2 GiB is refused.
//
// A file stream remembers two positions: where the stdio file really stands
// (physical) and where its direct users left it (logical). A sub-stream read
// moves only the physical position; the next direct operation moves the
// file back to the logical one first. Memory streams need no such care: a
// sub-stream copies from the bytes at its own offset.
#include "game/PackedFileStreams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>

#include "device/ConfinedFiles.h"
#include "foundation/Allocation.h"
#include "game/GamePaths.h"

namespace {

// Serves SDL_RWops streams over stdio files, memory or mapped bytes, and slices of an open
// package. An opening function fills a Stream, NewRecord ties it to its callbacks, and StateOf
// leads from the SDL_RWops back to it. pack_table_install keeps the package stream and its entry
// list; pack_open looks names up there and returns sub-streams, whose reads go through RawReadAt
// to the package. One recursive lock covers the moves of a stream's position and its share count.
// SDL_RWclose gives up one share, and the last one releases what the stream owns.
constexpr Uint32 kStreamType = 0x50454C53; // "PELS"

enum class Kind { File, Memory, Packed };

// Beside kind and shares, a stream uses only the field group of its kind; the other groups keep
// their defaults.
struct Stream {
    Kind kind = Kind::File;
    // The opener's share. RetainStream adds one, and CloseStream releases the stream when the
    // count reaches 0.
    int shares = 1;
    // File
    FILE* fp = nullptr;
    int64_t physical = 0;
    int64_t logical = 0;
    // Memory (and mapped file)
    uint8_t* base = nullptr;
    int64_t here = 0;
    int64_t size = 0;
    // Set only for memory that rw_from_mem allocated itself: that may be enlarged and is freed on
    // close, a caller's buffer is neither.
    bool growable = false;
    // Non-null marks a mapped file, which MemWrite refuses to change and CloseStream unmaps.
    void* mapping = nullptr;
    size_t mappingLength = 0;
    // Packed sub-stream: [start, end) from the packed base of its package.
    SDL_RWops* shared = nullptr;
    int64_t packedBase = 0;
    int64_t total = 0;
    // An entry at offset 100 with size 50 has start 100 and end 150; with current at 120, the
    // position reported to SDL is 20.
    int64_t start = 0, current = 0, end = 0;
};

// The one package that pack_open searches. It owns the entry list and one share of the stream.
// installed can be true while shared is null, and then no name is found.
struct PackTable {
    bool installed = false;
    uint32_t base = 0;
    int64_t total = 0;
    SDL_RWops* shared = nullptr;
    PackedFileEntry* entries = nullptr;
};

std::atomic<bool> measuringHolds{false};
std::atomic<uint64_t> longestHold{0};

// The stream lock. It can time its holds (outermost lock to outermost
// unlock) for the benchmarks: music streamed on SDL's audio thread waits for
// whoever holds it.
class StreamMutex {
public:
    void lock()
    {
        mutex_.lock();
        if (depth_++ == 0 && measuringHolds.load(std::memory_order_relaxed))
            since_ = std::chrono::steady_clock::now();
    }
    void unlock()
    {
        // since_ is still zero when measuring was switched on in the middle of a hold; that hold
        // has no known start and is left out.
        if (--depth_ == 0 && measuringHolds.load(std::memory_order_relaxed) &&
            since_ != std::chrono::steady_clock::time_point()) {
            auto held = std::chrono::steady_clock::now() - since_;
            uint64_t ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(held).count());
            uint64_t seen = longestHold.load(std::memory_order_relaxed);
            // A failed exchange reloads seen, so the loop ends when ns is stored or a value at
            // least as large is already there.
            while (ns > seen && !longestHold.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
            }
        }
        if (depth_ == 0)
            since_ = std::chrono::steady_clock::time_point();
        mutex_.unlock();
    }

private:
    std::recursive_mutex mutex_;
    // Both only change while the mutex is held.
    int depth_ = 0;
    std::chrono::steady_clock::time_point since_;
};

StreamMutex& StreamLock()
{
    // Built on first use, so a static initialiser elsewhere that opens a stream finds the lock
    // ready.
    static StreamMutex lock;
    return lock;
}

PackTable table;
std::atomic<int> openStreams{0};

// Reads take the lock for at most this many bytes at a time: music streamed
// on SDL's audio thread reads between the pieces of a large read instead of
// waiting for all of it.
constexpr int64_t kLockedPiece = 256 << 10;

// Null for a null stream or one made elsewhere. The type is checked first, because another kind of
// stream uses its hidden data differently.
Stream* StateOf(SDL_RWops* rw)
{
    return rw && rw->type == kStreamType ? static_cast<Stream*>(rw->hidden.unknown.data1) : nullptr;
}

int CloseStream(SDL_RWops* rw);

// On failure s still belongs to the caller, who must release it and what it holds. Success raises
// openStreams, which the last close lowers again.
SDL_RWops* NewRecord(Stream* s, int (*seek)(SDL_RWops*, int, int), int (*read)(SDL_RWops*, void*, int, int),
                     int (*write)(SDL_RWops*, const void*, int, int))
{
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        SDL_SetError("Out of memory");
        return nullptr;
    }
    rw->seek = seek;
    rw->read = read;
    rw->write = write;
    rw->close = CloseStream;
    rw->type = kStreamType;
    rw->hidden.unknown.data1 = s;
    openStreams++;
    return rw;
}

// --- Raw access to the underlying file or bytes (lock held) ------------------

bool FileSeekTo(Stream* s, int64_t position)
{
    if (s->physical == position)
        return true;
    // fseek takes a long, which can be 32 bits wide, so a larger position is refused instead of
    // being cut.
    if (position > LONG_MAX || fseek(s->fp, static_cast<long>(position), SEEK_SET) != 0)
        return false;
    s->physical = position;
    return true;
}

// Bytes read from the underlying at position (files move physical). A
// sub-stream can itself be a package stream: a package found as an embedded
// file of the package opened before.
size_t RawReadAt(Stream* s, int64_t position, void* buffer, size_t bytes)
{
    // With packedBase 1000, start 200 and end 260, a read of 100 bytes at position 10 gives at =
    // 210, is cut to 50 bytes and goes to the outer stream at 1210. The recursion ends at a file
    // or memory stream.
    if (s->kind == Kind::Packed) {
        Stream* outer = StateOf(s->shared);
        int64_t at = s->start + position;
        if (!outer || position < 0 || at >= s->end)
            return 0;
        bytes = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(bytes), s->end - at));
        return RawReadAt(outer, s->packedBase + at, buffer, bytes);
    }
    if (s->kind == Kind::Memory) {
        if (position < 0 || position >= s->size)
            return 0;
        size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(bytes), s->size - position));
        std::memcpy(buffer, s->base + position, n);
        return n;
    }
    if (!FileSeekTo(s, position))
        return 0;
    size_t got = fread(buffer, 1, bytes, s->fp);
    s->physical += static_cast<int64_t>(got);
    return got;
}

// --- File streams --------------------------------------------------------------

// Puts the file back where its direct users left it.
bool FileRestore(Stream* s) { return FileSeekTo(s, s->logical); }

int FileSeek(SDL_RWops* rw, int offset, int whence)
{
    std::lock_guard<StreamMutex> hold(StreamLock());
    Stream* s = StateOf(rw);
    // SEEK_CUR counts from where the file stands, which a sub-stream read may have changed, so the
    // logical place is restored first. SEEK_SET does not depend on it.
    if (whence != SEEK_SET && !FileRestore(s)) {
        SDL_SetError("Error seeking in datastream");
        return -1;
    }
    if (fseek(s->fp, offset, whence) != 0) {
        SDL_SetError("Error seeking in datastream");
        // The real place is now unknown. A value of -1 differs from a logical position of 0 or
        // more, so the next FileRestore does seek.
        s->physical = -1;
        return -1;
    }
    long at = ftell(s->fp);
    if (at < 0 || at > INT_MAX) {
        SDL_SetError("Error seeking in datastream");
        s->physical = -1;
        return -1;
    }
    s->physical = s->logical = at;
    return static_cast<int>(at);
}

int FileRead(SDL_RWops* rw, void* buffer, int size, int count)
{
    Stream* s = StateOf(rw);
    if (size <= 0 || count <= 0)
        return 0;
    int64_t bytes = static_cast<int64_t>(size) * count, done = 0;
    while (done < bytes) {
        // The lock is taken afresh for each piece. A sub-stream may move the file in between,
        // which is why FileRestore runs on each round.
        std::lock_guard<StreamMutex> hold(StreamLock());
        if (!FileRestore(s)) {
            SDL_SetError("Error reading from datastream");
            break;
        }
        size_t want = static_cast<size_t>(std::min(kLockedPiece, bytes - done));
        size_t got = fread(static_cast<uint8_t*>(buffer) + done, 1, want, s->fp);
        if (got == 0 && ferror(s->fp))
            SDL_SetError("Error reading from datastream");
        long at = ftell(s->fp);
        s->physical = s->logical = at < 0 ? -1 : at;
        done += static_cast<int64_t>(got);
        if (got < want)
            break;
    }
    // Counts whole items: 10 bytes read with size 4 return 2, though the position has moved by 10.
    return static_cast<int>(done / size);
}

int FileWrite(SDL_RWops* rw, const void* buffer, int size, int count)
{
    // Unlike a read, a write is not split into pieces: one hold covers it all.
    std::lock_guard<StreamMutex> hold(StreamLock());
    Stream* s = StateOf(rw);
    if (size <= 0 || count <= 0)
        return 0;
    if (!FileRestore(s)) {
        SDL_SetError("Error writing to datastream");
        return 0;
    }
    size_t put = fwrite(buffer, static_cast<size_t>(size), static_cast<size_t>(count), s->fp);
    if (put == 0 && ferror(s->fp))
        SDL_SetError("Error writing to datastream");
    long at = ftell(s->fp);
    s->physical = s->logical = at < 0 ? -1 : at;
    return static_cast<int>(put);
}

// --- Memory streams ------------------------------------------------------------

bool MemGrow(Stream* s, int64_t length)
{
    if (length <= s->size)
        return true;
    if (length > INT_MAX)
        return false;
    auto* fresh = static_cast<uint8_t*>(engine_realloc(s->base, static_cast<size_t>(length)));
    if (!fresh)
        return false;
    // Zeroed so that a gap left by seeking past the end reads as zeros.
    std::memset(fresh + s->size, 0, static_cast<size_t>(length - s->size));
    s->base = fresh;
    s->size = length;
    return true;
}

int MemSeek(SDL_RWops* rw, int offset, int whence)
{
    std::lock_guard<StreamMutex> hold(StreamLock());
    Stream* s = StateOf(rw);
    // The valid references are 0 or more, so -1 can stand for an unknown whence.
    int64_t reference = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->here : whence == SEEK_END ? s->size : -1;
    if (reference < 0) {
        SDL_SetError("Unknown value for 'whence'");
        return -1;
    }
    // A target before the start becomes 0. Past the end, a growable stream is enlarged to reach it
    // and others stop at the end: with size 100, a seek to 150 gives 150 or 100.
    int64_t at = std::max<int64_t>(reference + offset, 0);
    if (at > s->size && !(s->growable && MemGrow(s, at)))
        at = s->size;
    s->here = at;
    return static_cast<int>(at);
}

int MemRead(SDL_RWops* rw, void* buffer, int size, int count)
{
    Stream* s = StateOf(rw);
    if (size <= 0 || count <= 0)
        return 0;
    int64_t bytes;
    {
        std::lock_guard<StreamMutex> hold(StreamLock());
        // Rounded down to whole items: with 10 bytes left and size 4, at most 8 bytes are read and
        // the last 2 stay.
        bytes = std::min<int64_t>(count, (s->size - s->here) / size) * size;
    }
    int64_t done = 0;
    while (done < bytes) {
        std::lock_guard<StreamMutex> hold(StreamLock());
        // The position and size are looked at again for each piece, as another user of the stream
        // may have changed them between two holds.
        int64_t n = std::min({kLockedPiece, bytes - done, s->size - s->here});
        if (n <= 0)
            break;
        std::memcpy(static_cast<uint8_t*>(buffer) + done, s->base + s->here, static_cast<size_t>(n));
        s->here += n;
        done += n;
    }
    return static_cast<int>(done / size);
}

int MemWrite(SDL_RWops* rw, const void* buffer, int size, int count)
{
    std::lock_guard<StreamMutex> hold(StreamLock());
    Stream* s = StateOf(rw);
    // A mapping is made with PROT_READ alone, so storing into it would crash the process.
    if (size <= 0 || count <= 0 || s->mapping)
        return 0;
    int64_t bytes = static_cast<int64_t>(size) * count;
    int64_t items = count;
    // If the bytes do not fit and the stream cannot grow, only the items that fit whole are
    // written: 10 bytes of room at size 4 take 2 items.
    if (s->here + bytes > s->size && !(s->growable && MemGrow(s, s->here + bytes)))
        items = (s->size - s->here) / size;
    if (items <= 0)
        return 0;
    std::memcpy(s->base + s->here, buffer, static_cast<size_t>(items * size));
    s->here += items * size;
    return static_cast<int>(items);
}

// --- Sub-streams -----------------------------------------------------------------

int PackedSeek(SDL_RWops* rw, int offset, int whence)
{
    std::lock_guard<StreamMutex> hold(StreamLock());
    Stream* p = StateOf(rw);
    int64_t reference = whence == SEEK_SET ? p->start : whence == SEEK_CUR ? p->current : whence == SEEK_END ? p->end : -1;
    if (reference < 0) {
        SDL_SetError("Unknown value for 'whence'");
        return -1;
    }
    if (!StateOf(p->shared))
        return -1;
    // Out-of-range targets are pulled back into the entry. With start 200 and end 260, SEEK_SET
    // with -300 lands on 200 and is reported as 0; with 500 it lands on 260 and is reported as 60.
    int64_t at = std::max(reference + offset, p->start);
    at = std::min({at, p->end, p->total - p->packedBase});
    p->current = std::max(at, p->start);
    return static_cast<int>(p->current - p->start);
}

int PackedRead(SDL_RWops* rw, void* buffer, int size, int count)
{
    Stream* p = StateOf(rw);
    if (size <= 0 || count <= 0)
        return 0;
    int64_t from, bytes;
    {
        std::lock_guard<StreamMutex> hold(StreamLock());
        if (!StateOf(p->shared) || p->current >= p->end)
            return 0;
        // Pieces are read at from + done, not at current, so they stay contiguous even if another
        // user moves this stream between two holds.
        from = p->current;
        bytes = std::min<int64_t>(count, (p->end - p->current) / size) * size;
    }
    int64_t done = 0;
    while (done < bytes) {
        std::lock_guard<StreamMutex> hold(StreamLock());
        Stream* s = StateOf(p->shared);
        int64_t want = std::min(kLockedPiece, bytes - done);
        size_t got = s ? RawReadAt(s, p->packedBase + from + done, static_cast<uint8_t*>(buffer) + done,
                                   static_cast<size_t>(want))
                       : 0;
        done += static_cast<int64_t>(got);
        if (static_cast<int64_t>(got) < want)
            break;
    }
    std::lock_guard<StreamMutex> hold(StreamLock());
    int64_t items = done / size;
    // After a short read the position advances by whole items only: 10 bytes at size 4 move it by
    // 8, where FileRead would stand at 10.
    p->current = from + items * size;
    return static_cast<int>(items);
}

// Embedded files are read-only, so a write reports 0 items.
int PackedWrite(SDL_RWops*, const void*, int, int) { return 0; }

// --- Close -------------------------------------------------------------------------

int CloseStream(SDL_RWops* rw)
{
    std::lock_guard<StreamMutex> hold(StreamLock());
    Stream* s = StateOf(rw);
    if (!s)
        return 0;
    // While other holders remain, a close only gives up one share; the steps below run for the
    // last one.
    if (--s->shares > 0)
        return 0;
    switch (s->kind) {
    case Kind::File:
        if (s->fp)
            fclose(s->fp);
        break;
    case Kind::Memory:
        if (s->mapping)
            munmap(s->mapping, s->mappingLength);
        else if (s->growable)
            engine_free(s->base);
        break;
    case Kind::Packed:
        // Gives back the share pack_open took. This re-enters CloseStream under the recursive lock
        // and may close the package itself.
        if (s->shared)
            SDL_RWclose(s->shared);
        break;
    }
    // Keeps the table from pointing at a freed stream; pack_open finds no package from then on.
    if (table.shared == rw)
        table.shared = nullptr;
    delete s;
    rw->type = 0;
    rw->hidden.unknown.data1 = nullptr;
    SDL_FreeRW(rw);
    openStreams--;
    return 0;
}

// Case matters, but '/' and '\' count as the same character, so "data\a.png" equals "data/a.png".
bool NamesEqual(const char* a, const char* b)
{
    for (;; a++, b++) {
        bool sepA = *a == '/' || *a == '\\', sepB = *b == '/' || *b == '\\';
        if (sepA != sepB || (!sepA && *a != *b))
            return false;
        if (!*a)
            return true;
    }
}

void FreeEntries(PackedFileEntry* e)
{
    while (e) {
        PackedFileEntry* next = e->next;
        delete e;
        e = next;
    }
}

// Measures by seeking to the end and then back to the old place. The result is -1 when the
// position or the end cannot be found.
int64_t StreamLength(SDL_RWops* rw)
{
    int here = SDL_RWtell(rw);
    int end = here >= 0 ? SDL_RWseek(rw, 0, RW_SEEK_END) : -1;
    if (here >= 0)
        SDL_RWseek(rw, here, RW_SEEK_SET);
    return end;
}

// A read stream over an open regular file, which it takes over: the file
// mapped read-only where it can (its own length), else through stdio. Null,
// with the descriptor closed, for anything but a regular file.
SDL_RWops* StreamOverFile(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    void* view = MAP_FAILED;
    // mmap refuses a length of 0, and a length above INT_MAX would not fit SDL's positions; such
    // files go to stdio instead.
    if (st.st_size > 0 && st.st_size <= INT_MAX)
        view = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
        FILE* file = fdopen(fd, "rb");
        if (!file) {
            close(fd);
            return nullptr;
        }
        // No cleanup is needed here if this fails: rw_from_fp closes the file, and the descriptor
        // with it.
        return rw_from_fp(file);
    }
    // A mapping stays valid after its descriptor is closed.
    close(fd);
    auto* s = new Stream;
    s->kind = Kind::Memory;
    s->base = static_cast<uint8_t*>(view);
    s->size = st.st_size;
    s->mapping = view;
    s->mappingLength = static_cast<size_t>(st.st_size);
    SDL_RWops* rw = NewRecord(s, MemSeek, MemRead, MemWrite);
    if (!rw) {
        munmap(view, s->mappingLength);
        delete s;
    }
    return rw;
}

FILE* OpenDiskFile(const char* name, const char* mode)
{
    if (!name || !*name || std::strlen(name) >= PATH_MAX)
        return nullptr;
    std::string path = NormalizedPath(name);
    // Only the 'r' modes require the file to exist; 'w' and 'a' may create it, so their path is
    // used unresolved.
    if (mode[0] == 'r')
        path = ResolveExistingPath(path);
    return fopen(path.c_str(), mode);
}

} // namespace

// --- Table ---------------------------------------------------------------------------

void pack_table_free()
{
    // Drops the names only. The stream share and the installed flag stay, for the caller to
    // replace or clear.
    std::lock_guard<StreamMutex> hold(StreamLock());
    FreeEntries(table.entries);
    table.entries = nullptr;
}

// Takes over the entry list, which is later deleted node by node, so each entry must come from
// new. The table takes its own share of the stream, and the caller still closes the one it has.
void pack_table_install(SDL_RWops* stream, uint32_t base, PackedFileEntry* entries)
{
    std::lock_guard<StreamMutex> hold(StreamLock());
    pack_table_free();
    // The old share goes before the new one is taken, so a caller that installs the same stream
    // again must hold a share itself.
    if (table.shared)
        SDL_RWclose(table.shared);
    // A stream that StateOf does not know cannot be shared; the table is then installed without
    // one, and pack_open returns null.
    table.shared = StateOf(stream) ? RetainStream(stream) : nullptr;
    table.installed = true;
    table.base = base;
    table.entries = entries;
    table.total = table.shared ? std::max<int64_t>(StreamLength(table.shared), 0) : 0;
}

// Sub-streams already open go on working, since each holds its own share of the package.
void pack_table_uninstall()
{
    std::lock_guard<StreamMutex> hold(StreamLock());
    pack_table_free();
    if (table.shared)
        SDL_RWclose(table.shared);
    table.shared = nullptr;
    table.installed = false;
}

bool pack_table_installed() { return table.installed; }

SDL_RWops* pack_open(const char* name, const char* mode)
{
    // Only the first two characters are compared, so "rb+" passes too, though writes to the
    // sub-stream store nothing.
    if (!name || !mode || std::strncmp(mode, "rb", 2) != 0)
        return nullptr;
    std::lock_guard<StreamMutex> hold(StreamLock());
    if (!table.installed || !table.shared)
        return nullptr;
    for (PackedFileEntry* e = table.entries; e; e = e->next) {
        if (!NamesEqual(e->name.c_str(), name))
            continue;
        auto* p = new Stream;
        p->kind = Kind::Packed;
        p->packedBase = table.base;
        p->total = table.total;
        // 64-bit ends: an entry cannot reach past the package.
        p->start = p->current = std::min<int64_t>(e->offset, table.total - table.base);
        // With base 1000 and total 1500, an entry at offset 400 with size 300 ends at 500 instead
        // of 700.
        p->end = std::min<int64_t>(static_cast<int64_t>(e->offset) + e->size, table.total - table.base);
        p->end = std::max(p->end, p->start);
        SDL_RWops* rw = NewRecord(p, PackedSeek, PackedRead, PackedWrite);
        if (!rw) {
            delete p;
            return nullptr;
        }
        // Taken once the record exists, so the failure path above has no share to give back. It
        // keeps the package open until this sub-stream closes.
        p->shared = RetainStream(table.shared);
        return rw;
    }
    return nullptr;
}

// Takes over file: it is closed here on failure, otherwise with the last share.
SDL_RWops* rw_from_fp(FILE* file)
{
    if (!file)
        return nullptr;
    auto* s = new Stream;
    s->fp = file;
    // A file already partly read continues from its present place.
    long at = ftell(file);
    s->physical = s->logical = at < 0 ? 0 : at;
    SDL_RWops* rw = NewRecord(s, FileSeek, FileRead, FileWrite);
    if (!rw) {
        fclose(file);
        delete s;
    }
    return rw;
}

// A null buffer with size 0 asks for a growable stream with memory of its own, 4 bytes at first.
// Any other buffer stays the caller's and must outlive the stream.
SDL_RWops* rw_from_mem(void* buffer, int size)
{
    auto* s = new Stream;
    s->kind = Kind::Memory;
    if (!buffer && size == 0) {
        s->growable = true;
        s->base = static_cast<uint8_t*>(engine_calloc(4, 1));
        s->size = s->base ? 4 : 0;
    } else {
        s->base = static_cast<uint8_t*>(buffer);
        s->size = buffer && size > 0 ? size : 0;
    }
    SDL_RWops* rw = NewRecord(s, MemSeek, MemRead, MemWrite);
    if (!rw) {
        if (s->growable)
            engine_free(s->base);
        delete s;
    }
    return rw;
}

// Works for mapped files as well. The pointer is only borrowed: growth may move the bytes, and the
// last close may release them.
bool rw_mem_contents(SDL_RWops* stream, const uint8_t** data, size_t* size)
{
    Stream* s = StateOf(stream);
    if (!s || s->kind != Kind::Memory)
        return false;
    *data = s->base;
    *size = static_cast<size_t>(s->size);
    return true;
}

SDL_RWops* rw_from_file(const char* name, const char* mode)
{
    if (!name || !mode)
        return nullptr;
    // Modes that do not begin with "rb" get null here and go on to the disk, even when an embedded
    // file has the same name.
    if (SDL_RWops* packed = pack_open(name, mode))
        return packed;
    if (FILE* f = OpenDiskFile(name, mode))
        return rw_from_fp(f);
    SDL_SetError("Couldn't open %s", name);
    return nullptr;
}

SDL_RWops* open_mapped_or_packed(const char* path)
{
    if (!path)
        return nullptr;
    // An embedded file is read where it lies; a disk file of the same name
    // is not consulted.
    if (SDL_RWops* packed = pack_open(path, "rb"))
        return packed;
    if (*path && std::strlen(path) < PATH_MAX) {
        std::string resolved = ResolveExistingPath(NormalizedPath(path));
        // Not blocking on the open of a pipe, which is refused anyway.
        int fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        // StreamOverFile takes over the descriptor and closes it on failure too, so nothing is
        // left to close here.
        if (fd >= 0)
            if (SDL_RWops* stream = StreamOverFile(fd))
                return stream;
    }
    SDL_SetError("Couldn't open %s", path);
    return nullptr;
}

// Does not look into the package; a caller that wants embedded files as well asks pack_open first.
SDL_RWops* open_confined(const char* folder, const char* name)
{
    if (!name)
        return nullptr;
    if (*name && std::strlen(name) < PATH_MAX) {
        int directory = confined_folder_open(folder);
        if (directory >= 0) {
            std::string target = confined_existing_name(directory, NormalizedPath(name));
            struct stat st;
            int fd = confined_open_regular(directory, target, st);
            // The opened file does not depend on the folder's descriptor, which is closed whether
            // or not the open succeeded.
            close(directory);
            if (fd >= 0)
                if (SDL_RWops* stream = StreamOverFile(fd))
                    return stream;
        }
    }
    SDL_SetError("Couldn't open %s", name);
    return nullptr;
}

// Bytes come back as 0 to 255, so a byte of 255 differs from the -1 for a null stream, the end or
// an error.
int rw_getc(SDL_RWops* stream)
{
    uint8_t c;
    return stream && SDL_RWread(stream, &c, 1, 1) == 1 ? c : -1;
}

// Writes the low 8 bits but returns c unchanged: 300 stores the byte 44 and returns 300.
int rw_putc(SDL_RWops* stream, int c)
{
    uint8_t b = static_cast<uint8_t>(c);
    return stream && SDL_RWwrite(stream, &b, 1, 1) == 1 ? c : -1;
}

// Each call on one of these streams must be matched by one more SDL_RWclose. Other streams come
// back uncounted.
SDL_RWops* RetainStream(SDL_RWops* stream)
{
    std::lock_guard<StreamMutex> hold(StreamLock());
    if (Stream* s = StateOf(stream))
        s->shares++;
    return stream;
}

// A result of 0 means a stream that was not made here.
int StreamShares(SDL_RWops* stream)
{
    std::lock_guard<StreamMutex> hold(StreamLock());
    Stream* s = StateOf(stream);
    return s ? s->shares : 0;
}

// Counts streams, not shares: one that was retained twice still counts once.
int OpenStreamCount() { return openStreams.load(); }

// Switching off resets the figure as well, so the longest hold must be fetched before measuring is
// ended.
void stream_lock_measure(bool on)
{
    longestHold.store(0, std::memory_order_relaxed);
    measuringHolds.store(on, std::memory_order_relaxed);
}

uint64_t stream_lock_longest_hold_ns() { return longestHold.load(std::memory_order_relaxed); }
