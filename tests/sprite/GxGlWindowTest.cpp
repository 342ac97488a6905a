// The OpenGL ES renderer on a real window: SDL's X11 driver under a private
// Xvfb, the EGL context on SDL's own X window (llvmpipe presents through
// the X server). The window's picture, read back from the X server with
// xwd, matches the software renderer's frame of the same scene within the
// scene tests' tolerance; both are kept as PNG files in pictures/.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DrawFixtures.h"
#include "GlSceneSupport.h"
#include "support/XvfbSession.h"
#include "sprite/GxBox.h"
#include "sprite/GxCanvas.h"
#include "sprite/GxSprite.h"

namespace {

constexpr int kWindowW = 200, kWindowH = 150;

class GlWindowTest : public GlSceneTest {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xwd", "convert"})
            if (!ToolExists(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(server.Start());
        // SDL's video may be up already, on the dummy driver.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        GlSceneTest::SetUp();
    }
    void TearDown() override
    {
        if (!server.Display().empty())
            GlSceneTest::TearDown();
        server.Stop();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }


    XvfbSession server;
};

TEST_F(GlWindowTest, SceneOnTheWindowMatchesTheSoftwareFrame)
{
    GxSpriteResource* solid = SpriteOf("solid", {{RandomPicture(60, 40, 21, false, 20), 0, 0}});
    GxSpriteResource* glass = SpriteOf("glass", {{RandomPicture(50, 50, 22, true, 20), 0, 0}});
    GxCanvasResource* canvas = CanvasOf(RandomPicture(40, 30, 23, true, 10));
    const SceneBuilder build = [&](GxRenderEngine& e) {
        uint32_t background = 0xFF283C50u;
        e.SetBackground(&background);
        const int at[3][2] = {{10, 10}, {120, 20}, {70, 90}};
        for (auto& p : at) {
            GxSprite* s = new GxSprite(solid, nullptr);
            s->SetPosition(GxFixedFromPixel(p[0]), GxFixedFromPixel(p[1]));
            e.tree->AttachNode(nullptr, s);
        }
        GxSprite* g = new GxSprite(glass, nullptr);
        g->SetPosition(GxFixedFromPixel(40), GxFixedFromPixel(30));
        g->SetColorXform(GxColorXform::Make(220, 180, 255, 20, 10, 0, 200));
        e.tree->AttachNode(nullptr, g);
        GxCanvas* c = new GxCanvas(canvas, nullptr);
        c->SetPosition(GxFixedFromPixel(140), GxFixedFromPixel(100));
        e.tree->AttachNode(nullptr, c);
        GxBox* outline = new GxBox(50, 30, 0xFFF8FC00u, GxBoxResource::kOutline);
        outline->SetPosition(GxFixedFromPixel(130), GxFixedFromPixel(60));
        e.tree->AttachNode(nullptr, outline);
        GxBox* cross = new GxBox(21, 21, 0xC0F8FCF8u, GxBoxResource::kCrossHair);
        cross->SetPosition(GxFixedFromPixel(30), GxFixedFromPixel(110));
        e.tree->AttachNode(nullptr, cross);
    };

    const Picture565 soft = RenderScene(false, kWindowW, kWindowH, build);
    ASSERT_FALSE(soft.px.empty());

    SDL_Surface* s = cevideo_set_mode(kWindowW, kWindowH, 16, SDL_OPENGL);
    ASSERT_TRUE(s && (s->flags & SDL_OPENGL)) << SDL_GetError();
    EXPECT_EQ(TheGlesDriver().offscreen, 0) << "a window surface, not a pbuffer";
    ASSERT_NE(TheGlesDriver().nativeDisplay, nullptr);
    GxRenderEngine* engine = new GxRenderEngine(s);
    build(*engine);
    engine->Draw();  // presents through eglSwapBuffers
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    ASSERT_NE(TheGlesDriver().nativeWindow, 0u);
    const std::string id = std::to_string(TheGlesDriver().nativeWindow);
    // The X server shows the frame when it gets to it.
    const std::vector<uint16_t> shot =
        CaptureWindowShowing(
            id, kWindowW, kWindowH, "gl-window",
            [&](const std::vector<uint16_t>& picture) {
                return picture.size() == soft.px.size() &&
                       Compare565(soft, Picture565{kWindowW, kWindowH, picture}, 2).beyond == 0;
            },
            [] {
                SDL_Event event;
                while (SDL_PollEvent(&event)) {
                }
                SDL_Delay(20);
            });
    ASSERT_EQ(shot.size(), (size_t)kWindowW * kWindowH) << "the window could not be read back";
    const Picture565 window{kWindowW, kWindowH, shot};
    EXPECT_TRUE(WritePicture("gl-window-soft", soft));
    const PictureDiff d = Compare565(soft, window, 2);
    EXPECT_EQ(d.beyond, 0) << d.beyond << " pixels beyond 2 steps, the first at " << d.first;
    std::printf("window: largest difference %d step(s) of RGB565\n", d.largest);

    delete engine;
    delete solid;
    delete glass;
    delete canvas;
}

} // namespace
