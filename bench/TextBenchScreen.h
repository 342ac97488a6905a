// The text benchmarks' screen: a 320 x 240 dummy screen with its render
// engine, and the font they set their texts in.
#pragma once
#include <SDL/SDL.h>

#include <vector>

#include "sprite/FontFixtures.h" // in tests/: fonts written by the vault writer
#include "sprite/GxRenderEngine.h"

// Letters a to z of five widths and six heights.
inline FontSpec BenchLetters()
{
    std::vector<GlyphSpec> letters;
    for (int i = 0; i < 26; i++)
        letters.push_back({3 + i % 5, 4 + i % 6});
    return LetterFont(letters);
}

struct TextBenchScreen {
    TextBenchScreen()
    {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
            SDL_Init(SDL_INIT_VIDEO);
        screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
        engine = new GxRenderEngine(screen);
    }
    ~TextBenchScreen() { delete engine; }
    TextBenchScreen(const TextBenchScreen&) = delete;
    TextBenchScreen& operator=(const TextBenchScreen&) = delete;

    SDL_Surface* screen = nullptr;
    GxRenderEngine* engine = nullptr;
};
