// The wait and the handling of one event. The wait is the only place where
// actor timers run and the only source of ticks; the handling acts on one
// event at a time, so input, timers and ticks never overlap.
//
// Actors kept across events (hover, drag, pressed) are checked before each
// use; walks over actors go over references taken before the walk, so a
// handler that creates or destroys actors changes nothing under the walk.
#include <SDL/SDL.h>

#include <cstring>
#include <vector>

#include "actions/ActionSet.h"
#include "actions/KeyState.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/Axis.h"
#include "device/DisplayDriver.h"
#include "device/KeyNames.h"
#include "device/PauseScreen.h"
#include "device/TimerService.h"
#include "foundation/Allocation.h"
#include "foundation/PurgeableCache.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "game/GameWorkers.h"
#include "game/MouseCursor.h"
#include "game/PackageOpener.h"
#include "interpreter/machine/run_limit.h"
#include "network/NetworkSession.h"
#include "sprite/GxEventDispatcher.h"
#include "sprite/GxNode.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"

namespace {

constexpr int32_t kEscapeKey = 27;

GxNodeTree* Tree()
{
    GxRenderEngine* render = GxRenderEngine::Instance();
    return render ? render->tree : nullptr;
}

// The actor a node shows, when it is a live one.
Actor* NodeActor(GxNode* node)
{
    auto* actor = node ? static_cast<Actor*>(node->owner) : nullptr;
    return actor && actor->IsValid() ? actor : nullptr;
}

Actor* Valid(Actor* actor)
{
    return actor && actor->IsValid() ? actor : nullptr;
}

void PushEvent(uint8_t type, int32_t key = 0)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    if (type == SDL_KEYUP || type == SDL_KEYDOWN)
        e.key.keysym.sym = static_cast<SDLKey>(key);
    SDL_PushEvent(&e);
}

// A key code that the event's key symbol can carry (SDLKey holds 9 bits).
bool FitsKeySymbol(int32_t key)
{
    return key >= 0 && key < 512;
}

bool ModifierHeld(SDLMod mod)
{
    return (SDL_GetModState() & mod) != 0;
}

int32_t WholePixel(GxFixed v)
{
    return (v + 64) >> kGxFixedShift;
}

// The names of a registry of sets, taken before the handlers run.
std::vector<EngineString> RegistryNames(ActionDispatchMap& registry)
{
    std::vector<EngineString> names;
    for (auto& node : registry)
        names.push_back(node.key);
    return names;
}

// Whether a press of the button over the actor reaches it while the game
// runs: it handles that button (own or inherited handlers) and has the event
// enabled. A press passes through actors that would not handle it to the
// topmost one that does.
bool TakesButtonDown(Actor* actor, int32_t button)
{
    return actor->actionSet && (actor->eventMask & EVENTMOUSEBUTTONDOWN) &&
           ActionSets().HasMouseButtonDownHandlers(actor->actionSet, button, true);
}

void SnapToGrid(int32_t& x, int32_t& y)
{
    if (TheAxis)
        TheAxis->SnapToGrid(x, y);
}

} // namespace

void PumpWindowEvents()
{
    SDL_PumpEvents();
}

int GameWaitEvent(SDL_Event* event)
{
    for (;;) {
        if (GameEngine* engine = TheEngine)
            engine->network->Pump(0);
        PumpWindowEvents();
        int got = SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_ALLEVENTS);
        if (got < 0)
            return 0;
        if (got == 1)
            return 1;
        if (timers_run_due() == 0)
            SDL_Delay(1);
        if (TickPending.load()) {
            // Only the type changes; the rest of the record keeps what it held.
            event->type = kTickEvent;
            return 1;
        }
    }
}

