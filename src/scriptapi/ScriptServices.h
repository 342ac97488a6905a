// The script binding's side of the neighbouring interfaces: what the game
// file readers and the clear ask of scripts (user actor variables, global
// code, game variables, actor names, old-format script records), the
// actors' script port (actor names bound to their blocks) and the actions'
// script port (scripts loaded on demand and run).
#pragma once
#include "actions/ActionPorts.h"
#include "actions/ActionServices.h"
#include "actors/ActorPorts.h"

class ScriptGameServices : public ActionGameServices {
public:
    // Registers the script API (once per process) and installs the ports.
    ScriptGameServices();

    bool LoadActorVariables(ByteReader& in) override;
    bool LoadGlobalCode(ByteReader& in, uint32_t version) override;
    void RemoveAllGlobalCode() override;
    void DeclareActorName(const EngineString& name) override;
    void RemoveScriptSymbol(const EngineString& name) override;
    void RedeclareActorStruct() override;
    int DeclareGlobalVar(GameEngine& engine, const EngineString& name, uint8_t type, uint32_t count,
                         const EngineString& group) override;
    Script* LoadScript(ByteReader& in, uint32_t version, EngineString& name) override;
    void DeleteScript(Script* script) override;
    void CompileScript(Script* script) override;
    void DropGameMacros() override;
    void ReleaseScriptHoldings() override;
};

class ScriptActorPort : public ActorScriptPort {
public:
    void DeclareActorVariable(Actor* actor) override;
    void PointAtEmptyRecord(const EngineString& name) override;
    void RemoveActorSymbol(const EngineString& name) override;
    void ScriptMessage(const char* text) override;
};

class ScriptActionPort : public ActionScriptPort {
public:
    void LoadScriptFromGame(const EngineString& name) override;
    bool UsesRandom(Script* script) override;
    void Execute(Script* script, Actor* eventActor, Actor* collideActor) override;
    int32_t ConditionalResult() override;
    bool RunStopped() override;
};

// Registers the script API and puts the binding behind the actors' and the
// actions' script ports.
void InstallScriptBinding();
