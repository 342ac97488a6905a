// Global code units (see GlobalCode.h).
#include "scriptapi/GlobalCode.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/Allocation.h"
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

int32_t CountSymbols()
{
    int32_t n = 0;
    for (Symbol* chain : symbol_table)
        for (Symbol* s = chain; s; s = s->next)
            n++;
    return n;
}

// Removes a source's symbols and macros, and its name when symbols went.
void RemoveSource(const std::string& unitName)
{
    if (!source_file_known(unitName.c_str()))
        return;
    int32_t before = CountSymbols();
    symbol_remove_file(unitName.c_str());
    macro_remove_file(unitName.c_str());
    if (CountSymbols() != before)
        file_table_remove(unitName.c_str());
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
    for (auto& [name, unit] : Units())
        if (name == unitName)
            return unit.get();
    return nullptr;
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
    auto it = std::find_if(units.begin(), units.end(), [&](const auto& p) { return p.first == unitName; });
    if (it != units.end())
        it->second = std::move(unit);
    else
        units.emplace_back(unitName, std::move(unit));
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
    bool ending = IsShuttingDown();
    for (auto& [name, unit] : Units()) {
        if (!ending && IsAcceptedUnitName(name))
            RemoveSource(name);
        unit->prototypes.clear();
    }
    Units().clear();
    if (!ending)
        RemoveSource(kUnnamedTexts);
}

void RemoveUnitDefinitions(const std::string& unitName)
{
    if (!IsAcceptedUnitName(unitName))
        return;
    RemoveSource(unitName);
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
