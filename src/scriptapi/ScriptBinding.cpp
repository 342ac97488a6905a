// The binding's shared state and primitives (see ScriptBinding.h).
#include "scriptapi/ScriptBinding.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "actors/Actor.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/driver/environment.h"
#include "interpreter/memory/script_space.h"
#include "scriptapi/ScriptDriver.h"
#include "scriptapi/ScriptMessages.h"

// Ties actor records to names in the interpreter and holds the records, symbol handles and
// messages that all scripts share. A request to bind a name goes through BindActorName, which asks
// OwnActorSymbol whether the binding itself declared that name; if so only the variable's cell is
// patched, and if not a free name is declared and entered in ActorNames. Symbols are kept as
// handles and resolved again at each use, so one that has been removed is noticed. The records
// must exist before names are bound, because a null record is refused.
ActorVars* EmptyActorRecord = nullptr;
ActorVars* InvalidActorRecord = nullptr;
ActorVars* FieldTemplateRecord = nullptr;
std::vector<FieldBinding> FieldBindingTable;
uint32_t FieldBindingVersion = 1;
uint32_t CollideSymbol = 0, ParentSymbol = 0, CreatorSymbol = 0;
ActorVars* CollideRecord = nullptr;
BoundVariables* Bound = nullptr;
std::string CompileMessages;

namespace {

// Names the binding declared for actors, with the handle of the symbol it
// made: only these are patched and removed on an actor's behalf.
std::unordered_map<std::string, uint32_t>& ActorNames()
{
    // Allocated on first use and not destroyed, so the map is usable whatever the order of static
    // construction and destruction.
    static auto* names = new std::unordered_map<std::string, uint32_t>;
    return *names;
}

// The binding's own symbol of an actor name, or none.
}

uint32_t ActorNamesVersion = 1;

namespace {

// An entry counts only while its handle still resolves to a symbol of this name and that symbol is
// the first the interpreter finds under it. Otherwise the entry is dropped here and the version
// raised, so a lookup can change the map.
Symbol* OwnActorSymbol(const char* name)
{
    auto& names = ActorNames();
    auto it = names.find(name);
    if (it == names.end())
        return nullptr;
    Symbol* symbol = LiveSymbol(it->second, name);
    if (!symbol || symbol != FindScriptSymbol(name)) {
        names.erase(it);
        ActorNamesVersion++;
        return nullptr;
    }
    return symbol;
}

} // namespace

void ScriptOutputHook(const char* text)
{
    if (!text || !*text)
        return;
    // A compile's messages reach the terminal once the binding knows which
    // attempt was the last.
    if (!ScriptDriver::Compiling())
        PrintScriptMessage(text);
    size_t length = std::strlen(text);
    bool ended = text[length - 1] == '\n';
    // A message without a line end costs one byte more. With 65,000 bytes held, a 536-byte message
    // that lacks its newline would make 65,537, one over the limit, and is dropped whole.
    if (!ScriptDriver::Compiling() && CompileMessages.size() + length + !ended > kRunTimeMessagesLimit)
        return;
    // Each message ends its line here too: the player's own (a refusal of
    // the memory limit, say) may come in the middle of a compile's.
    CompileMessages.append(text, length);
    if (!ended)
        CompileMessages += '\n';
}

Symbol* FindScriptSymbol(const char* name)
{
    if (!name || !*name)
        return nullptr;
    return symbol_first_named(name);
}

Symbol* LiveSymbol(uint32_t handle, const char* name)
{
    if (!handle)
        return nullptr;
    Symbol* symbol = symbol_from_handle(handle);
    if (!symbol || (name && (!symbol->name || std::strcmp(symbol->name, name) != 0)))
        return nullptr;
    return symbol;
}

uint32_t HandleOf(Symbol* symbol) { return symbol ? symbol_handle(symbol) : 0; }

