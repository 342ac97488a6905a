// What the built-ins need of the engine beyond its game state: the mouse it
// last handled, and the pauses (the script's own pause and the pause
// screen). The port installed by default is the engine's (its mouse, its
// script-pause flag, its pause screen); this base class keeps the state in
// its own fields, and tests install it, or classes of their own, to record.
#pragma once
#include <cstdint>

class ScriptEnginePort {
public:
    virtual ~ScriptEnginePort() = default;
    // The mouse in game-screen pixels as the engine last handled it.
    virtual void MousePosition(int32_t& x, int32_t& y);
    // The script-pause flag: while set the engine skips its tick.
    virtual bool ScriptPaused() { return scriptPaused; }
    virtual void SetScriptPaused(bool on) { scriptPaused = on; }
    // Whether the pause screen holds the game suspended.
    virtual bool Suspended() { return suspended; }
    // Enters the pause screen and, when it shows, suspends the whole game
    // (network session, clock, audio) and forgets the held keys.
    virtual void SuspendGame();

    bool scriptPaused = false;
    bool suspended = false;
};

ScriptEnginePort& ScriptEngine();
// Installs a port (not owned); none restores the engine's.
void InstallScriptEnginePort(ScriptEnginePort* port);
