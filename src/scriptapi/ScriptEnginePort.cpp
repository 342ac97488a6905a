// The stand-in of the engine's side of the built-ins (see ScriptEnginePort.h).
#include "scriptapi/ScriptEnginePort.h"

#include "device/PauseClock.h"
#include "device/PauseScreen.h"
#include "game/GameEngine.h"
#include "network/NetworkSession.h"

namespace {

ScriptEnginePort standIn;
ScriptEnginePort* port = &standIn;

} // namespace

void ScriptEnginePort::MousePosition(int32_t& x, int32_t& y)
{
    x = y = 0;
    if (TheEngine && TheEngine->network) {
        x = TheEngine->network->mouseX;
        y = TheEngine->network->mouseY;
    }
}

void ScriptEnginePort::SuspendGame()
{
    if (suspended)
        return;
    suspended = true;
    ticks_freeze();
}

ScriptEnginePort& ScriptEngine() { return *port; }

void InstallScriptEnginePort(ScriptEnginePort* p) { port = p ? p : &standIn; }
