// Scenes drawn twice, by the software renderer on the display driver's
// 16-bit screen and by the OpenGL ES renderer on Mesa's llvmpipe, and
// compared pixel by pixel. The GL picture is read back with glReadPixels
// (8 bits a channel) and cut to RGB565 the way the software screen stores
// colours (the top bits of each channel), so the two meet in one format.
// Both pictures are written as PNG files beside the test program.
#pragma once
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/DeviceSystem.h"
#include "device/DisplayDriver.h"
#include "device/GlesLoader.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"

// A picture in RGB565, row by row.
struct Picture565 {
    int width = 0, height = 0;
    std::vector<uint16_t> px;
    uint16_t At(int x, int y) const { return px[(size_t)y * width + x]; }
};

// Per-pixel difference of two pictures: the largest difference of any 565
// field (5 bits red and blue, 6 bits green) and the pixels beyond a limit.
struct PictureDiff {
    int largest = 0;
    int beyond = 0;
    std::string first;  // where the first pixel beyond the limit is
};

PictureDiff Compare565(const Picture565& a, const Picture565& b, int limit);
bool WritePicture(const std::string& name, const Picture565& p);

// Reads the GL surface back; empty without an OpenGL ES mode.
Picture565 ReadGlScreen(int w, int h);
Picture565 ReadSoftScreen(const SDL_Surface* s);

// Sets a w x h mode (OpenGL ES or not) through the display driver, builds a
// render engine over it, lets build fill the tree, draws one frame and
// returns the picture. The engine goes again afterwards (with the nodes);
// resources the scene uses belong to the caller.
using SceneBuilder = std::function<void(GxRenderEngine& engine)>;
Picture565 RenderScene(bool gl, int w, int h, const SceneBuilder& build);

class GlSceneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Renders the scene both ways and expects every pixel within limit 565
    // steps per field; writes gl-NAME-soft.png and gl-NAME-gl.png.
    void ExpectSame(const std::string& name, int w, int h, int limit, const SceneBuilder& build);
};
