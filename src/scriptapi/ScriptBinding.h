// ScriptBinding: the state that all scripts share and the primitives that
// tie engine storage to script names. Scripts see actors through names of
// the script type `Actor` bound with "@" to actor variable blocks, and see
// the event actor's fields through field variables whose cells the binding
// points at the event actor's block before every run.
//
// Trust: the binding declares, patches and removes only names it declared
// itself. A name that the interpreter already holds for something else (a
// built-in, a constant, a game variable, a global-code function) is never
// patched or removed on behalf of an actor, a script or a variable. Names
// that come from a game file are spliced into C text only when they are C
// identifiers of at most 64 characters.
//
// Everything scripts can address lives in the script region: the three
// special records, the bound variables, the probe words and the result
// buffers of the built-ins. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "actors/ActorVars.h"

class Actor;
struct Symbol;
struct ValueCell;

// Every script name that has no actor is bound to the empty record; the
// built-ins return the invalid record for a name that matches no actor; the
// field variables are declared at the template record.
extern ActorVars* EmptyActorRecord;
extern ActorVars* InvalidActorRecord;
extern ActorVars* FieldTemplateRecord;

// One field variable: its symbol (a handle; 0 when its declaration was
// refused), its offset in a record and, for the text fields, the bytes its
// pointer may reach.
struct FieldBinding {
    uint32_t symbol = 0;
    int32_t offset = 0;
    int32_t span = 0; // 0: a variable bound with "@"; else a pointer over span bytes
};
extern std::vector<FieldBinding> FieldBindingTable;
// Changes whenever FieldBindingTable is filled again.
extern uint32_t FieldBindingVersion;
// The script variables collide, parent and creator (handles), and the
// record collide was last bound to.
extern uint32_t CollideSymbol, ParentSymbol, CreatorSymbol;
extern ActorVars* CollideRecord;

// The storage of the bound variables, in the script region.
struct BoundVariables {
    int32_t frame;
    int32_t real_fps;
    int32_t xmouse;
    int32_t ymouse;
    int32_t conditionalResult;
    int32_t probe[3]; // words the binding's probes store their results in
    double musicvol;
};
extern BoundVariables* Bound;

// The interpreter's messages since the last compile emptied them. A
// compile's messages are kept whole: the compile driver bounds them
// (SCRIPT_MESSAGE_BYTES_LIMIT, with the line that closes a flood), so the
// player shows what the script runner shows. Run-time messages also land
// here, while the whole stays within kRunTimeMessagesLimit bytes, so that a
// script that reports every frame cannot grow it without bound. The hook
// also writes run-time messages to the terminal (ScriptMessages.h). Every
// message lands here as a line of its own.
extern std::string CompileMessages;
inline constexpr size_t kRunTimeMessagesLimit = 64 * 1024;
void ScriptOutputHook(const char* text);
inline bool MessagesHaveError() { return CompileMessages.find("Error") != std::string::npos; }

// The interpreter's global symbol of a name, whatever its kind (its global
// hash table only; the first symbol of that name in the chain), or none.
Symbol* FindScriptSymbol(const char* name);
// The symbol of a handle when it still has the name given; none otherwise.
Symbol* LiveSymbol(uint32_t handle, const char* name = nullptr);
uint32_t HandleOf(Symbol* symbol);
// The global cell of a symbol, or none (not a global variable, or a cell
// outside those in use).
ValueCell* GlobalCellOf(Symbol* symbol);
// Points a variable's cell at an address: a name bound with "@" gets address
// and bounds of `span` bytes; a pointer variable the same.
void SetCellPointer(ValueCell* cell, uint32_t address, uint32_t span);

// A name from a game file that may be spliced into C text.
bool IsScriptIdentifier(const char* name);

// Removes a global symbol with ":rm" when the interpreter holds the name.
void RemoveScriptSymbol(const char* name);

// Actor names as script variables. BindActorName points the name at a
// record: a name the binding declared is patched, a free name is declared
// with "Actor %s @ %ld;", any other name is left alone (false).
bool BindActorName(const char* name, ActorVars* record);
// Removes a name the binding declared for actors; other names stay.
void RemoveActorName(const char* name);
// Whether the binding declared the name for actors.
bool IsBoundActorName(const char* name);
// Changes whenever a name is added to or taken from the actor names.
extern uint32_t ActorNamesVersion;
// Names a script declared for actors, with their symbol handles; emptied
// by ForgetActorNames when the interpreter's symbols go (tests).
void ForgetActorNames();

// Binds a name to an actor's record: name none takes the record's own name,
// actor none binds the name to the empty record.
void DeclareActorVariable(Actor* actor, const char* name);

// The record of a script address when a block of `size` bytes there is in
// the script region; none otherwise.
void* ScriptMemory(uint32_t address, uint32_t size);
uint32_t ScriptAddress(const void* pointer);
