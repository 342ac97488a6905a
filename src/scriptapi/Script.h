// Script: one script of the game, the C text of a script action or of a
// conditional action, compiled into one function of the interpreter and run
// each time the action fires. Before a run the engine state of every actor
// the script names is copied into that actor's variable block and the names
// are pointed at the blocks; after the run every block is written back.
//
// The function lives in the interpreter; the script holds its symbol by
// handle and finds its code anew at every run, so a function that was
// removed or compiled again is never run from a stale array.
//
// Main thread only. Runs nest when a built-in makes the engine run another
// action (an actor created by a script gets its create event): the outer
// run's bound variables, field bindings and fetched actors wait on a
// context stack.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "actors/Actor.h"
#include "foundation/EngineString.h"

class ByteReader;

// Usage flags: which names the text uses.
enum : uint32_t {
    kScriptUsesSize = 1,        // width or height
    kScriptUsesAngle = 2,
    kScriptUsesDirectional = 4, // directional_velocity
    kScriptUsesMouse = 8,       // xmouse or ymouse
    kScriptUsesRandom = 16,     // rand
};

class Script {
public:
    Script();
    virtual ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // One script record of the game file; false when it ends early.
    bool Load(ByteReader& in, uint32_t version);
    // 1 when the compile gave no message at all.
    int Compile(int declareReferences);
    // Writes the messages of the last compile to the terminal: the caller
    // makes no other attempt.
    void ReportMessages() const;
    // The compiled-OK byte.
    int CompileText(const std::string& source, bool conditional, int declareReferences);
    // 0 when the script is not compiled OK, else 1 after the run.
    int Execute(Actor* eventActor, Actor* collideActor);
    // A function name no symbol has.
    static std::string MakeUniqueName();
    // The actor names the text uses, then "collide", "creator", "parent".
    void CollectActorReferences();

    // Whether the text is taken as a condition: its first ';' is its last
    // character and it compares with '>', '<' or "==".
    static bool LooksLikeCondition(const std::string& text);

    // A referenced name and its symbol (a handle, found on first use).
    // The engine's key of the name and the state of the symbol table and
    // of the actor names when the symbol was last found to be the binding's
    // actor name, so that a run need not look it up again.
    struct Reference {
        std::string name;
        uint32_t symbol = 0;
        EngineString key = EngineString();
        uint32_t checkedAtSymbols = 0;
        uint32_t checkedAtNames = 0;
    };

    EngineString name;           // the key of the engine's script map
    std::string text;
    double savedMusicVolume = 0;
    std::vector<Reference> references;
    uint8_t compiledOK = 0;
    uint32_t usageFlags = 0;
    // The messages of the last compile's final attempt (Compile empties the
    // collector), for whoever decides that no other attempt follows.
    std::string messages;
    // The compiled function: its name and its symbol's handle (0 before a
    // compile and after a failed one).
    std::string functionName;
    uint32_t function = 0;
};

// Loads, files and compiles one script of the game file on demand, under the
// index key it is asked by; a script already filed there stays.
void LoadScriptFromGame(const EngineString& name);

// Script runs in progress, and the actors of the innermost one (none when
// it has none, or when the actor went during the run).
int32_t ScriptNestingDepth();
Actor* ScriptEventActor();
Actor* ScriptCollideActor();
// The actors whose blocks the running script fetched (getclone, getactor,
// CreateActor), written back after the run.
void AddScriptActor(Actor* actor);
// Drops the saved contexts' storage (the field count changed).
void ResetScriptContexts();

// Binds the field variables to the event actor's block and collide to the
// collide actor's.
void BindActorFields(Script* script, Actor* eventActor, Actor* collideActor);
