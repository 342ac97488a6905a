// Global code units (see GlobalCode.h).
#include "scriptapi/GlobalCode.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Allocation.h"
#include "foundation/Refit.h"
#include "foundation/ByteStream.h"
#include "foundation/EngineString.h"
#include "game/GameEngine.h"
#include "interpreter/compiler/function_definition.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/text/source_table.h"
#include "scriptapi/ScriptBinding.h"
#include "scriptapi/ScriptDriver.h"
#include "scriptapi/ScriptMessages.h"
#include "sprite/GxVault.h"

std::string GlobalCodeMessages;

namespace {

using UnitList = std::vector<std::pair<std::string, std::unique_ptr<GlobalCode>>>;

UnitList& Units()
{
    static auto* units = new UnitList;
    return *units;
}

// Each unit's place in Units(), so that a unit is found by its name without
// a walk of the others.
std::unordered_map<std::string, size_t>& UnitPlaces()
{
    static auto* places = new std::unordered_map<std::string, size_t>;
    return *places;
}

struct DeferredUnit {
    std::string name, text;
};
std::vector<DeferredUnit> deferredUnits;
std::vector<std::string> storedTexts;

// The source the unnamed texts compile as, so that their symbols and
// macros (a global array among them) go with the game as a unit's do.
const char* const kUnnamedTexts = "::global texts::";

// The unit whose compile is collecting prototypes, and the prototypes it
// has, looked up rather than walked for each function the unit defines.
GlobalCode* collecting = nullptr;
std::unordered_set<std::string> collected;

void CollectPrototype(const char* text)
{
    if (!collecting || !text)
        return;
    if (collected.insert(text).second)
        collecting->prototypes.emplace_back(text);
}

// Removes the sources' symbols and macros, and the names of those whose
// symbols went, in one walk of the symbols, one of the macros and one of the
// names, however many sources there are. A stop request ends it between
// bounded steps (false): the player is ending, and what is left goes with
// the process.
bool RemoveSources(const std::vector<std::string>& unitNames)
{
    std::vector<const char*> names;
    for (const std::string& name : unitNames)
        if (source_file_known(name.c_str()))
            names.push_back(name.c_str());
    if (names.empty())
        return true;
    std::vector<size_t> removed(names.size());
    if (!symbol_remove_files(names.data(), names.size(), removed.data(), vm_stop_requested) ||
        !macro_remove_files(names.data(), names.size(), vm_stop_requested))
        return false;
    std::vector<const char*> emptied;
    for (size_t i = 0; i < names.size(); i++)
        if (removed[i] != 0)
            emptied.push_back(names[i]);
    file_table_remove_all(emptied.data(), emptied.size());
    return true;
}

void CompileStoredText(const std::string& text)
{
    CompileMessages.clear();
    ScriptDriver::CompileNamed(text.c_str(), kUnnamedTexts);
    PrintScriptMessage(CompileMessages);
}

} // namespace

const std::vector<std::pair<std::string, std::unique_ptr<GlobalCode>>>& GlobalCodeUnits() { return Units(); }

GlobalCode* FindGlobalCode(const std::string& unitName)
{
    auto found = UnitPlaces().find(unitName);
    return found == UnitPlaces().end() ? nullptr : Units()[found->second].second.get();
}

bool IsAcceptedUnitName(const std::string& unitName)
{
    return !unitName.empty() && unitName != "STRING" && unitName != "::script::" && unitName != kUnnamedTexts &&
           unitName.find('\0') == std::string::npos;
}

bool GlobalCode::LoadAll(ByteReader& in, uint32_t version)
{
    RemoveAll();
    deferredUnits.clear();
    storedTexts.clear();
    bool packaged = TheEngine && TheEngine->fromPackage;
    function_prototypes_packaged = packaged;
    uint16_t units = 0, texts = 0;
    if (!in.ReadU16(units) || (version >= 34 && !in.ReadU16(texts)))
        return false;
    // Every string takes at least one byte.
    if (uint64_t(texts) + 2u * units > in.BytesLeft())
        return false;
    // A stop request ends the load between texts, or between the pieces of
    // a long one: nothing more is read or compiled, and the load fails (the
    // player, asked to stop, ends as it was asked).
    // A text is read into the string that keeps it and moved from there on,
    // never copied.
    for (uint16_t i = 0; i < texts; i++) {
        std::string text;
        if (vm_stop_requested() || !ReadZeroText(in, text, vm_stop_requested))
            return false;
        if (packaged)
            storedTexts.push_back(std::move(text));
        else
            CompileStoredText(text);
    }
    CompileMessages.clear();
    for (uint16_t i = 0; i < units; i++) {
        std::string name, text;
        if (vm_stop_requested() || !ReadZeroText(in, name, vm_stop_requested) ||
            !ReadZeroText(in, text, vm_stop_requested))
            return false;
        if (packaged)
            deferredUnits.push_back(DeferredUnit{std::move(name), std::move(text)});
        else
            Compile(std::move(text), name);
    }
    return true;
}

