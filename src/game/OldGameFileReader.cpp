// The game file format of versions 1 to 8: no index, every record stored in
// full and created at load time, section after section, then the
// properties. Counts are checked against the bytes left, and a short read
// fails the load like an error message does.
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "game/GameFileSections.h"
#include "game/GameServices.h"

// Clears the engine, then reads paths, scripts, variables, action sets, timers, actors and the
// properties in the order the stream stores them. The flag ok carries the outcome along: after a
// failure the && chains and loop conditions skip the remaining reads, so nothing is parsed from a
// wrong position. The counter n is refilled at the head of each counted section. Scripts are
// compiled only once the whole read has succeeded.
int GameEngine::ReadOldGame(ByteReader& in, uint32_t v)
{
    ClearGame();
    uint16_t n = 0;
    bool ok = in.ReadU16(n);
    for (uint16_t i = 0; ok && i < n; i++) {
        EngineString name;
        Path* path = services->LoadPath(in, name);
        ok = path != nullptr;
        if (ok) {
            // For a name met twice, the path stored earlier is deleted before the new one is
            // added; the comparison spares it when LoadPath returned the same object.
            if (Path** old = paths.Find(name); old && *old != path)
                services->DeletePath(*old);
            paths.Add(name, path);
        }
    }
    ok = ok && in.ReadU16(n);
    for (uint16_t i = 0; ok && i < n; i++) {
        EngineString name;
        Script* script = services->LoadScript(in, v, name);
        ok = script != nullptr;
        if (ok) {
            if (Script** old = scripts.Find(name); old && *old != script)
                services->DeleteScript(*old);
            scripts.Add(name, script);
        }
    }
    ok = ok && in.ReadU16(n);
    for (uint16_t i = 0; ok && i < n; i++) {
        GameVariable var;
        ok = var.name.Read(in, false);
        if (ok && v == 1) {
            // Version 1 has no type byte: the variable is taken as a double and the 8 bytes after
            // its name are stepped over.
            var.type = kVarDouble;
            ok = in.Skip(8);
        } else if (ok) {
            ok = in.ReadU8(var.type);
        }
        ok = ok && DeclareGameVariable(*this, var);
    }
    ok = ok && services->LoadAllActionSets(in);
    ok = ok && in.ReadU16(n);
    for (uint16_t i = 0; ok && i < n; i++) {
        EngineString name;
        uint16_t interval = 0;
        ok = name.Read(in, false) && in.ReadU16(interval);
        // An entry with interval 0 is read, to keep the position right, but makes no timer.
        if (ok && interval != 0)
            CreateTimer(name, interval, kTimerForever, 2, 0);
    }
    ok = ok && in.ReadU16(n);
    for (uint16_t i = 0; ok && i < n; i++)
        ok = services->LoadActor(in, v);

    uint16_t width = 0, height = 0, framesPerSecond = 0, rate = 0, channels = 0;
    uint8_t reserved = 0, isStereo = 0, showCursor = 0, skipped = 0;
    ok = ok && in.ReadU16(width) && in.ReadU16(height) && in.ReadU8(reserved) && in.ReadU16(framesPerSecond) &&
         in.ReadU16(rate) && in.ReadU8(isStereo) && in.ReadU16(channels) && in.ReadU8(showCursor) &&
         in.ReadU8(viewGrid.snap) && in.ReadU8(viewGrid.gridOn) && in.ReadU16(viewGrid.spacingX) &&
         in.ReadU16(viewGrid.spacingY);
    EngineString text, title;
    // Below version 5 these two strings are not read and stay empty.
    if (ok && v >= 5)
        ok = text.Read(in, false) && title.Read(in, false);
    ok = ok && in.ReadU8(skipped);
    if (ok) {
        backgroundColour = 0;
        SetGameProperties(width, height, framesPerSecond, reserved, rate, isStereo, channels, showCursor, text, title,
                          0, 1, 0, 1);
    }

    if (ReadFailed(ok, in))
        return 0;
    for (auto& node : scripts)
        services->CompileScript(node.value);
    return 1;
}
