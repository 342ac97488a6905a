// Plain SDL surfaces for the blitter and frame tests: RGB565 surfaces filled
// with seeded noise, so that a reference and a destination start out equal,
// and the visible bytes of a surface (rows without their padding) to compare.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <random>
#include <vector>

inline SDL_Surface* Make565(int w, int h)
{
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
}

inline void FillRandom(SDL_Surface* s, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w * s->format->BytesPerPixel; x++)
            ((uint8_t*)s->pixels)[y * s->pitch + x] = (uint8_t)rng();
}

// An RGB565 surface of seeded noise: equal seeds give equal surfaces.
inline SDL_Surface* MakeRandom565(int w, int h, uint32_t seed)
{
    SDL_Surface* s = Make565(w, h);
    FillRandom(s, seed);
    return s;
}

inline std::vector<uint8_t> Bytes(SDL_Surface* s)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < s->h; y++) {
        const uint8_t* row = (const uint8_t*)s->pixels + y * s->pitch;
        out.insert(out.end(), row, row + s->w * s->format->BytesPerPixel);
    }
    return out;
}
