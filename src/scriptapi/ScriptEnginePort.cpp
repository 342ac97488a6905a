// The engine's side of the built-ins (see ScriptEnginePort.h): the port the
// player runs with reads and drives the engine's own state; the base class
// keeps its state in its fields (a recorder for tests).
#include "scriptapi/ScriptEnginePort.h"

#include "device/PauseClock.h"
#include "device/PauseScreen.h"
#include "game/GameEngine.h"
#include "network/NetworkSession.h"

namespace {

// The engine's mouse, its script pause and its pause screen; the base's
// fields while there is no engine.
class EngineScriptPort : public ScriptEnginePort {
public:
    void MousePosition(int32_t& x, int32_t& y) override
    {
        if (!TheEngine)
            return ScriptEnginePort::MousePosition(x, y);
        x = TheEngine->mouseX;
        y = TheEngine->mouseY;
    }
    bool ScriptPaused() override { return TheEngine ? TheEngine->scriptPause != 0 : scriptPaused; }
    void SetScriptPaused(bool on) override
    {
        if (TheEngine)
            TheEngine->scriptPause = on ? 1 : 0;
        else
            scriptPaused = on;
    }
    bool Suspended() override { return TheEngine ? TheEngine->suspended != 0 : suspended; }
    void SuspendGame() override
    {
        if (TheEngine)
            TheEngine->ShowPauseScreen(1);
        else
            ScriptEnginePort::SuspendGame();
    }
};

EngineScriptPort enginePort;
ScriptEnginePort* port = &enginePort;

} // namespace

void ScriptEnginePort::MousePosition(int32_t& x, int32_t& y) { x = y = 0; }

void ScriptEnginePort::SuspendGame()
{
    if (suspended)
        return;
    suspended = true;
    ticks_freeze();
}

ScriptEnginePort& ScriptEngine() { return *port; }

void InstallScriptEnginePort(ScriptEnginePort* p) { port = p ? p : &enginePort; }
