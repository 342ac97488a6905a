// The open stream of a resource vault, shared by the vault and by every lazy
// frame that reloads its pixels from it. The holder is counted, and the
// stream closes when the last holder lets go: a vault that loads another
// index only lets go of its own count, so the frames of sprites it loaded
// before still reload from the stream they came from.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <unordered_set>

//
// The stream is the game's (another game opens its own), so it also keeps
// what the game was told of its damage: a damaged resource or frame is named
// on standard error once, however often it is loaded again, and named again
// by the next game.
class GxVaultStream {
public:
    // Takes the stream, with one count for the caller; it is closed when the
    // last holder lets go.
    static GxVaultStream* Open(SDL_RWops* rw);

    void Retain() { refs++; }
    void Release();

    // Whether the damage found at a position of the vault (a resource's
    // record, a frame's pixel data) is named for the first time.
    bool FirstDamageReport(uint32_t position) { return damageNamed.insert(position).second; }

    SDL_RWops* rw = nullptr;

private:
    GxVaultStream() = default;
    ~GxVaultStream();
    int32_t refs = 1;
    // One entry a damaged record or block, which the game's package holds.
    std::unordered_set<uint32_t> damageNamed;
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
