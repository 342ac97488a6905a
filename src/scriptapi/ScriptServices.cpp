// The binding's side of the neighbouring interfaces (see ScriptServices.h).
#include "scriptapi/ScriptServices.h"

#include "actors/Actor.h"
#include "foundation/ByteStream.h"
#include "game/GameEngine.h"
#include "interpreter/machine/vm.h"
#include "scriptapi/GameVariables.h"
#include "scriptapi/GlobalCode.h"
#include "scriptapi/Script.h"
#include "scriptapi/ScriptBinding.h"
#include "scriptapi/ScriptDriver.h"
#include "scriptapi/ScriptPrelude.h"

namespace {

// Forwards what the game loader, the actors and the actions ask of scripts to the script code,
// holding hardly any logic of its own. Constructing ScriptGameServices calls InstallScriptBinding,
// which registers the API and then hands the two static ports below to the actor and action sides.
// The port objects keep no state, so one instance of each serves the whole process.
ScriptActorPort actorPort;
ScriptActionPort actionPort;

} // namespace

ScriptGameServices::ScriptGameServices() { InstallScriptBinding(); }

// The leading :: picks the free function; without it the name would resolve to this member, which
// would call itself without end.
bool ScriptGameServices::LoadActorVariables(ByteReader& in) { return ::LoadActorVariables(in); }

bool ScriptGameServices::LoadGlobalCode(ByteReader& in, uint32_t version) { return GlobalCode::LoadAll(in, version); }

void ScriptGameServices::RemoveAllGlobalCode() { GlobalCode::RemoveAll(); }

void ScriptGameServices::DeclareActorName(const EngineString& name)
{
    // A name that is already a script symbol keeps its present binding; only a new one starts on
    // the empty record.
    if (!FindScriptSymbol(name.GetChars()))
        BindActorName(name.GetChars(), EmptyActorRecord);
}

void ScriptGameServices::RemoveScriptSymbol(const EngineString& name)
{
    RemoveActorName(name.GetChars());
    RemoveGameVariableSymbol(name.GetChars());
}

void ScriptGameServices::RedeclareActorStruct() { ::RedeclareActorStruct(); }

int ScriptGameServices::DeclareGlobalVar(GameEngine& engine, const EngineString& name, uint8_t type, uint32_t count,
                                         const EngineString& group)
{
    return ::DeclareGlobalVar(engine, name, type, count, group);
}

Script* ScriptGameServices::LoadScript(ByteReader& in, uint32_t version, EngineString& name)
{
    auto* script = new Script;
    // A record that loads but has an empty name counts as a failure too. The reader is then marked
    // failed, so the caller sees the error in the stream as well as in the null result. On success
    // the caller owns the script and gives it back through DeleteScript.
    if (!script->Load(in, version) || script->name.IsEmpty()) {
        delete script;
        if (!in.Failed())
            in.Fail();
        return nullptr;
    }
    name = script->name;
    return script;
}

void ScriptGameServices::DeleteScript(Script* script) { delete script; }

void ScriptGameServices::CompileScript(Script* script)
{
    if (!script)
        return;
    script->Compile(0);
    // The second attempt is made only when the first failed, an engine exists and the game did not
    // come from a package. Messages are reported once, after the last attempt.
    if (!script->compiledOK && TheEngine && !TheEngine->fromPackage)
        script->Compile(1);
    script->ReportMessages();
}

void ScriptGameServices::DropGameMacros() { ScriptDriver::DropGameMacros(); }

void ScriptGameServices::ReleaseScriptHoldings()
{
    ScriptDriver::ReleaseGame();
    // The game's compile messages go with it (a flood of them held 1 MiB).
    std::string().swap(CompileMessages);
    // Swapping with an empty temporary gives the buffer back; clear() would usually keep its
    // capacity.
    std::string().swap(GlobalCodeMessages);
}

void ScriptActorPort::DeclareActorVariable(Actor* actor) { ::DeclareActorVariable(actor, nullptr); }

void ScriptActorPort::PointAtEmptyRecord(const EngineString& name)
{
    // Unlike DeclareActorName, this redirects only names already bound to an actor and never
    // creates a symbol.
    if (IsBoundActorName(name.GetChars()))
        BindActorName(name.GetChars(), EmptyActorRecord);
}

void ScriptActorPort::RemoveActorSymbol(const EngineString& name) { RemoveActorName(name.GetChars()); }

void ScriptActorPort::ScriptMessage(const char* text) { ScriptOutputHook(text); }

void ScriptActionPort::LoadScriptFromGame(const EngineString& name) { ::LoadScriptFromGame(name); }

bool ScriptActionPort::UsesRandom(Script* script) { return script && (script->usageFlags & kScriptUsesRandom); }

void ScriptActionPort::Execute(Script* script, Actor* eventActor, Actor* collideActor)
{
    if (script)
        script->Execute(eventActor, collideActor);
}

// With nothing bound the result is 0.
int32_t ScriptActionPort::ConditionalResult() { return Bound ? Bound->conditionalResult : 0; }

bool ScriptActionPort::RunStopped() { return vm_time_expired(); }

void InstallScriptBinding()
{
    RegisterScriptApi();
    InstallActorScriptPort(&actorPort);
    InstallActionScriptPort(&actionPort);
}
