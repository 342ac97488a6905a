// A picture of what the 16-bit screen should show, put together from
// rectangles of one colour, and the check that compares the screen with it
// pixel by pixel after writing the screen as a PNG file for a person to see.
#pragma once
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SpriteTestScreen.h"
#include "support/PngWriter.h"

inline uint16_t To565(uint32_t argb)
{
    return (uint16_t)(((argb >> 19) & 31) << 11 | ((argb >> 10) & 63) << 5 | ((argb >> 3) & 31));
}

struct ExpectedPicture {
    int width, height;
    std::vector<uint16_t> px;

    ExpectedPicture(int w, int h) : width(w), height(h), px((size_t)w * h, 0) {}
    void Rect(int x0, int y0, int w, int h, uint32_t argb)
    {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++)
                px[(size_t)y * width + x] = To565(argb);
    }
};

// Writes the screen to <pictures>/<file>.png and reports up to five wrong
// pixels.
inline void ExpectScreen(SDL_Surface* screen, const std::string& file, const ExpectedPicture& expected)
{
    const std::string path = PictureFolder() + file + ".png";
    ASSERT_TRUE(WritePng565(path, screen)) << path;
    int wrong = 0;
    for (int y = 0; y < expected.height; y++)
        for (int x = 0; x < expected.width; x++) {
            const uint16_t want = expected.px[(size_t)y * expected.width + x];
            if (PixelAt(screen, x, y) != want && wrong++ < 5)
                ADD_FAILURE() << file << " at " << x << "," << y << ": " << std::hex << PixelAt(screen, x, y)
                              << " expected " << want;
        }
    EXPECT_EQ(wrong, 0) << file;
}