int GameEngine::HandleEvent(SDL_Event& event)
{
    // Keys and stylus points in the game's terms before anything sees them,
    // so that the widgets and the engine agree on them.
    display_translate_event(&event);
    if (event.type == kLowMemoryEvent) {
        if (!HandleOutOfMemory(0x80000))
            return 0;
        PurgeMemory(0x10000000);
        return 1;
    }
    if (event.type == SDL_QUIT && !quitSeen) {
        quitSeen = 1;
        if (fromPackage)
            return 0;
        // The untitled game does not end on a quit.
        quitSeen = 0;
    }
    if (event.type == kLoadGameEvent) {
        HandleLoadGame();
        if (loadFailed)
            return 0;
        ReadyFlag.store(1);
        return 1;
    }
    if ((event.type == SDL_ACTIVEEVENT && running) || event.type == kLeavePauseEvent ||
        event.type == SDL_VIDEOEXPOSE)
        pause_handle_event(event);

    GxEventDispatcher::Instance()->HandleEvent(event, GxRenderEngine::Instance());

    if (suspended) {
        SDL_Delay(10);
    } else {
        switch (event.type) {
        case SDL_KEYDOWN:
            HandleKeyDown(event);
            break;
        case SDL_KEYUP:
            HandleKeyUp(event);
            break;
        case SDL_MOUSEMOTION:
            if (!scriptPause) {
                mouseX = event.motion.x;
                mouseY = event.motion.y;
                TrackMouse();
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            HandleButtonDown(event);
            break;
        case SDL_MOUSEBUTTONUP:
            HandleButtonUp(event);
            break;
        case SDL_VIDEORESIZE:
            if (!scriptPause && !fromPackage) {
                SDL_Surface* before = Screen();
                int32_t oldW = screenWidth, oldH = screenHeight;
                CheckResolution(before, event.resize.w, event.resize.h);
                GxImage* node = rootActor ? rootActor->ImageNode() : nullptr;
                if (node && node->localTransform.x >> kGxFixedShift == oldW / 2 &&
                    node->localTransform.y >> kGxFixedShift == oldH / 2)
                    node->SetPosition(GxFixedFromPixel(event.resize.w / 2), GxFixedFromPixel(event.resize.h / 2));
            }
            break;
        case kTickEvent:
            if (!scriptPause)
                Tick();
            break;
        default:
            break;
        }
    }

    // What the event's handlers changed, at the cost of that: mouse motion
    // brings many events a frame. The hit tests of the next event prune by
    // subtree bounds and decide by the nodes, which this leaves exact.
    if (running && event.type != kTickEvent)
        if (GxNodeTree* tree = Tree())
            tree->UpdateChanged();
    ReadyFlag.store(1);
    return 1;
}

void GameEngine::HandleLoadGame()
{
    if (fromPackage) {
        CloseGameStream();
        StartGame(0, true);
        // What the previous game holds of its vault goes before the vault.
        // A stop request that cut the clear short leaves the game as it is
        // to the process's end.
        if (!ClearGame(true))
            return;
        GxRenderEngine* render = GxRenderEngine::Instance();
        RemoveCursorNodes(render ? render->tree : nullptr);
        ResetMouseCursor();
        if (render) {
            delete render->vault;
            render->vault = new GxVault;
            vault = render->vault;
        }
        if (!OpenGame(loadPath)) {
            // The player ends with the reason (PlayerMain).
            const char* error = SDL_GetError();
            if (!error || !*error)
                SDL_SetError("%s", NotAGamePackage(loadPath.GetChars()).c_str());
            loadFailed = 1;
            return;
        }
    } else {
        StartGame(0);
        // The actors a stop request left to the process's end stay.
        if (vm_stop_requested())
            return;
        if (!LoadGame(loadPath))
            PushEvent(SDL_QUIT);
        StartGame(1);
    }
    ResetKeyState();
}

int32_t GameEngine::GameKeyOf(SDL_Event& event)
{
    const int32_t key = RemapGameKey(RemapScriptKey(event.key.keysym.sym));
    if (FitsKeySymbol(key))
        event.key.keysym.sym = static_cast<SDLKey>(key);
    return key;
}

void GameEngine::HandleKeyDown(SDL_Event& event)
{
    const int32_t key = GameKeyOf(event);
    // Held and at the front of the recent presses.
    NoteKeyPressed(key);
    key_state_set(key, true);
    lastKey = key;
    network->lastKey = key;

    std::vector<ActorRef> actors;
    if (running) {
        if (key == kEscapeKey && quitOnEscape)
            PushEvent(SDL_QUIT);
        for (const EngineString& name : RegistryNames(KeyDownActionSets)) {
            CollectActorsOfName(name, actors);
            for (const ActorRef& ref : actors)
                if (Actor* a = ref.Get(); a && a->HasFlag(kActorActivated))
                    a->OnKeyDown(key, 0);
        }
    } else {
        CollectAllActors(actors);
        for (const ActorRef& ref : actors)
            if (Actor* a = ref.Get())
                a->OnKeyDown(key, 0);
    }
}

void GameEngine::HandleKeyUp(SDL_Event& event)
{
    const int32_t key = GameKeyOf(event);
    NoteKeyReleased(key);
    key_state_set(key, false);
    clickIndex = 0;

    std::vector<ActorRef> actors;
    if (running) {
        for (const EngineString& name : RegistryNames(KeyUpActionSets)) {
            CollectActorsOfName(name, actors);
            for (const ActorRef& ref : actors)
                if (Actor* a = ref.Get(); a && a->HasFlag(kActorActivated))
                    a->OnKeyUp(key);
        }
    } else {
        CollectAllActors(actors);
        for (const ActorRef& ref : actors)
            if (Actor* a = ref.Get())
                a->OnKeyUp(key);
    }
}

void GameEngine::HandleButtonDown(const SDL_Event& event)
{
    int32_t x = event.button.x, y = event.button.y;
    mouseX = x;
    mouseY = y;
    buttonHeld = 1;
    pressedActor = nullptr;
    GxNodeTree* tree = Tree();
    if (!tree)
        return;

    GxNodeList hits;
    bool leftCtrl = ModifierHeld(KMOD_LCTRL);
    tree->HitTestPoint(x, y, running || leftCtrl ? kGxHitCollectAll : 0, hits);
    if (!running && ModifierHeld(KMOD_RCTRL))
        hits.Clear();

    Actor* clicked = nullptr;
    if (hits.count > 0) {
        if (running) {
            for (GxNode* node : hits)
                if (Actor* a = NodeActor(node); a && TakesButtonDown(a, event.button.button)) {
                    clicked = a;
                    break;
                }
        } else {
            clickIndex = leftCtrl ? (clickIndex + 1) % hits.count : 0;
            if (clickIndex < 0)
                clickIndex = 0;
            clicked = NodeActor(hits.data[clickIndex]);
        }
    }

    bool received = false;
    if (clicked) {
        int32_t px = x, py = y;
        if (clicked->HasFlag(kActorPostInitialised) || viewGrid.snap)
            SnapToGrid(px, py);
        GxFixed at[2] = {0, 0};
        if (GxImage* node = clicked->ImageNode())
            node->ScreenToObject(px, py, at);
        dragAnchorX = WholePixel(at[0]);
        dragAnchorY = WholePixel(at[1]);
        pressedActor = clicked;
        pressedGeneration = clicked->generation;
        ActorRef ref(clicked);
        received = true;
        if (clicked->OnMouseButtonDown(x, y, event.button.button) && ref.Get())
            dragActor = clicked;
    }
    if (!running && rootActor && (!clicked || clicked->HasFlag(kActorMouseFlag))) {
        if (GxImage* node = rootActor->ImageNode()) {
            GxFixed at[2] = {0, 0};
            node->ScreenToObject(x, y, at);
            double sx = node->localTransform.xScale / 2048.0, sy = node->localTransform.yScale / 2048.0;
            dragAnchorX = WholePixel(static_cast<GxFixed>(at[0] * sx));
            dragAnchorY = WholePixel(static_cast<GxFixed>(at[1] * sy));
        }
        dragActor = rootActor;
        if (!received)
            rootActor->OnMouseButtonDown(x, y, event.button.button);
    }
}

void GameEngine::HandleButtonUp(const SDL_Event& event)
{
    int32_t x = event.button.x, y = event.button.y;
    mouseX = x;
    mouseY = y;
    buttonHeld = 0;
    if (Actor* resized = Valid(ResizeTarget))
        resized->OnMouseButtonUp(0, 0, 0);
    if (dragActor) {
        if (Actor* a = Valid(dragActor))
            a->OnMouseButtonUp(x, y, event.button.button);
        dragActor = nullptr;
        pressedActor = nullptr;
        return;
    }
    if (pressedActor) {
        Actor* a = pressedActor;
        pressedActor = nullptr;
        if (a->IsValid() && a->generation == pressedGeneration)
            a->OnMouseButtonUp(x, y, event.button.button);
        return;
    }
    GxNodeTree* tree = Tree();
    if (!tree)
        return;
    GxNodeList hits;
    tree->HitTestPoint(x, y, 0, hits);
    if (hits.count > 0)
        if (Actor* a = NodeActor(hits.data[0]))
            a->OnMouseButtonUp(x, y, event.button.button);
}

void GameEngine::TrackMouse()
{
    if (Actor* dragged = Valid(dragActor)) {
        int32_t mx = mouseX, my = mouseY;
        if (dragged->HasFlag(kActorPostInitialised) || viewGrid.snap)
            SnapToGrid(mx, my);
        int32_t x = mx, y = my;
        GxImage* parentNode = dragged->parent ? dragged->parent->ImageNode() : nullptr;
        if (parentNode) {
            GxFixed at[2] = {0, 0};
            parentNode->ScreenToObject(mx, my, at);
            x = WholePixel(at[0]);
            y = WholePixel(at[1]);
        }
        dragged->SetPos(x - dragAnchorX, y - dragAnchorY, 1);
    }

    GxNodeTree* tree = Tree();
    if (!tree)
        return;
    GxNodeList hits;
    tree->HitTestPoint(mouseX, mouseY, 0, hits);
    if (hits.count > 0) {
        Actor* under = NodeActor(hits.data[0]);
        if (under && under != hoverActor) {
            if (Actor* old = Valid(hoverActor))
                old->OnMouseLeave();
            ActorRef ref(under);
            under->OnMouseEnter();
            hoverActor = ref.Get();
        }
    } else if (hoverActor) {
        Actor* old = Valid(hoverActor);
        hoverActor = nullptr;
        if (old)
            old->OnMouseLeave();
    }
}