int GlobalCode::Compile(std::string text, const std::string& unitName)
{
    if (!IsAcceptedUnitName(unitName)) {
        ScriptOutputHook("Error: a global code unit may not be named like the player's own texts\n");
        GlobalCodeMessages = CompileMessages;
        return 0;
    }
    GlobalCode temporary;
    bool existed = FindGlobalCode(unitName) != nullptr;
    if (existed)
        RemoveUnitDefinitions(unitName);
    RedeclareAllPrototypes();
    CompileMessages.clear();
    collecting = &temporary;
    collected.clear();
    void (*savedHook)(const char*) = function_prototype_hook;
    function_prototype_hook = CollectPrototype;
    ScriptDriver::CompileNamed(text.c_str(), unitName.c_str());
    function_prototype_hook = savedHook;
    collecting = nullptr;
    std::unordered_set<std::string>().swap(collected);
    GlobalCodeMessages = CompileMessages;
    PrintScriptMessage(GlobalCodeMessages);
    bool hasError = GlobalCodeMessages.find("Error") != std::string::npos;
    int32_t error = 0;
    if (existed) {
        if (!GlobalCodeMessages.empty())
            RemoveUnitDefinitions(unitName);
        error = hasError ? 1 : 0;
    } else {
        error = !GlobalCodeMessages.empty() && hasError ? 1 : 0;
    }
    auto unit = std::make_unique<GlobalCode>();
    unit->text = std::move(text);
    unit->error = error;
    unit->prototypes = temporary.prototypes;
    UnitList& units = Units();
    auto [place, added] = UnitPlaces().emplace(unitName, units.size());
    if (added)
        units.emplace_back(unitName, std::move(unit));
    else
        units[place->second].second = std::move(unit);
    return 1;
}

void GlobalCode::CompileDeferred()
{
    // After a stop request nothing more is compiled.
    if ((deferredUnits.empty() && storedTexts.empty()) || vm_stop_requested())
        return;
    RemoveAll();
    std::vector<std::string> texts;
    texts.swap(storedTexts);
    for (const std::string& text : texts)
        CompileStoredText(text);
    CompileMessages.clear();
    std::vector<DeferredUnit> units;
    units.swap(deferredUnits);
    for (DeferredUnit& u : units)
        Compile(std::move(u.text), u.name);
}

void GlobalCode::RemoveAll()
{
    // A player that ends (on a stop request, a quit or a closed window)
    // leaves the units' symbols to the end of the process: removing them
    // walks every symbol, by far the longest part of its teardown for a
    // large game.
    if (!IsShuttingDown()) {
        std::vector<std::string> names{kUnnamedTexts};
        for (auto& [name, unit] : Units())
            if (IsAcceptedUnitName(name))
                names.push_back(name);
        RemoveSources(names);
    }
    Units().clear();
    UnitPlaces().clear();
    Refit(Units());
    Refit(UnitPlaces());
}

void RemoveUnitDefinitions(const std::string& unitName)
{
    if (!IsAcceptedUnitName(unitName))
        return;
    RemoveSources({unitName});
    if (GlobalCode* unit = FindGlobalCode(unitName))
        unit->prototypes.clear();
}

void RedeclareAllPrototypes()
{
    for (auto& [name, unit] : Units())
        for (const std::string& prototype : unit->prototypes) {
            CompileMessages.clear();
            ScriptDriver::CompileText(prototype.c_str());
        }
    CompileMessages.clear();
}

void CompileDeferredGlobalCode() { GlobalCode::CompileDeferred(); }

int32_t DeferredGlobalCodeCount() { return int32_t(deferredUnits.size() + storedTexts.size()); }
