// Shared set-up of the widget tests: the screen fixture with the device
// layer's display made over it (so that the input panel can rise), a clean
// dispatcher and shell record, SDL events pushed onto SDL's queue and pumped
// through the dispatcher and then a stand-in for the engine's own handling,
// and a widget that records every call it gets.
#pragma once
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SpriteTestScreen.h"
#include "device/DeviceShell.h"
#include "device/DeviceSystem.h"
#include "device/DisplayDriver.h"
#include "device/InputPanel.h"
#include "device/PauseClock.h"
#include "sprite/GxEventDispatcher.h"
#include "sprite/GxTextWidget.h"
#include "sprite/GxWidget.h"

// A widget that logs its calls as text ("A key 97", "B hover 1", ...) into
// a log shared by the widgets of a test.
class RecordingWidget : public GxWidget {
public:
    RecordingWidget(std::string n, std::vector<std::string>* l, bool keys = true, int answer = 1)
        : name(std::move(n)), log(l), acceptsKeys(keys), keyAnswer(answer)
    {
    }
    int AcceptsKeys() override { return acceptsKeys ? 1 : 0; }
    void FocusChanged(int has) override { Log("focus " + std::to_string(has)); }
    void MouseHover(int down, int entered) override
    {
        Log("hover " + std::to_string(entered) + " down " + std::to_string(down));
    }
    void MouseMove(int down, int32_t x, int32_t y) override
    {
        Log("move " + std::to_string(x) + "," + std::to_string(y) + " down " + std::to_string(down));
    }
    void MouseClick(int state, int32_t x, int32_t y) override
    {
        Log("click " + std::to_string(state) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    int KeyEvent(const SDL_Event& e) override
    {
        Log(std::string(e.type == SDL_KEYDOWN ? "key " : "keyup ") + std::to_string(e.key.keysym.sym));
        const int answer = keyAnswer; // onKey may delete the widget
        if (onKey)
            onKey(this);
        return answer;
    }
    void AcceleratorEvent(int down, uint32_t mods, uint32_t key) override
    {
        Log("accel " + std::to_string(down) + " " + std::to_string(mods) + " " + std::to_string(key));
    }
    void Log(const std::string& s) { log->push_back(name + " " + s); }

    std::string name;
    std::vector<std::string>* log;
    bool acceptsKeys;
    int keyAnswer;
    void (*onKey)(RecordingWidget*) = nullptr;
};

struct KeyPress {
    SDLKey sym;
    uint16_t unicode = 0;
    uint32_t mod = KMOD_NONE; // the event's modifiers and SDL's modifier state
};

class WidgetTest : public ScreenTest {
protected:
    void SetUp() override
    {
        device_shell_reset();
        input_panel_reset();
        device_system_reset();
        TheDisplay() = DisplayDriverState();
        SetUpScreen(320, 240);
        // The display over the same window, upright: the panel may rise.
        ASSERT_NE(cevideo_set_mode(320, 240, 16, 0), nullptr) << SDL_GetError();
        ASSERT_EQ(SDL_GetVideoSurface(), screen);
        dispatcher = GxEventDispatcher::Instance();
        dispatcher->Reset();
        GxTextWidget::gameActiveHook = nullptr;
        GxTextWidget::modalScopeHook = nullptr;
        // The pause-aware clock runs on the test's own count.
        rawNow = 0;
        ticks_set_raw_source([] { return rawNow; });
        ticks_start();
        SDL_SetModState(KMOD_NONE);
        Drain();
    }
    void TearDown() override
    {
        // Every widget left with the tree: nothing may stay behind.
        delete engine;
        engine = nullptr;
        EXPECT_EQ(dispatcher->tabList.count, 0);
        EXPECT_EQ(dispatcher->accelerators.count, 0);
        EXPECT_EQ(dispatcher->hover, nullptr);
        dispatcher->Reset();
        GxTextWidget::gameActiveHook = nullptr;
        GxTextWidget::modalScopeHook = nullptr;
        if (ticks_frozen())
            ticks_resume();
        ticks_set_raw_source(nullptr);
        ticks_start();
        cevideo_quit();
        TheDisplay() = DisplayDriverState();
        device_shell_reset();
        input_panel_reset();
        GxRenderEngine::updateRectsHook = SDL_UpdateRects;
        SDL_Quit();
    }

    void Drain()
    {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }

    // The input road: the tree is brought up to date as a frame would, then
    // every queued event goes to the dispatcher and afterwards, always, to
    // the engine (here: the list of event types it saw).
    void Pump()
    {
        tree->UpdateAll();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            dispatcher->HandleEvent(e, engine);
            engineSaw.push_back(e.type);
        }
    }

    static void PushKey(const KeyPress& k, bool down = true)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = k.sym;
        e.key.keysym.mod = (SDLMod)k.mod;
        e.key.keysym.unicode = k.unicode;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    // One key at a time, with SDL's modifier state set as the key asks.
    void Press(const KeyPress& k)
    {
        SDL_SetModState((SDLMod)k.mod);
        PushKey(k, true);
        Pump();
        PushKey(k, false);
        Pump();
        SDL_SetModState(KMOD_NONE);
    }
    void Type(const std::u16string& text)
    {
        for (char16_t c : text)
            Press(KeyPress{(SDLKey)(c < 128 ? c : 0), (uint16_t)c});
    }
    static void PushMotion(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = (Uint16)x;
        e.motion.y = (Uint16)y;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    static void PushButton(int button, bool down, int x, int y)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = (Uint8)button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = (Uint16)x;
        e.button.y = (Uint16)y;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    // A tap: the stylus comes to the point, goes down and up.
    void Tap(int x, int y, int button = SDL_BUTTON_LEFT)
    {
        PushMotion(x, y);
        PushButton(button, true, x, y);
        PushButton(button, false, x, y);
        Pump();
    }

    GxEventDispatcher* dispatcher = nullptr;
    std::vector<uint8_t> engineSaw;
    // The raw millisecond count under the pause-aware clock.
    static inline uint32_t rawNow = 0;
};
