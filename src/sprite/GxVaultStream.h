// The open stream of a resource vault, shared by the vault and by every lazy
// frame that reloads its pixels from it. The holder is counted: the vault
// closes the stream when it loads another index or dies, and a frame that
// outlives the stream then finds it closed and draws nothing, instead of
// reading through a dangling pointer.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

class GxVaultStream {
public:
    // Takes the stream; it is closed by Close or when the last holder lets go.
    static GxVaultStream* Open(SDL_RWops* rw);

    void Retain() { refs++; }
    void Release();
    // Closes the stream; holders keep the (now closed) holder.
    void Close();

    SDL_RWops* rw = nullptr;

private:
    GxVaultStream() = default;
    ~GxVaultStream();
    int32_t refs = 1;
};

// Position of the vault stream, saved on construction and restored on
// destruction, so that a lazy load leaves the shared stream where it was.
class GxStreamPositionGuard {
public:
    explicit GxStreamPositionGuard(SDL_RWops* rw) : rw_(rw), pos_(rw ? SDL_RWtell(rw) : -1) {}
    ~GxStreamPositionGuard()
    {
        if (rw_ && pos_ >= 0)
            SDL_RWseek(rw_, pos_, RW_SEEK_SET);
    }
    GxStreamPositionGuard(const GxStreamPositionGuard&) = delete;
    GxStreamPositionGuard& operator=(const GxStreamPositionGuard&) = delete;

private:
    SDL_RWops* rw_;
    int pos_;
};
