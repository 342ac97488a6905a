// The game file reader (versions 9 to 55): the version word and its gates,
// the four index tables, the sections read at load time and the properties
// record; the on-demand path loader; the run-time load of a game file.
//
// Actors, paths, scripts and action sets are only indexed: their records are
// read from the kept game stream when first needed. Everything here reads
// through one ByteReader bounded by the end of the stream, so a count or a
// length that lies makes a read fail instead of running on; the load then
// fails with a message and the engine is left with the empty game.
#include <SDL/SDL.h>

#include <cinttypes>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "device/PauseClock.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "foundation/SpriteActionMap.h"
#include "game/GameEngine.h"
#include "game/GameFileSections.h"
#include "game/GamePaths.h"
#include "game/GameServices.h"
#include "game/PackedFileStreams.h"
#include "sprite/GxSpriteAction.h"
#include "sprite/GxVault.h"

SpriteActionMap GameAnimations;

namespace {

// Ends the animation section.
const char kAnimationEndMarker[] = "pel_E N D";

// Both refusals of a game for a newer player: a file version past ours, or a
// required player version past ours.
const char kNeedsNewerPlayer[] = "This game was made with a newer version of the player";

bool Damaged(ByteReader& in)
{
    in.Fail();
    return false;
}

bool ReadIndex(ByteReader& in, uint32_t start, uint64_t streamEnd, OffsetIndexMap* offsets, ActorIndexMap* actors)
{
    uint32_t n = 0;
    // An entry takes at least a one-byte name and its offset.
    if (!in.ReadU32(n) || n > in.BytesLeft() / 5)
        return Damaged(in);
    for (uint32_t i = 0; i < n; i++) {
        EngineString name;
        uint32_t offset = 0;
        if (!ReadZeroString(in, name) || !in.ReadU32(offset))
            return false;
        uint64_t at = static_cast<uint64_t>(start) + offset;
        if (at >= streamEnd)
            return Damaged(in);
        if (offsets) {
            offsets->Add(name, static_cast<uint32_t>(at));
            continue;
        }
        ActorIndexEntry entry;
        entry.offset = static_cast<uint32_t>(at);
        actors->Add(name, entry);
        int32_t dot = name.FindChar('.');
        if (dot >= 0)
            actors->Add(dot == 0 ? EngineString() : name.Substring(0, dot), entry);
    }
    return true;
}

} // namespace

EngineString ActorBaseName(const EngineString& key)
{
    int32_t dot = key.FindChar('.');
    if (dot < 0)
        return key;
    return dot == 0 ? EngineString() : key.Substring(0, dot);
}

