// GlobalCode: the game's global code, named units of C text (functions,
// variables, macros, structs) that every script may use, and texts without a
// name. Each unit is compiled as a source of its own, named after the unit,
// so that its symbols and macros can be removed by that name to compile it
// again or unload it; before each unit the prototypes of every unit compiled
// so far are declared again, so a unit may call the functions of any other.
//
// A game packaged in the player defers its global code: it is compiled
// when a script first fails to compile without it.
//
// Unit names are refused when they would name the engine's own texts
// ("STRING", "::script::") or are empty: removing such a unit would remove
// the engine's declarations.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ByteReader;

class GlobalCode {
public:
    virtual ~GlobalCode() = default;

    // Reads the section and compiles or defers its content; false when it
    // is damaged.
    static bool LoadAll(ByteReader& in, uint32_t version);
    // Compiles one unit and records it, keeping the text it is given (moved
    // in, a long text is never copied); 1 (0 for a refused name).
    static int Compile(std::string text, const std::string& unitName);
    // Compiles what LoadAll deferred.
    static void CompileDeferred();
    // Removes every unit from the interpreter and forgets them.
    static void RemoveAll();

    std::string text;
    std::vector<std::string> prototypes;
    int32_t error = 0;
};

// The recorded units, in the order they were first compiled.
const std::vector<std::pair<std::string, std::unique_ptr<GlobalCode>>>& GlobalCodeUnits();
GlobalCode* FindGlobalCode(const std::string& unitName);
// A copy of the compile messages of the last unit.
extern std::string GlobalCodeMessages;
// Whether a unit name may be used.
bool IsAcceptedUnitName(const std::string& unitName);

void RemoveUnitDefinitions(const std::string& unitName);
void RedeclareAllPrototypes();
void CompileDeferredGlobalCode();
// Units and texts waiting for CompileDeferred.
int32_t DeferredGlobalCodeCount();
