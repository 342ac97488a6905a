// What the built-ins need of the engine's loop beyond the engine object:
// the mouse it last handled, and the pauses (the script's own pause and the
// pause screen). An interface with a stand-in, which the engine's loop
// replaces; tests install recorders.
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
// Installs a port (not owned); none restores the stand-in.
void InstallScriptEnginePort(ScriptEnginePort* port);
