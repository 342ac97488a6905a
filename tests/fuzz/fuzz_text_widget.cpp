// Fuzzes the text widget through the dispatcher: the first bytes choose the
// widget (one or several lines, bevel, plate, size); the rest is a stream of
// editing keys with and without shift, typed characters, stylus moves and
// presses of both buttons, clock steps, texts set on lines from outside (as
// an actor's text is) and frames. After every event the cursor must lie on
// a line of the text within what that line shows, and the text within its
// limits; the widget then leaves the tree and the dispatcher keeps nothing
// of it.
#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "device/PauseClock.h"
#include "foundation/LoadSwitches.h"
#include "sprite/FontFixtures.h"
#include "sprite/GxEventDispatcher.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxTextBlock.h"
#include "sprite/GxTextWidget.h"

namespace {

constexpr SDLKey kKeys[] = {SDLK_BACKSPACE, SDLK_DELETE, SDLK_LEFT,   SDLK_RIGHT,    SDLK_UP,  SDLK_DOWN,
                            SDLK_PAGEUP,    SDLK_PAGEDOWN, SDLK_HOME, SDLK_END,      SDLK_RETURN, SDLK_TAB,
                            SDLK_F1,        SDLK_c,       SDLK_LSHIFT, SDLK_RSHIFT};

struct Scene {
    SDL_Surface* screen = nullptr;
    GxRenderEngine* engine = nullptr;
    FontHolder* font = nullptr;
    Scene()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_Init(SDL_INIT_VIDEO);
        screen = SDL_SetVideoMode(160, 120, 16, SDL_SWSURFACE);
        engine = new GxRenderEngine(screen);
        engine->updateRectsHook = [](SDL_Surface*, int, SDL_Rect*) {};
        std::vector<GlyphSpec> glyphs;
        for (int i = 0; i < 40; i++)
            glyphs.push_back({1 + i % 7, 2 + i % 9});
        FontSpec spec = LetterFont(glyphs, 4, 7);
        spec.codes.back() = '}';
        spec.codes[spec.codes.size() - 2] = '{';
        font = new FontHolder(spec);
    }
};

uint32_t theClock = 0;

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void CheckWidget(GxTextWidget* w)
{
    GxTextBlock* b = w->textBlock;
    Check(b != nullptr);
    Check(b->lineCount <= GxTextWidget::kMaxLines);
    Check(w->offset >= 0 && w->offset == b->firstChar);
    Check(w->line >= 0 && (w->line < b->lineCount || (w->line == 0 && b->lineCount == 0)));
    for (int32_t i = 0; i < b->lineCount; i++)
        Check(b->TextLength(i) <= GxTextWidget::kMaxLineChars);
}

SDL_Event Key(SDLKey sym, uint16_t unicode, bool down, uint32_t mod)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = sym;
    e.key.keysym.unicode = unicode;
    e.key.keysym.mod = (SDLMod)mod;
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scene scene;
    if (size < 3 || !scene.font->font)
        return 0;
    ticks_set_raw_source([] { return theClock; });
    GxEventDispatcher* dispatcher = GxEventDispatcher::Instance();
    GxWidgetStyle style;
    const uint8_t options = data[0];
    auto* w = new GxTextWidget(scene.font->font, 1 + data[1] % 150, 1 + data[2] % 110, options >> 6, nullptr,
                               options & 1, 1, (options >> 1) & 1, (options >> 2) & 1, 1, 0, 0, 0x01000000u, style);
    w->SetPosition(GxFixedFromPixel(options >> 5 & 1 ? 5 : 0), GxFixedFromPixel(3));
    scene.engine->tree->AttachNode(nullptr, w);
    GxRenderEngine* engine = scene.engine;
    size_t i = 3;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        const uint8_t op = next();
        const uint8_t arg = next();
        switch (op % 8) {
        case 0: { // an editing key, with shift held or not
            const SDLKey sym = kKeys[arg % (sizeof kKeys / sizeof kKeys[0])];
            const uint32_t mod = arg & 0x80 ? KMOD_LSHIFT : (arg & 0x40 ? KMOD_LCTRL : KMOD_NONE);
            SDL_SetModState((SDLMod)mod);
            const SDL_Event down = Key(sym, sym == SDLK_RETURN ? 13 : sym == SDLK_BACKSPACE ? 8 : 0, true, mod);
            dispatcher->HandleEvent(down, engine);
            const SDL_Event up = Key(sym, 0, false, mod);
            dispatcher->HandleEvent(up, engine);
            SDL_SetModState(KMOD_NONE);
            break;
        }
        case 1: { // a typed character: letters, braces, space or any code
            const uint16_t c = arg < 200 ? (uint16_t)("abcdefghij{} "[arg % 13]) : (uint16_t)(next() | next() << 8);
            const SDL_Event e = Key((SDLKey)(c < 128 ? c : 0), c, true, KMOD_NONE);
            dispatcher->HandleEvent(e, engine);
            break;
        }
        case 2:
        case 3: { // the stylus moves
            SDL_Event e{};
            e.type = SDL_MOUSEMOTION;
            e.motion.x = (Uint16)(arg % 170);
            e.motion.y = (Uint16)(next() % 130);
            dispatcher->HandleEvent(e, engine);
            break;
        }
        case 4: { // a button goes down or up
            SDL_Event e{};
            e.type = arg & 1 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.button = arg & 2 ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
            e.button.state = arg & 1 ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = (Uint16)(next() % 170);
            e.button.y = (Uint16)(next() % 130);
            dispatcher->HandleEvent(e, engine);
            break;
        }
        case 5: // time passes
            theClock += arg * 4u;
            break;
        case 6: { // a line's text set from outside, then the cursor placed
            std::u16string text((size_t)(next() % 40), u'a');
            for (size_t k = 0; k < text.size(); k++)
                text[k] = (char16_t)('a' + (arg + k) % 12);
            w->textBlock->SetTextWide(text.c_str(), arg % 9);
            w->line = arg % 9 < w->textBlock->lineCount ? arg % 9 : 0;
            w->PositionCursor();
            break;
        }
        default:
            engine->Draw();
            break;
        }
        CheckWidget(w);
        if (w->cursorNode)
            Check(w->column >= 0 && w->column <= w->textBlock->LineLength(w->line));
    }
    engine->Draw();
    scene.engine->tree->DeleteNode(w);
    Check(dispatcher->tabList.count == 0 && dispatcher->accelerators.count == 0 && dispatcher->hover == nullptr);
    dispatcher->Reset();
    return 0;
}