ValueCell* GlobalCellOf(Symbol* symbol)
{
    ScriptEnvironment* environment = script_environment;
    if (!environment || !symbol || symbol->level != 1 || symbol->name_space != NAME_SPACE_ORDINARY ||
        symbol->storage == STORAGE_TYPEDEF || !symbol->type)
        return nullptr;
    uint16_t code = symbol->type->code;
    if (code == TYPE_BUILTIN || code == TYPE_FUNCTION || code == TYPE_PROTOTYPE || code == TYPE_COMMAND ||
        code == TYPE_IDENTIFIER || (symbol->type->flags & TYPE_FLAG_CONSTANT))
        return nullptr;
    // A global's symbol carries the index of its cell, not an address. The range check keeps a
    // stale or unset index from reaching outside the cells in use.
    int32_t index = symbol->value.i[0];
    if (index < 0 || index >= environment->globals_in_use)
        return nullptr;
    return &environment->global_cells[index];
}

void SetCellPointer(ValueCell* cell, uint32_t address, uint32_t span)
{
    if (!cell)
        return;
    cell->value.w[0] = address;
    cell->value.w[1] = address;
    // The upper bound is one past the last byte: address 1000 with a span of 496 gives the words
    // 1000, 1000 and 1496.
    cell->value.w[2] = address + span;
}

bool IsScriptIdentifier(const char* name)
{
    if (!name)
        return false;
    size_t n = 0;
    for (; name[n]; n++) {
        char c = name[n];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        if (!letter && (n == 0 || c < '0' || c > '9'))
            return false;
        // Index 64 is the 65th character, so a name of exactly 64 characters passes.
        if (n >= 64)
            return false;
    }
    return n > 0;
}

void RemoveScriptSymbol(const char* name)
{
    if (IsScriptIdentifier(name) && FindScriptSymbol(name))
        ScriptDriver::ParseFormatted(":rm %s", name);
}

bool BindActorName(const char* name, ActorVars* record)
{
    if (!record || !IsScriptIdentifier(name))
        return false;
    uint32_t address = ScriptAddress(record);
    if (Symbol* own = OwnActorSymbol(name)) {
        SetCellPointer(GlobalCellOf(own), address, uint32_t(ActorRecordSize));
        return true;
    }
    if (FindScriptSymbol(name))
        return false;
    ScriptDriver::ParseFormatted("Actor %s @ %ld;", name, long(address));
    Symbol* made = FindScriptSymbol(name);
    // The driver's result is not consulted: a failed declaration leaves no symbol, hence no cell,
    // and nothing is entered in the map.
    ValueCell* cell = GlobalCellOf(made);
    if (!cell)
        return false;
    // Patched even right after the declaration, so that the bounds span ActorRecordSize.
    SetCellPointer(cell, address, uint32_t(ActorRecordSize));
    ActorNames()[name] = HandleOf(made);
    ActorNamesVersion++;
    return true;
}

void RemoveActorName(const char* name)
{
    if (!name || !OwnActorSymbol(name))
        return;
    // The entry goes before the symbol does, so the map does not name a symbol that is being
    // removed.
    ActorNames().erase(name);
    ActorNamesVersion++;
    ScriptDriver::ParseFormatted(":rm %s", name);
}

bool IsBoundActorName(const char* name) { return name && OwnActorSymbol(name) != nullptr; }

void ForgetActorNames()
{
    ActorNames().clear();
    ActorNamesVersion++;
}

void DeclareActorVariable(Actor* actor, const char* name)
{
    if (!actor && !name)
        return;
    if (!actor) {
        BindActorName(name, EmptyActorRecord);
        return;
    }
    if (!actor->vars)
        return;
    if (name) {
        BindActorName(name, actor->vars);
        return;
    }
    char own[ACTOR_NAME];
    CopyToField(own, ACTOR_NAME, FieldText(actor->vars->name, ACTOR_NAME).GetChars());
    BindActorName(own, actor->vars);
}

void* ScriptMemory(uint32_t address, uint32_t size)
{
    return script_space_accessible(address, size) ? script_space_pointer(address) : nullptr;
}

uint32_t ScriptAddress(const void* pointer) { return script_space_address(pointer); }