// The properties record, in file order; see the table of the game file.
bool ReadGameProperties(GameEngine& e, ByteReader& in, uint32_t v)
{
    uint16_t width = 0, height = 0, framesPerSecond = 0, rate = 0, channels = 0;
    uint8_t reserved = 0, isStereo = 0, showCursor = 0, pauseOnFocus = 1, quitOnEsc = 1;
    bool ok = in.ReadU16(width) && in.ReadU16(height) && in.ReadU8(reserved) && in.ReadU16(framesPerSecond) &&
              in.ReadU16(rate) && in.ReadU8(isStereo) && in.ReadU16(channels) && in.ReadU8(showCursor);
    if (ok && v >= 27) {
        ok = in.ReadU8(pauseOnFocus);
        int platform = e.Services().PlatformType();
        if (platform == 2 || platform == 4)
            pauseOnFocus = 1;
    }
    if (ok && v >= 36)
        ok = in.ReadU8(quitOnEsc);
    if (ok && v >= 51) {
        EngineString textA;
        ok = textA.Read(in, false) && e.networkText.Read(in, false) && in.ReadU32(e.networkValue);
        e.networkTextFlag = !textA.IsEmpty();
    }
    if (ok && v >= 52) {
        uint8_t flag = 0;
        ok = in.ReadU8(flag) && in.ReadU32(e.networkPort);
        e.networkFlag = flag != 0;
    }
    if (ok && v >= 53)
        ok = in.ReadU32(e.networkTimeout);
    if (ok && v >= 18) {
        uint16_t n = 0;
        ok = in.ReadU16(n);
        for (uint16_t i = 0; ok && i < n; i++) {
            uint16_t key = 0, replacement = 0;
            ok = in.ReadU16(key) && in.ReadU16(replacement);
            if (ok)
                e.gameKeyMap.Add(key, replacement);
        }
    }
    ViewGridSettings& grid = e.viewGrid;
    uint32_t unused = 0;
    ok = ok && in.ReadU8(grid.snap) && in.ReadU8(grid.gridOn) && in.ReadU16(grid.spacingX) &&
         in.ReadU16(grid.spacingY);
    if (ok && v >= 47)
        ok = in.ReadU32(unused);
    uint32_t background = 0, margin = 0;
    if (ok && v >= 25)
        ok = in.ReadU32(grid.colour1) && in.ReadU32(grid.colour2) && in.ReadU32(background);
    if (ok && v >= 28)
        ok = in.ReadU32(margin);
    if (ok && v >= 29)
        ok = in.ReadU8(e.orientationFlag);
    if (ok && v >= 42)
        ok = in.ReadU8(e.frameRateIndependent);
    if (ok && v >= 32)
        ok = in.ReadU8(e.reservedFlag2);
    EngineString text, title;
    ok = ok && text.Read(in, false) && title.Read(in, false);
    if (ok && v >= 35)
        ok = in.ReadU32(unused) && in.ReadU32(unused) && in.Skip(8);
    if (!ok)
        return false;
    e.SetGameProperties(width, height, framesPerSecond, reserved, rate, isStereo, channels, showCursor, text, title,
                        background, pauseOnFocus, margin, quitOnEsc);
    return true;
}

// A game variable: the stored record (name, type, count, size, group) from
// version 24, else name and type.
bool ReadGameVariableRecord(ByteReader& in, uint32_t v, bool force, GameVariable& out)
{
    if (v < 24)
        return out.name.Read(in, force) && in.ReadU8(out.type);
    return out.name.Read(in, force) && in.ReadU8(out.type) && in.ReadU32(out.count) && in.ReadU32(out.size) &&
           out.group.Read(in, force);
}

bool DeclareGameVariable(GameEngine& e, const GameVariable& var)
{
    if (!IsCIdentifier(var.name)) {
        SDL_SetError("The game file declares a variable \"%s\" whose name is not a C identifier",
                     var.name.GetChars());
        return false;
    }
    e.Services().DeclareGlobalVar(e, var.name, var.type, var.count, var.group);
    return true;
}

// Whether a read went wrong (a step failed, the stream ran short, or a step
// set an error); if so the game is emptied and the error kept for the caller.
bool GameEngine::ReadFailed(bool ok, const ByteReader& in)
{
    const char* error = SDL_GetError();
    if (ok && !in.Failed() && !(error && *error))
        return false;
    if (!error || !*error)
        SDL_SetError("The game file is damaged: a section ends early or holds wrong counts");
    // Keep the message across the reset, whose steps may clear it.
    std::string message = SDL_GetError();
    ResetToEmptyGame();
    SDL_SetError("%s", message.c_str());
    return true;
}

