// Stand-ins of the neighbouring subsystems; see GameServices.h.
#include "game/GameServices.h"

#include <SDL/SDL.h>

#include <cstring>

#include "foundation/ByteStream.h"
#include "game/GameEngine.h"
#include "sprite/GxVault.h"

namespace {

// Names of the actor record's fields and of the bound variables, which a
// game variable may not take.
const char* const kReservedNames[] = {
    "x", "y", "xprevious", "yprevious", "width", "height", "r", "g", "b", "transp", "pathpos", "animpos",
    "animindex", "nframes", "angle", "directional_velocity", "xvelocity", "yvelocity", "xscreen", "yscreen",
    "text", "frame", "xmouse", "ymouse", "musicvol",
};

bool Refuse(const char* what)
{
    SDL_SetError("The game file holds %s, which this player cannot read", what);
    return false;
}

} // namespace

bool IsCIdentifier(const EngineString& name)
{
    if (name.IsEmpty() || name.IsWide())
        return false;
    const char* text = name.GetChars();
    if (static_cast<int32_t>(std::strlen(text)) != name.Length())
        return false;
    for (int32_t i = 0; i < name.Length(); i++) {
        char c = text[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        if (!letter && (i == 0 || c < '0' || c > '9'))
            return false;
    }
    return true;
}

// u16 count; per variable a u16 length n, n name bytes and a type byte.
bool GameServices::LoadActorVariables(ByteReader& in)
{
    uint16_t count = 0;
    if (!in.ReadU16(count))
        return false;
    for (uint16_t i = 0; i < count; i++) {
        uint16_t length = 0;
        uint8_t type = 0;
        if (!in.ReadU16(length) || !in.Skip(length) || !in.ReadU8(type))
            return false;
    }
    return true;
}

// Rectangle (four i32), current byte, i32 name count, the names.
bool GameServices::LoadRegion(ByteReader& in)
{
    int32_t box[4], count = 0;
    uint8_t current = 0;
    for (int32_t& v : box)
        if (!in.ReadI32(v))
            return false;
    if (!in.ReadU8(current) || !in.ReadI32(count) || count < 0 || static_cast<uint64_t>(count) > in.BytesLeft())
        return false;
    for (int32_t i = 0; i < count; i++) {
        EngineString name;
        if (!ReadZeroString(in, name))
            return false;
    }
    return true;
}

// u16 unit count; from version 34 a u16 text count and the texts; then a
// name and a text per unit.
bool GameServices::LoadGlobalCode(ByteReader& in, uint32_t version)
{
    uint16_t units = 0, texts = 0;
    if (!in.ReadU16(units) || (version >= 34 && !in.ReadU16(texts)))
        return false;
    EngineString s;
    for (uint32_t i = 0; i < texts + 2u * units; i++)
        if (!ReadZeroString(in, s))
            return false;
    return true;
}

int GameServices::DeclareGlobalVar(GameEngine& engine, const EngineString& name, uint8_t type, uint32_t count,
                                   const EngineString& group)
{
    if (name.IsEmpty() || type > kVarText)
        return 0;
    for (const char* reserved : kReservedNames)
        if (name.EqualsChars(reserved))
            return 0;
    uint32_t size = GameVariableSize(type, count);
    if (size == 0 || size > kMaxGameVariableBytes)
        return 0;
    GameVariable v;
    v.name = name;
    v.type = type;
    v.count = count;
    v.group = group;
    v.AllocateOwned(size);
    if (!v.data)
        return 0;
    return engine.gameVariables.Add(name, v);
}

Path* GameServices::LoadPath(ByteReader&, EngineString&)
{
    Refuse("a path record");
    return nullptr;
}

Script* GameServices::LoadScript(ByteReader&, uint32_t, EngineString&)
{
    Refuse("a script record");
    return nullptr;
}

// u16 count of action sets, the sets, one byte.
bool GameServices::LoadAllActionSets(ByteReader& in)
{
    uint16_t count = 0;
    uint8_t end = 0;
    if (!in.ReadU16(count))
        return false;
    if (count)
        return Refuse("an action set");
    return in.ReadU8(end);
}

bool GameServices::LoadActor(ByteReader&, uint32_t) { return Refuse("an actor record"); }

int GameServices::StartGame(GameEngine& engine)
{
    engine.running = 1;
    engine.keepSettings = 0;
    return 1;
}

