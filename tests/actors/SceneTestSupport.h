// Shared set-up of the scene tests: the actor test screen with the real
// Axis as the root (and its activation-events canvas) and the real scene
// objects behind the actor scene port.
#pragma once
#include "actors/ActorTestSupport.h"
#include "actors/ActivationRegion.h"
#include "actors/Axis.h"

class SceneTest : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        InstallActorScenePort(nullptr);
        root->~Actor();
        engine->rootActor = nullptr;
        axis = new Axis;
        root = axis;
    }
    void TearDown() override
    {
        engine->running = 0;
        engine->clearingInProgress = 1;
        ActivationRegion::DestroyAll();
        DestroyAllPooledActors();
        engine->clearingInProgress = 0;
        delete axis;
        axis = nullptr;
        // The plain root's block, destroyed in SetUp: not the engine's root.
        root = reinterpret_cast<Actor*>(rootStorage);
        ActorTest::TearDown();
    }

    Axis* axis = nullptr;
};

#include <string>
#include <utility>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "sprite/GxSpriteResource.h"
#include "support/PngWriter.h"
#include "support/VaultWriter.h"

// A solid frame of a sprite action: width, height, colour, hot spot at 0.
struct SolidFrame {
    int32_t width, height;
    uint32_t argb;
};

// Enters a sprite resource of that name into the vault, its actions made of
// solid frames, read through the vault's own record reader.
inline GxSpriteResource* AddSprite(GxVault* vault, const std::string& name,
                                   const std::vector<std::pair<std::string, std::vector<SolidFrame>>>& actions)
{
    LoadSwitchSet sw;
    sw.vaultMinorVersion = 5;
    sw.countedStrings = 1;
    sw.stringsScrambled = 1;
    LoadSwitchScope scope(sw);
    VaultWriter w("2.1.5");
    std::vector<SpriteActionRecord> records;
    uint32_t id = 1;
    for (const auto& [actionName, frames] : actions) {
        SpriteActionRecord r{actionName, id++, {}};
        for (const SolidFrame& f : frames) {
            FrameImage image{f.width, f.height, std::vector<uint32_t>(size_t(f.width) * f.height, f.argb)};
            r.frames.push_back(FrameRecord::FromImage(image, 0, 0));
        }
        records.push_back(r);
    }
    std::vector<uint8_t> body = w.SpriteBody(name, 7, records);
    ByteReader in(body.data(), body.size());
    GxSpriteResource* r = GxSpriteResource::Read(in, nullptr);
    if (r)
        vault->AddResource(r);
    return r;
}

// Colours whose channels survive RGB565 unchanged.
inline constexpr uint32_t kSceneRed = 0xFFF80000u, kSceneGreen = 0xFF00FC00u, kSceneBlue = 0xFF0000F8u,
                          kSceneYellow = 0xFFF8FC00u, kSceneWhite = 0xFFF8FCF8u;

// An alive sprite actor showing one solid w x h frame (its hot spot at its
// top left) at (x, y) in its parent, with what its making queued done.
inline Actor* StillSprite(GameEngine* engine, const char* name, double x, double y, int32_t w, int32_t h,
                          Actor* parent = nullptr, FakeSet* set = nullptr)
{
    if (!engine->vault->GetResource(kGxTagSprite, name)) {
        EXPECT_NE(AddSprite(engine->vault, name, {{"still", {{w, h, kSceneRed}}}}), nullptr);
    }
    Actor* a = new Actor(EngineString(name), parent, kActorSprite, 0, 0, set ? RecordingSets::Wrap(*set) : nullptr,
                         1, -1);
    a->PostInit();
    a->AddAnimation(EngineString("still"), EngineString("still.bmp"), 0, 0, 0, 0, 30);
    a->SetAnimation(EngineString("still"), 0);
    a->Activate(0);
    a->SetPos(x, y, 0);
    engine->ProcessPendingActorOps();
    return a;
}

inline uint16_t SceneTo565(uint32_t c)
{
    return static_cast<uint16_t>(((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31));
}

// An expected screen picture in RGB565, black where nothing is drawn.
struct ScenePicture {
    int32_t width, height;
    std::vector<uint16_t> px;
    ScenePicture(int32_t w, int32_t h) : width(w), height(h), px(size_t(w) * h, 0) {}
    void Rect(int x0, int y0, int w, int h, uint32_t c)
    {
        for (int y = std::max(y0, 0); y < std::min(y0 + h, height); y++)
            for (int x = std::max(x0, 0); x < std::min(x0 + w, width); x++)
                px[size_t(y) * width + x] = SceneTo565(c);
    }
};

// Draws a full frame, writes the screen as pictures/NAME.png and compares it
// with the expected picture; the number of pixels that differ.
inline int CheckScenePicture(GxRenderEngine* render, SDL_Surface* screen, const std::string& name,
                             const ScenePicture& expected)
{
    render->tree->UpdateAll();
    render->dirtyRects.AddRect(GxRect{0, 0, screen->w - 1, screen->h - 1});
    render->Draw();
    EXPECT_TRUE(WritePng565(PictureFolder() + name + ".png", screen));
    SDL_LockSurface(screen);
    int wrong = 0;
    for (int y = 0; y < expected.height; y++)
        for (int x = 0; x < expected.width; x++) {
            uint16_t got = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(screen->pixels) +
                                                             y * screen->pitch)[x];
            if (got != expected.px[size_t(y) * expected.width + x] && wrong++ < 5)
                ADD_FAILURE() << name << " at " << x << "," << y << ": " << std::hex << got << " expected "
                              << expected.px[size_t(y) * expected.width + x];
        }
    SDL_UnlockSurface(screen);
    return wrong;
}