int GameEngine::ReadGame(SDL_RWops* stream, uint32_t start)
{
    SDL_ClearError();
    collisionSet.Clear();
    gameVersion = 0;
    if (!stream || start > INT32_MAX || SDL_RWseek(stream, static_cast<int>(start), RW_SEEK_SET) != int(start)) {
        SDL_SetError("The game file cannot be read");
        return 0;
    }
    ByteReader in(stream);
    const uint64_t streamEnd = in.Tell() + in.BytesLeft();
    uint32_t v = 0;
    if (!in.ReadU32(v)) {
        SDL_SetError("The game file is damaged: it ends before its version");
        return 0;
    }
    GameFileVersion = v;
    CountedStrings = v >= 15;
    StringsScrambled = v >= 16;
    if (v > kNewestGameVersion) {
        ResetToEmptyGame();
        SDL_SetError("%s (game file version %" PRIu32 ")", kNeedsNewerPlayer, v);
        return 0;
    }
    if (v <= 8) {
        // Nothing of the previous game may survive an old-format load.
        CloseGameStream();
        EmptyIndexes();
        return ReadOldGame(in, v);
    }
    uint32_t required = 0;
    if (!in.ReadU32(required)) {
        SDL_SetError("The game file is damaged: it ends before its player version");
        return 0;
    }
    if (required > kPlayerVersion) {
        SDL_SetError("%s (player version %u.%u.%u.%u required)", kNeedsNewerPlayer, unsigned(required >> 24),
                     unsigned(required >> 16 & 0xFF), unsigned(required >> 8 & 0xFF), unsigned(required & 0xFF));
        return 0;
    }
    if (v >= 38 && !in.ReadU8(keepSettings)) {
        SDL_SetError("The game file is damaged: it ends in its header");
        return 0;
    }

    ClearGame();
    CloseGameStream();
    EmptyIndexes();

    bool ok = ReadIndex(in, start, streamEnd, &actionSetIndex, nullptr) &&
              ReadIndex(in, start, streamEnd, &pathIndex, nullptr) &&
              ReadIndex(in, start, streamEnd, &scriptIndex, nullptr) &&
              ReadIndex(in, start, streamEnd, nullptr, &actorIndex);
    if (ok) {
        gameStream = RetainStream(stream);
        gameVersion = v;
    }
    if (ok && v >= 12)
        ok = services->LoadActorVariables(in);
    if (ok) {
        services->DestroyAllRegions();
        uint32_t regions = 0;
        // A region record takes at least 21 bytes.
        ok = in.ReadU32(regions) && regions <= in.BytesLeft() / 21;
        for (uint32_t i = 0; ok && i < regions; i++)
            ok = services->LoadRegion(in);
    }
    if (ok && v >= 13) {
        std::vector<EngineString> names;
        for (auto& node : actorIndex)
            names.push_back(ActorBaseName(node.key));
        // A name that cannot be spliced into script text gets no script
        // variable; its actors play all the same. Each such name is told once.
        std::set<std::string> told;
        for (const EngineString& name : names) {
            if (name.IsEmpty())
                continue;
            if (!IsCIdentifier(name)) {
                if (told.insert(name.GetChars()).second)
                    std::fprintf(stderr, "The actor \"%s\" has no script name: its name is not a C identifier\n",
                                 name.GetChars());
                continue;
            }
            services->DeclareActorName(name);
        }
    }
    if (ok && v <= 21)
        ok = services->LoadGlobalCode(in, v);
    if (ok && v >= 39) {
        GameAnimations.Clear();
        for (;;) {
            EngineString name;
            if (!name.Read(in, false)) {
                ok = false;
                break;
            }
            if (name.EqualsChars(kAnimationEndMarker))
                break;
            GxSpriteAction scratch(EngineString(), EngineString(" "), 0, 0, 0, 0, 0);
            if (!scratch.ReadGameRecord(in, v)) {
                ok = false;
                break;
            }
            GameAnimations.Add(name, scratch);
        }
    }
    if (ok) {
        uint16_t n = 0;
        ok = in.ReadU16(n);
        for (uint16_t i = 0; ok && i < n; i++) {
            GameVariable var;
            ok = ReadGameVariableRecord(in, v, running != 0, var) && DeclareGameVariable(*this, var);
        }
    }
    if (ok && v >= 22)
        ok = services->LoadGlobalCode(in, v);
    if (ok) {
        uint16_t n = 0;
        ok = in.ReadU16(n);
        for (uint16_t i = 0; ok && i < n; i++) {
            EngineString name;
            if (v >= 11) {
                uint32_t interval = 0, minimum = 0, count = 0, type = 0;
                ok = name.Read(in, false) && in.ReadU32(interval) && in.ReadU32(minimum) && in.ReadU32(count) &&
                     in.ReadU32(type);
                if (ok)
                    CreateTimer(name, interval, static_cast<int32_t>(count), static_cast<int8_t>(type & 0xFF), minimum);
            } else {
                uint16_t interval = 0;
                ok = name.Read(in, false) && in.ReadU16(interval);
                if (ok)
                    CreateTimer(name, interval, kTimerForever, 2, 0);
            }
        }
    }
    if (ok && v >= 21)
        ok = in.ReadI32(ActorDepthBase);
    if (ok && v >= 40) {
        EngineString unused;
        ok = unused.Read(in, false);
    }
    ok = ok && ReadGameProperties(*this, in, v);

    if (ReadFailed(ok, in))
        return 0;
    lastFrameTime = ticks_get();
    return 1;
}

