// The display around the game: the screen's size checked against the game's
// and set when it differs, the screen made again after the display was lost,
// the game properties that the sprite engine and the view show, the key
// remapping, and the default activation region.
#include <SDL/SDL.h>

#include "actors/ActivationRegion.h"
#include "actors/Actor.h"
#include "actors/Axis.h"
#include "device/DisplayDriver.h"
#include "device/PauseScreen.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "game/PlayerMain.h"
#include "sprite/GxNode.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"

namespace {

// The orientation flag and the running state at the last mode change.
uint8_t lastOrientation = 0;
uint8_t lastRunning = 0;

GxRect FullRect(const SDL_Surface* s)
{
    return GxRect{0, 0, s ? s->w - 1 : -1, s ? s->h - 1 : -1};
}

} // namespace

SDL_Surface* GameEngine::Screen() const
{
    GxRenderEngine* render = GxRenderEngine::Instance();
    if (render && render->surface)
        return render->surface;
    return TheDisplay().screen;
}

void GameEngine::ApplyDisplayProperties()
{
    if (GxRenderEngine* render = GxRenderEngine::Instance()) {
        render->SetBackground(&backgroundColour);
        render->dirtyRects.AddRect(render->screenRect);
    }
    if (viewActor && viewActor->IsValid()) {
        viewActor->SetViewSize(screenWidth, screenHeight, 0);
        if (GxImage* node = viewActor->ImageNode())
            node->MarkDirty();
    }
    pause_set_text(gameTitle.IsWide() ? "" : gameTitle.GetChars());
}

int GameEngine::CheckResolution(SDL_Surface* surface, int32_t width, int32_t height)
{
    uint32_t flags = SDL_FULLSCREEN | SDL_HWSURFACE | (running ? SDL_OPENGL : 0);
    if (surface && surface->w == width && surface->h == height && (surface->flags & SDL_FULLSCREEN) &&
        orientationFlag == lastOrientation && running == lastRunning)
        return 1;
    display_set_flip(orientationFlag);
    SDL_Surface* screen = width > 0 && height > 0 ? OpenVideoMode(width, height, 0, flags) : nullptr;
    if (!screen || screen->w != width || screen->h != height) {
        SDL_SetError("This game requires a screen resolution (%dx%d).\nPlease, change the %s resolution or "
                     "contact the game vendor.",
                     width, height, "device");
        return 0;
    }
    if (GxRenderEngine* render = GxRenderEngine::Instance()) {
        render->Init(screen, GxRect{0, 0, width - 1, height - 1});
        render->SetBackground(&backgroundColour);
        if (render->tree && render->tree->root)
            render->tree->root->MarkDirty();
    }
    if (TheAxis && rootActor == TheAxis)
        TheAxis->SetScreenSize(width, height);
    lastOrientation = orientationFlag;
    lastRunning = running;
    return 1;
}

void GameEngine::RecreateScreen()
{
    SDL_Surface* surface = Screen();
    if (!display_take_lost() || !surface)
        return;
    const int w = surface->w, h = surface->h;
    const uint32_t flags = surface->flags;
    SDL_Surface* screen = OpenVideoMode(w, h, 0, flags);
    if (!screen) {
        cevideo_quit();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            screen = OpenVideoMode(w, h, 0, flags);
    }
    GxRenderEngine* render = GxRenderEngine::Instance();
    if (!screen) {
        // Nothing to draw on: the frames find the screen lost until a mode
        // can be set again.
        if (render)
            render->Init(nullptr, GxRect::Empty());
        display_mark_lost();
        return;
    }
    if (render) {
        render->Init(screen, FullRect(screen));
        render->SetBackground(&backgroundColour);
        render->dirtyRects.AddRect(render->screenRect);
        if (render->tree && render->tree->root)
            render->tree->root->MarkDirty();
    }
    if (TheAxis && rootActor == TheAxis)
        TheAxis->SetScreenSize(screen->w, screen->h);
    SDL_ClearError();
}

int32_t GameEngine::RemapScriptKey(int32_t key)
{
    if (!running)
        return key;
    int32_t* to = scriptKeyMap.Find(key);
    return to && *to ? *to : key;
}

int32_t GameEngine::RemapGameKey(int32_t key)
{
    if (!running)
        return key;
    int32_t* to = gameKeyMap.Find(key);
    return to && *to ? *to : key;
}

void GameEngine::PrepareActivationRegions()
{
    // Every region reset; a game without regions gets the default one,
    // filled with the clone entries of a package's actor index (ship.2),
    // which the region creates when it loads, or else with what the actors
    // overlap.
    ActivationRegion::StartGame(fromPackage != 0);
}
