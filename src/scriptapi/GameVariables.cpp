// Game global variables in scripts (see GameVariables.h).
#include "scriptapi/GameVariables.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "game/GameEngine.h"
#include "game/GameVariable.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/driver/environment.h"
#include "scriptapi/ScriptBinding.h"
#include "scriptapi/ScriptDriver.h"

namespace {

const char* const kRefusedNames[] = {
    "x", "y", "xprevious", "yprevious", "width", "height", "r", "g", "b", "transp", "pathpos", "animpos",
    "animindex", "nframes", "angle", "directional_velocity", "xvelocity", "yvelocity", "xscreen", "yscreen",
    "text", "frame", "xmouse", "ymouse", "musicvol",
};

struct Declared {
    uint32_t symbol;
    uint8_t type;
    uint32_t count;
};

std::unordered_map<std::string, Declared>& Variables()
{
    static auto* map = new std::unordered_map<std::string, Declared>;
    return *map;
}

// The storage of a global variable as the host sees it: its aggregate
// block, else its cell; with its size.
bool StorageOf(Symbol* symbol, uint32_t& address, uint32_t& size)
{
    ValueCell* cell = GlobalCellOf(symbol);
    if (!cell || !symbol->type || symbol->type->code == TYPE_REFERENCE)
        return false;
    void* storage = global_cell_storage(symbol->value.i[0]);
    address = ScriptAddress(storage ? storage : static_cast<void*>(&cell->value));
    size = type_sizeof(symbol->type);
    return address != 0 && size != 0 && ScriptMemory(address, size) != nullptr;
}

} // namespace

int DeclareGlobalVar(GameEngine& engine, const EngineString& name, uint8_t type, uint32_t count,
                     const EngineString& group)
{
    const char* text = name.GetChars();
    if (name.IsEmpty() || !IsScriptIdentifier(text) || type > kVarText)
        return 0;
    for (const char* refused : kRefusedNames)
        if (std::strcmp(text, refused) == 0)
            return 0;
    uint32_t expected = GameVariableSize(type, count);
    if (expected == 0 || expected > kMaxGameVariableBytes) {
        // Its scripts would only say that the name is undeclared.
        uint64_t asked = uint64_t(GameVariableSize(type, 0)) * (count ? count : 1);
        char message[224];
        std::snprintf(message, sizeof message,
                      "Error: game variable %.64s takes %llu bytes, more than one may (max=%u bytes); not declared\n",
                      text, static_cast<unsigned long long>(asked), kMaxGameVariableBytes);
        ScriptOutputHook(message);
        return 0;
    }
    int32_t elements = count > 0 ? int32_t(count) : 0;

    if (Symbol* existing = FindScriptSymbol(text)) {
        auto it = Variables().find(text);
        if (it == Variables().end() || LiveSymbol(it->second.symbol, text) != existing ||
            it->second.type != type || it->second.count != uint32_t(elements))
            return 0;
    } else {
        static const char* const kSingle[] = {"long %s;", "double %s;", "char %s[MAX_SCRIPTTEXT];"};
        static const char* const kArray[] = {"long %s[%ld];", "double %s[%ld];", "char %s[%ld][MAX_SCRIPTTEXT];"};
        if (elements > 0)
            ScriptDriver::ParseFormatted(kArray[type], text, long(elements));
        else
            ScriptDriver::ParseFormatted(kSingle[type], text);
    }

    Bound->probe[0] = 0;
    Bound->probe[1] = 0;
    ScriptDriver::SetExecute(true);
    ScriptDriver::ParseFormatted("long _pelAddr @ %ld;\t\t\t\t\t long _pelSize @ %ld;",
                                 long(ScriptAddress(&Bound->probe[0])), long(ScriptAddress(&Bound->probe[1])));
    ScriptDriver::ParseFormatted("_pelAddr = (long)&%s; _pelSize = sizeof(%s);", text, text);
    RemoveScriptSymbol("_pelAddr");
    RemoveScriptSymbol("_pelSize");
    ScriptDriver::SetExecute(false);

    GameVariable v;
    v.name = name;
    v.type = type;
    v.count = count;
    v.group = group;
    v.ownsData = 0;
    Symbol* symbol = FindScriptSymbol(text);
    uint32_t address = 0, size = 0;
    // What the probe stored is checked against the interpreter's own record
    // of the variable before the engine writes through it.
    if (symbol && StorageOf(symbol, address, size) && uint32_t(Bound->probe[0]) == address &&
        uint32_t(Bound->probe[1]) == size) {
        v.data = static_cast<uint8_t*>(ScriptMemory(address, size));
        v.size = size;
        Variables()[text] = Declared{HandleOf(symbol), type, uint32_t(elements)};
    }
    engine.gameVariables.Add(name, v);
    return 1;
}

void RemoveGameVariableSymbol(const char* name)
{
    if (!name)
        return;
    auto it = Variables().find(name);
    if (it == Variables().end())
        return;
    Symbol* symbol = LiveSymbol(it->second.symbol, name);
    Variables().erase(it);
    if (symbol && symbol == FindScriptSymbol(name))
        ScriptDriver::ParseFormatted(":rm %s", name);
}

bool IsGameVariableName(const char* name) { return name && Variables().count(name) != 0; }