Path* GameEngine::LoadPathByName(const EngineString& name)
{
    // A path once filed is never replaced: actors may follow it.
    if (Path** held = paths.Find(name))
        return *held;
    uint32_t* offset = pathIndex.Find(name);
    if (!offset || !gameStream)
        return nullptr;
    int here = SDL_RWtell(gameStream);
    if (here < 0 || *offset > INT32_MAX || SDL_RWseek(gameStream, static_cast<int>(*offset), RW_SEEK_SET) < 0)
        return nullptr;
    ByteReader in(gameStream);
    EngineString readName;
    Path* path = services->LoadPath(in, readName);
    // Filed under the key it was asked by, whatever name its record holds
    // (an alias, an index whose offsets lie or overlap): every later lookup
    // by that key finds it, and no path held under the stored name goes.
    if (path)
        paths.Add(name, path);
    SDL_RWseek(gameStream, here, RW_SEEK_SET);
    return path;
}

int GameEngine::LoadAllActors()
{
    if (fromPackage)
        return 1;
    int32_t depthBase = ActorDepthBase;
    std::vector<EngineString> names;
    for (auto& node : pathIndex)
        if (!paths.Find(node.key))
            names.push_back(node.key);
    for (const EngineString& name : names)
        LoadPathByName(name);
    names.clear();
    for (auto& node : actorIndex)
        names.push_back(node.key);
    for (const EngineString& name : names)
        services->FindActor(name);
    CloseGameStream();
    const char* error = SDL_GetError();
    if (error && *error)
        return 0;
    ActorDepthBase = depthBase;
    GameAnimations.Clear();
    return 1;
}

int GameEngine::LoadGame(const EngineString& requested)
{
    // A load event hands over loadPath itself, which is cleared next.
    const EngineString path = requested;
    SDL_ClearError();
    loadPath.Clear();
    if (path.IsEmpty())
        return 0;
    SDL_RWops* stream = OpenGameNamedFile(NormalizedPath(path.GetChars()).c_str());
    if (!stream)
        return 0;
    loadPath = path;
    GameAnimations.Clear();
    int r = ReadGame(stream, 0);
    // The engine holds its own share of the stream while it needs it.
    SDL_RWclose(stream);
    if (r == 1 && !LoadAllActors()) {
        std::string message = SDL_GetError();
        ResetToEmptyGame();
        SDL_SetError("%s", message.c_str());
        loadPath.Clear();
        return 0;
    }
    if (r == 1) {
        // "pelTmp_" and one more character mark a temporary file of the
        // authoring tool; a shorter name gives the empty text.
        gameName = path.FindChars("pelTmp_") == 0 ? path.Substring(8, 0) : path;
        EngineString fileName, folder;
        ResolveDataPath(path, fileName, folder);
        baseFolder1 = folder;
    }
    loadPath.Clear();
    return r;
}
