// Fuzzes the package opener, the game file readers and the packed-file
// streams with whole packages. The first byte picks the shape of the input:
//   0: the rest is a whole package file;
//   1: the rest is a game file, wrapped in a package with a plain vault and a
//      two-entry directory, so the game file readers see it;
//   2: the rest is an embedded-file directory, wrapped likewise around a
//      small valid game file;
//   3: the rest is the game's window icon, the vault's "pel Game Icon"
//      record in a package of a valid game file.
// A package that loads has every embedded file opened and read to its end
// through seeks and reads; then the engine goes back to the empty game.
#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/GameEngine.h"
#include "game/PackedFileStreams.h"
#include "sprite/GxResource.h"
#include "sprite/GxVault.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A version 14 game file: zero-terminated names, no scrambling.
std::vector<uint8_t> SmallGameFile()
{
    std::vector<uint8_t> g;
    Put32(g, 14);
    Put32(g, 0x01000000);
    for (int i = 0; i < 3; i++)
        Put32(g, 0);
    Put32(g, 1); // one actor
    g.insert(g.end(), {'s', 'h', 'i', 'p', '.', '1', 0});
    Put32(g, 4);
    g.insert(g.end(), {0, 0});       // user actor variables
    Put32(g, 0);                     // regions
    g.insert(g.end(), {0, 0});       // global code
    g.insert(g.end(), {0, 0, 0, 0}); // variables, timers
    const uint8_t properties[] = {64, 1, 240, 0, 0, 30, 0, 0x44, 0xAC, 1, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    g.insert(g.end(), properties, properties + sizeof properties);
    return g;
}

std::vector<uint8_t> Wrap(const std::vector<uint8_t>& game, const std::vector<uint8_t>* directory)
{
    std::vector<uint8_t> p = {'P', 'E', 'L', 'P', '2', '.', '0', '.', '4', 0};
    for (int i = 0; i < 12; i++)
        p.push_back(0);
    p.insert(p.end(), game.begin(), game.end());
    uint32_t base = static_cast<uint32_t>(p.size());
    for (int i = 0; i < 300; i++)
        p.push_back(static_cast<uint8_t>(i * 13));
    uint32_t dir = static_cast<uint32_t>(p.size());
    if (directory) {
        p.insert(p.end(), directory->begin(), directory->end());
    } else {
        Put32(p, 2);
        p.insert(p.end(), {'a', '.', 'w', 'a', 'v', 0});
        Put32(p, 0);
        Put32(p, 100);
        p.insert(p.end(), {'b', '\\', 'c', 0});
        Put32(p, 100);
        Put32(p, 200);
    }
    Put32(p, 0);
    Put32(p, base);
    Put32(p, dir);
    p.insert(p.end(), {'P', 'E', 'L', 'X'});
    return p;
}

// A package whose vault holds the icon's bytes.
std::vector<uint8_t> WithIcon(const std::vector<uint8_t>& icon)
{
    PackageDescription p;
    p.vault.Add("pel Game Icon", kGxTagBinaryData, p.vault.BinaryDataBody("pel Game Icon", 1, icon));
    p.gameFile = WriteGameFile(GameDescription{}, {p.vault.MinorVersion(), false});
    return WritePackage(p);
}

// The player sets the icon on SDL's video, which runs before any game opens.
GameEngine* Engine()
{
    static GameEngine* engine = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SDL_Init(SDL_INIT_VIDEO);
        return new GameEngine;
    }();
    return engine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> payload(data + 1, data + size);
    std::vector<uint8_t> package;
    switch (data[0] % 4) {
    case 0:
        package = payload;
        break;
    case 1:
        package = Wrap(payload, nullptr);
        break;
    case 2:
        package = Wrap(SmallGameFile(), &payload);
        break;
    default:
        package = WithIcon(payload);
        break;
    }
    if (package.empty())
        package.push_back(0);

    GameEngine* engine = Engine();
    engine->vault = new GxVault;
    engine->running = 0;
    SDL_RWops* stream = rw_from_mem(package.data(), static_cast<int>(package.size()));
    if (engine->LoadPackage(stream, EngineString("fuzz.dat")) == 1) {
        const char* names[] = {"a.wav", "b/c", "b\\c"};
        for (const char* name : names) {
            SDL_RWops* f = pack_open(name, "rb");
            if (!f)
                continue;
            uint8_t buf[64];
            SDL_RWseek(f, -3, RW_SEEK_END);
            SDL_RWread(f, buf, 2, 8);
            SDL_RWseek(f, 0, RW_SEEK_SET);
            while (SDL_RWread(f, buf, 1, sizeof buf) > 0) {
            }
            SDL_RWclose(f);
        }
    }
    delete engine->vault;
    engine->vault = nullptr;
    engine->ResetToEmptyGame();
    pack_table_uninstall();
    return 0;
}
