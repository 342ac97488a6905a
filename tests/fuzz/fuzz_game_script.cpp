// Fuzzes game scripts through the script binding: the input is split at its
// first zero byte into a script text and a game-variable name; the text is
// compiled as a game's action (plain or conditional) and run for an event
// actor and a collide actor among named actors, with the engine running,
// under a short time limit, its files in a folder of its own; the name goes
// to the game-variable declaration. Whatever the text does stays in the
// script region: a crash, a hang, a sanitizer report or a changed canary
// (pages just outside the region, blocks on the host heap) is a finding.
// The seeds (tests/fuzz/seeds/fuzz_game_script) call the C library on pages
// of the region that no allocation holds and through forged bounds.
#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "actions/ActionServices.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "device/PauseClock.h"
#include "game/GameEngine.h"
#include "interpreter/library/file_table.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/tracked_allocator.h"
#include "scriptapi/GameVariables.h"
#include "scriptapi/Script.h"
#include "scriptapi/ScriptBinding.h"
#include "scriptapi/ScriptServices.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "support/HostCanaries.h"

namespace {

uint32_t Clock() { return 1000; }

struct World {
    World()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SDL_Init(SDL_INIT_VIDEO);
        screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
        render = new GxRenderEngine(screen);
        engine = new GameEngine(new ScriptGameServices);
        engine->vault = new GxVault;
        engine->screenWidth = 320;
        engine->screenHeight = 240;
        InstallActionSets();
        ticks_set_raw_source(Clock);
        ticks_start();
        root = ::new (rootStorage) Actor(EngineString("Axis"), nullptr, kActorFullScreen, 1000, 1000, nullptr, 0, -1);
        engine->rootActor = root;
        vm_set_time_limit(20);
        maxGameMem = pelMaxGameMem ? *pelMaxGameMem : 0;
        char folderName[] = "/tmp/pel_fuzz_game_script_XXXXXX";
        if (mkdtemp(folderName) == nullptr)
            std::abort();
        TheFolder() = folderName;
        engine->gameFolder = EngineString(folderName);
        std::atexit([] { std::filesystem::remove_all(TheFolder()); });
        canaries.Place();
    }
    // The game folder, removed when the fuzzer exits.
    static std::string& TheFolder()
    {
        static std::string path;
        return path;
    }
    Actor* Make(const char* name)
    {
        Actor* a = new Actor(EngineString(name), nullptr, kActorSprite, 0, 0, nullptr, 0, -1);
        a->PostInit();
        a->Activate(0);
        return a;
    }
    SDL_Surface* screen = nullptr;
    GxRenderEngine* render = nullptr;
    GameEngine* engine = nullptr;
    Actor* root = nullptr;
    uint32_t maxGameMem = 0;
    HostCanaries canaries;
    alignas(Actor) unsigned char rootStorage[sizeof(Actor)];
};

World& TheWorld()
{
    static World* world = new World;
    return *world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = TheWorld();
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t zero = input.find('\0');
    std::string text = input.substr(0, zero);
    std::string name = zero == std::string::npos ? std::string() : input.substr(zero + 1);

    Actor* hero = w.Make("hero");
    Actor* rock = w.Make("rock");
    w.Make("rock");
    w.engine->running = 1;
    {
        Script script;
        script.text = text;
        script.references = {{"rock", 0}, {"ghost", 0}, {"collide", 0}};
        script.Compile(size % 2);
        script.Execute(hero, rock);
        script.Execute(rock, nullptr);
    }
    if (!name.empty())
        DeclareGlobalVar(*w.engine, EngineString(name.c_str()), uint8_t(size % 4), uint32_t(size % 3),
                         EngineString("g"));
    w.engine->running = 0;
    if (pelMaxGameMem)
        *pelMaxGameMem = w.maxGameMem;
    w.engine->ClearGame();
    w.engine->ProcessPendingActorOps();
    CompileMessages.clear();
    file_table_close_all();
    if (!w.canaries.Intact()) {
        std::fprintf(stderr, "a script changed memory outside the script region\n");
        std::abort();
    }
    return 0;
}
