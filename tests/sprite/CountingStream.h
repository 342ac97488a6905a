// A read-only SDL stream over a memory block that counts how often it is
// closed, so that tests can see who closes a vault's stream, and when.
#pragma once
#include <SDL/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

struct CountingStream {
    std::vector<uint8_t> bytes;
    int closes = 0;

    // A new stream over the bytes, positioned at start; closing it frees it
    // and counts.
    SDL_RWops* Open(int start = 0)
    {
        SDL_RWops* rw = SDL_AllocRW();
        rw->hidden.unknown.data1 = new Cursor{this, start};
        rw->seek = Seek;
        rw->read = Read;
        rw->write = Write;
        rw->close = Close;
        return rw;
    }

private:
    struct Cursor {
        CountingStream* owner;
        int position;
    };
    static Cursor& At(SDL_RWops* rw) { return *static_cast<Cursor*>(rw->hidden.unknown.data1); }

    static int Seek(SDL_RWops* rw, int offset, int whence)
    {
        Cursor& c = At(rw);
        int size = (int)c.owner->bytes.size();
        int base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? c.position : size;
        int to = base + offset;
        if (to < 0 || to > size)
            return -1;
        c.position = to;
        return to;
    }
    static int Read(SDL_RWops* rw, void* ptr, int size, int maxnum)
    {
        Cursor& c = At(rw);
        if (size <= 0 || maxnum <= 0)
            return 0;
        int left = (int)c.owner->bytes.size() - c.position;
        int n = std::min(maxnum, left / size);
        std::memcpy(ptr, c.owner->bytes.data() + c.position, (size_t)n * (size_t)size);
        c.position += n * size;
        return n;
    }
    static int Write(SDL_RWops*, const void*, int, int) { return 0; }
    static int Close(SDL_RWops* rw)
    {
        Cursor* c = static_cast<Cursor*>(rw->hidden.unknown.data1);
        c->owner->closes++;
        delete c;
        SDL_FreeRW(rw);
        return 0;
    }
};
