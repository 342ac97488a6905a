// Script objects: loading, compiling and running (see Script.h).
#include "scriptapi/Script.h"

#include <SDL/SDL_mixer.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "actors/ActorRuntime.h"
#include "device/PauseClock.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/driver/environment.h"
#include "interpreter/library/file_table.h"
#include "interpreter/machine/code.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/machine/vm.h"
#include "interpreter/text/preprocessor.h"
#include "network/NetworkSession.h"
#include "scriptapi/GlobalCode.h"
#include "scriptapi/ScriptBinding.h"
#include "scriptapi/ScriptDriver.h"
#include "scriptapi/ScriptEnginePort.h"
#include "scriptapi/ScriptMessages.h"
#include "scriptapi/ScriptPrelude.h"
#include "sprite/GxVault.h"

namespace {

int32_t nestingDepth = 0;
uint32_t uniqueSerial = 0;

// The actors of the innermost run and the blocks it fetched.
ActorRef runningEvent, runningCollide;
std::vector<ActorRef> fetchedActors;

// What an outer run keeps while an inner one runs.
struct ScriptContext {
    BoundVariables bound;
    std::vector<ScriptValue> fields;
    ScriptValue collide, parent, creator;
    ActorVars* collideRecord = nullptr;
    ActorRef event, collideActor;
    std::vector<ActorRef> fetched;
};
std::vector<ScriptContext> contexts;

ScriptValue CellValue(uint32_t handle)
{
    ValueCell* cell = GlobalCellOf(LiveSymbol(handle));
    return cell ? cell->value : ScriptValue{};
}

void SetCellValue(uint32_t handle, const ScriptValue& value)
{
    if (ValueCell* cell = GlobalCellOf(LiveSymbol(handle)))
        cell->value = value;
}

void BindHandle(uint32_t handle, ActorVars* record)
{
    SetCellPointer(GlobalCellOf(LiveSymbol(handle)), ScriptAddress(record), uint32_t(ActorRecordSize));
}

void PushScriptContext()
{
    ScriptContext c;
    c.bound = *Bound;
    c.fields.reserve(FieldBindingTable.size());
    for (const FieldBinding& f : FieldBindingTable)
        c.fields.push_back(CellValue(f.symbol));
    c.collide = CellValue(CollideSymbol);
    c.parent = CellValue(ParentSymbol);
    c.creator = CellValue(CreatorSymbol);
    c.collideRecord = CollideRecord;
    c.event = runningEvent;
    c.collideActor = runningCollide;
    c.fetched.swap(fetchedActors);
    contexts.push_back(std::move(c));
}

void PopScriptContext()
{
    if (contexts.empty())
        return;
    ScriptContext& c = contexts.back();
    int32_t probes[3];
    std::memcpy(probes, Bound->probe, sizeof probes);
    *Bound = c.bound;
    std::memcpy(Bound->probe, probes, sizeof probes);
    size_t n = std::min(c.fields.size(), FieldBindingTable.size());
    for (size_t i = 0; i < n; i++)
        SetCellValue(FieldBindingTable[i].symbol, c.fields[i]);
    SetCellValue(CollideSymbol, c.collide);
    SetCellValue(ParentSymbol, c.parent);
    SetCellValue(CreatorSymbol, c.creator);
    CollideRecord = c.collideRecord;
    runningEvent = c.event;
    runningCollide = c.collideActor;
    fetchedActors.swap(c.fetched);
    contexts.pop_back();
}

bool Contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Bytes of a script's text copied between two looks at the stop.
constexpr size_t kTextPiece = size_t(1) << 20;

// Appends text in pieces with a look at the stop between them: a text of
// tens of megabytes is no reason to outlast a stop. False when the stop came
// first (part of the text is appended).
bool AppendInSteps(std::string& out, std::string_view text)
{
    out.reserve(out.size() + text.size());
    for (size_t at = 0; at < text.size(); at += kTextPiece) {
        if (at > 0 && vm_stop_requested())
            return false;
        out.append(text.substr(at, kTextPiece));
    }
    return true;
}

// A live actor that is not the root of the scene.
Actor* LiveActor(Actor* a)
{
    if (!a || !a->IsValid() || !a->vars)
        return nullptr;
    if (TheEngine && a == TheEngine->rootActor)
        return nullptr;
    return a;
}

Actor* ParentOf(Actor* event)
{
    return event ? LiveActor(event->parent) : nullptr;
}

Actor* CreatorOf(Actor* event)
{
    if (!event)
        return nullptr;
    Actor* c = event->GetCreator();
    return c && c->IsValid() && c->IsAlive() && c->vars ? c : nullptr;
}

// The music volume of a script value, 0 to 128; -1 keeps the volume.
int32_t MusicVolumeOf(double v)
{
    double scaled = v * 128.0;
    if (!(scaled >= 0))
        return -1;
    return scaled >= 128.0 ? 128 : int32_t(scaled);
}

// The engine's lookup of a referenced name, loading it on demand when the
// actor index lists it as not destroyed.
uintptr_t FindReferenced(GameEngine& engine, const EngineString& name)
{
    uintptr_t v = engine.FindActor(name, true, false, false);
    if (v == 0) {
        ActorIndexEntry* entry = engine.actorIndex.Find(name);
        if (entry && !entry->destroyed && entry->offset != 0)
            v = engine.FindActor(name, true, false, true);
    }
    return v;
}

// Binds a referenced name: through the script's cached symbol when it is
// still the binding's, else by name.
void BindReference(Script::Reference& r, ActorVars* record)
{
    // Nothing changed since the symbol was last checked: it is still the
    // binding's actor name and the first of its name.
    if (r.symbol && r.checkedAtSymbols == symbol_table_changes && r.checkedAtNames == ActorNamesVersion) {
        if (Symbol* s = LiveSymbol(r.symbol)) {
            SetCellPointer(GlobalCellOf(s), ScriptAddress(record), uint32_t(ActorRecordSize));
            return;
        }
    }
    if (Symbol* s = LiveSymbol(r.symbol, r.name.c_str())) {
        if (s == FindScriptSymbol(r.name.c_str()) && IsBoundActorName(r.name.c_str())) {
            SetCellPointer(GlobalCellOf(s), ScriptAddress(record), uint32_t(ActorRecordSize));
            r.checkedAtSymbols = symbol_table_changes;
            r.checkedAtNames = ActorNamesVersion;
            return;
        }
    }
    r.symbol = 0;
    r.checkedAtSymbols = r.checkedAtNames = 0;
    if (BindActorName(r.name.c_str(), record)) {
        r.symbol = HandleOf(FindScriptSymbol(r.name.c_str()));
        r.checkedAtSymbols = symbol_table_changes;
        r.checkedAtNames = ActorNamesVersion;
    }
}

const EngineString& KeyOf(Script::Reference& r)
{
    if (r.key.IsEmpty() && !r.name.empty())
        r.key = EngineString(r.name.c_str());
    return r.key;
}

void ResetSpecialRecord(ActorVars* record)
{
    if (!record)
        return;
    record->cloneindex = -1;
    record->name[0] = 0;
    record->clonename[0] = 0;
}

bool ReadBoundedText(ByteReader& in, uint16_t n, std::string& out)
{
    if (n > in.BytesLeft())
        return false;
    out.assign(n, '\0');
    if (n && !in.Read(out.data(), n))
        return false;
    out.resize(strnlen(out.c_str(), n));
    return true;
}

} // namespace

Script::Script()
{
    if (!ScriptApiRegistered())
        RegisterScriptApi();
    if (Bound)
        Bound->conditionalResult = 0;
}

Script::~Script()
{
    if (TheEngine && TheEngine->clearingInProgress)
        for (const Reference& r : references)
            RemoveActorName(r.name.c_str());
    if (Symbol* own = LiveSymbol(function, functionName.c_str()))
        if (own == FindScriptSymbol(functionName.c_str()))
            ScriptDriver::ParseFormatted(":rm %s", functionName.c_str());
}

bool Script::Load(ByteReader& in, uint32_t version)
{
    uint8_t end = 0;
    if (version <= 1) {
        uint16_t n = 0;
        std::string first;
        if (!in.ReadU16(n) || !ReadBoundedText(in, n, first))
            return false;
        name = EngineString(("ex" + first).c_str());
        text.clear();
        uint16_t lines = 0;
        if (!in.ReadU16(lines))
            return false;
        for (uint16_t i = 0; i < lines; i++) {
            std::string line;
            if (!in.ReadU16(n) || !ReadBoundedText(in, n, line))
                return false;
            for (char& c : line)
                if (c == '_')
                    c = '.';
            text += line;
            text += ";\n";
        }
        uint16_t k = 0;
        uint32_t skipped = 0;
        if (!in.ReadU16(k))
            return false;
        for (uint16_t i = 0; i < k; i++)
            if (!in.ReadU16(n) || !in.Skip(n) || !in.ReadU32(skipped))
                return false;
        if (!in.ReadU16(k))
            return false;
        for (uint16_t i = 0; i < k; i++)
            if (!in.ReadU16(n) || !in.Skip(n))
                return false;
        return in.ReadU32(skipped) && in.ReadU8(end);
    }
    EngineString t;
    if (!name.Read(in, false) || !t.Read(in, false, vm_stop_requested))
        return false;
    // Up to its first zero byte, as a C text ends.
    const char* chars = t.GetChars();
    text.clear();
    if (!AppendInSteps(text, std::string_view(chars, std::strlen(chars))))
        return false;
    if (version >= 9) {
        references.clear();
        uint32_t count = 0;
        if (!in.ReadU32(count))
            return false;
        // Each name takes at least one byte.
        if (count > in.BytesLeft())
            return false;
        for (uint32_t i = 0; i < count; i++) {
            EngineString n;
            if (!ReadZeroString(in, n))
                return false;
            references.push_back(Reference{n.GetChars(), 0});
        }
    }
    return in.ReadU8(end);
}

bool Script::LooksLikeCondition(const std::string& text)
{
    size_t semicolon = text.find(';');
    if (semicolon == std::string::npos || semicolon + 1 != text.size())
        return false;
    return Contains(text, ">") || Contains(text, "<") || Contains(text, "==");
}

int Script::Compile(int declareReferences)
{
    // CompileText keeps its source as the text: no copy is needed.
    const std::string& source = text;
    bool condition = LooksLikeCondition(source);
    CompileText(source, condition, declareReferences);
    if (!CompileMessages.empty() && condition)
        CompileText(source, false, declareReferences);
    int clean = CompileMessages.empty() ? 1 : 0;
    messages = CompileMessages;
    CompileMessages.clear();
    // A compile cut short by a stop says only that: what it met before the
    // stop may come of the load the stop cut short (global code not yet
    // compiled, say).
    if (size_t at = messages.find(kCompileStoppedText); at != std::string::npos) {
        size_t begin = messages.rfind('\n', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        size_t end = messages.find('\n', at);
        messages = messages.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
    }
    return clean;
}

void Script::ReportMessages() const { PrintScriptMessage(messages); }

int Script::CompileText(const std::string& source, bool conditional, int declareReferences)
{
    // The function's name: the script's own when it is free (or already this
    // script's), else one of the binding's.
    Symbol* own = LiveSymbol(function, functionName.c_str());
    if (own && own != FindScriptSymbol(functionName.c_str()))
        own = nullptr;
    if (own) {
        ScriptDriver::ParseFormatted(":rm %s", functionName.c_str());
    } else {
        std::string key = name.GetChars();
        if (IsScriptIdentifier(key.c_str()) && !FindScriptSymbol(key.c_str()))
            functionName = key;
        else
            functionName = MakeUniqueName();
        if (name.IsEmpty())
            name = EngineString(functionName.c_str());
    }
    function = 0;

    text = source;
    if (Contains(text, "width") || Contains(text, "height"))
        usageFlags |= kScriptUsesSize;
    if (Contains(text, "angle"))
        usageFlags |= kScriptUsesAngle;
    if (Contains(text, "directional_velocity"))
        usageFlags |= kScriptUsesDirectional;
    if (Contains(text, "xmouse") || Contains(text, "ymouse"))
        usageFlags |= kScriptUsesMouse;
    if (Contains(text, "rand"))
        usageFlags |= kScriptUsesRandom;

    if (declareReferences)
        for (Reference& r : references)
            if (!FindScriptSymbol(r.name.c_str()))
                BindActorName(r.name.c_str(), EmptyActorRecord);

    CompileMessages.clear();
    // The head takes a line of its own, numbered 0, so that the script's
    // first line begins a line as every other does (a directive there is
    // one) and keeps its number in messages.
    std::string program = "void " + functionName + "() {";
    if (conditional)
        program += "conditionalResult = ";
    program += '\n';
    const size_t head = program.size();
    program.reserve(head + text.size() + 2);
    // A stop that comes while the text is copied leaves the body empty: the
    // compile stops at its first look, as it would have further on.
    if (!AppendInSteps(program, text))
        program.resize(head);
    program += "\n}";
    ScriptDriver::CompileText(program.c_str(), 0);

    Symbol* made = FindScriptSymbol(functionName.c_str());
    CodeRecord* code = made ? code_of_function(made) : nullptr;
    compiledOK = !MessagesHaveError() && code && code->instructions && code->count > 0 ? 1 : 0;
    if (compiledOK)
        function = HandleOf(made);
    if (!declareReferences)
        CollectActorReferences();
    return compiledOK;
}

std::string Script::MakeUniqueName()
{
    int32_t scripts = TheEngine ? TheEngine->scripts.count : 0;
    uint32_t frame = TheEngine ? TheEngine->frameCounter : 0;
    char buffer[80];
    for (;;) {
        std::snprintf(buffer, sizeof buffer, "ex%ld_%ld_%ld", long(frame), long(ticks_get()),
                      long(scripts) + long(uniqueSerial));
        uniqueSerial++;
        if (!FindScriptSymbol(buffer))
            return buffer;
    }
}

void Script::CollectActorReferences()
{
    references.clear();
    if (TheEngine)
        for (auto& node : ActorsByName) {
            const char* key = node.key.GetChars();
            if (*key && Contains(text, key))
                references.push_back(Reference{key, 0});
        }
    for (const char* special : {"collide", "creator", "parent"})
        if (Contains(text, special))
            references.push_back(Reference{special, 0});
    references.shrink_to_fit();
}

int Script::Execute(Actor* eventActor, Actor* collideActor)
{
    if (!compiledOK)
        return 0;
    if (nestingDepth > 0)
        PushScriptContext();
    nestingDepth++;
    GameEngine* engine = TheEngine;
    // The files scripts open live in the game's folder.
    if (nestingDepth == 1 && engine && file_table_folder() != engine->gameFolder.GetChars())
        file_table_set_folder(engine->gameFolder.GetChars());
    runningEvent = ActorRef(eventActor);
    runningCollide = ActorRef(collideActor);

    if (eventActor && engine) {
        ResetSpecialRecord(InvalidActorRecord);
        ResetSpecialRecord(EmptyActorRecord);
        // Names that have no actor in this run read the empty record, never
        // the block of an actor that has gone since an earlier run.
        BindHandle(ParentSymbol, EmptyActorRecord);
        BindHandle(CreatorSymbol, EmptyActorRecord);
        for (Reference& r : references) {
            uintptr_t v = FindReferenced(*engine, KeyOf(r));
            if (Actor* a = AsActor(v)) {
                if (!a->vars)
                    continue;
                BindReference(r, a->vars);
                if (a != eventActor)
                    a->UpdateScriptVars(int32_t(usageFlags));
            } else if (v == kCollideActorCode) {
                if (!collideActor)
                    BindHandle(CollideSymbol, EmptyActorRecord);
                else if (collideActor != eventActor)
                    collideActor->UpdateScriptVars(int32_t(usageFlags));
            } else if (v == kParentActorCode) {
                if (Actor* p = ParentOf(eventActor)) {
                    p->UpdateScriptVars(int32_t(usageFlags));
                    BindHandle(ParentSymbol, p->vars);
                }
            } else if (v == kCreatorActorCode) {
                if (Actor* c = CreatorOf(eventActor)) {
                    c->UpdateScriptVars(int32_t(usageFlags));
                    BindHandle(CreatorSymbol, c->vars);
                }
            } else {
                BindReference(r, EmptyActorRecord);
            }
        }
        eventActor->UpdateScriptVars(int32_t(usageFlags));
        Bound->conditionalResult = 0;
        fetchedActors.clear();
        Bound->frame = int32_t(engine->frameCounter);
        Bound->real_fps = int32_t(MeasuredFrameRate);
        if (engine->audioOpen) {
            Bound->musicvol = Mix_VolumeMusic(-1) / 128.0;
            savedMusicVolume = Bound->musicvol;
        }
        int32_t mx = 0, my = 0;
        if ((usageFlags & kScriptUsesMouse) && eventActor->HasFlag(kActorNetwork) && engine->network)
            engine->network->SelectMachineMouse(mx, my, eventActor->ownerAddress);
        else
            ScriptEngine().MousePosition(mx, my);
        Bound->xmouse = mx;
        Bound->ymouse = my;
        BindActorFields(this, eventActor, collideActor);
    }

    Symbol* fn = LiveSymbol(function, functionName.c_str());
    CodeRecord* code = fn ? code_of_function(fn) : nullptr;
    vm_run_code(script_environment, code);

    if (eventActor && engine) {
        for (Reference& r : references) {
            uintptr_t v = engine->FindActor(KeyOf(r), true, false, false);
            if (Actor* a = AsActor(v)) {
                if (!a->vars)
                    continue;
                BindReference(r, a->vars);
                a->ApplyScriptVars(int32_t(usageFlags), 0);
            } else if (v == kCollideActorCode) {
                if (Actor* c = runningCollide.Get())
                    c->ApplyScriptVars(int32_t(usageFlags), 0);
            } else if (v == kParentActorCode) {
                if (Actor* p = ParentOf(runningEvent.Get()))
                    p->ApplyScriptVars(int32_t(usageFlags), 0);
            } else if (v == kCreatorActorCode) {
                if (Actor* c = CreatorOf(runningEvent.Get()))
                    c->ApplyScriptVars(int32_t(usageFlags), 0);
            }
        }
        if (Actor* e = runningEvent.Get())
            e->ApplyScriptVars(int32_t(usageFlags), 0);
        std::vector<ActorRef> fetched;
        fetched.swap(fetchedActors);
        for (const ActorRef& ref : fetched)
            if (Actor* a = ref.Get())
                if (a->vars)
                    a->ApplyScriptVars(int32_t(usageFlags), 0);
        if (engine->audioOpen && Bound->musicvol != savedMusicVolume) {
            int32_t v = MusicVolumeOf(Bound->musicvol);
            if (v >= 0)
                Mix_VolumeMusic(v);
        }
    }

    int32_t was = nestingDepth--;
    if (was > 1)
        PopScriptContext();
    else
        runningEvent = runningCollide = ActorRef();
    return 1;
}

void BindActorFields(Script*, Actor* eventActor, Actor* collideActor)
{
    if (!eventActor || !eventActor->vars)
        return;
    uint32_t record = ScriptAddress(eventActor->vars);
    // The field variables' cells, found again only when a symbol changed or
    // the global cells moved.
    static std::vector<ValueCell*> cells;
    static uint32_t cellsAtSymbols = 0, cellsAtTable = 0;
    static const ValueCell* cellsBase = nullptr;
    static int32_t cellsInUse = 0;
    ScriptEnvironment* environment = script_environment;
    if (!environment)
        return;
    if (cells.size() != FieldBindingTable.size() || cellsAtSymbols != symbol_table_changes ||
        cellsAtTable != FieldBindingVersion || cellsBase != environment->global_cells ||
        cellsInUse != environment->globals_in_use) {
        cells.clear();
        for (const FieldBinding& f : FieldBindingTable)
            cells.push_back(GlobalCellOf(LiveSymbol(f.symbol)));
        cellsAtSymbols = symbol_table_changes;
        cellsAtTable = FieldBindingVersion;
        cellsBase = environment->global_cells;
        cellsInUse = environment->globals_in_use;
    }
    for (size_t i = 0; i < FieldBindingTable.size(); i++) {
        const FieldBinding& f = FieldBindingTable[i];
        ValueCell* cell = cells[i];
        if (!cell)
            continue;
        if (f.span)
            SetCellPointer(cell, record + uint32_t(f.offset), uint32_t(f.span));
        else
            cell->value.w[0] = record + uint32_t(f.offset);
    }
    if (collideActor && collideActor->vars) {
        CollideRecord = collideActor->vars;
        BindHandle(CollideSymbol, CollideRecord);
    } else {
        CollideRecord = EmptyActorRecord;
        BindHandle(CollideSymbol, EmptyActorRecord);
    }
}

void LoadScriptFromGame(const EngineString& name)
{
    GameEngine* engine = TheEngine;
    if (!engine || !engine->gameStream)
        return;
    // A script filed under the name stays (actions may hold it).
    if (engine->scripts.Find(name))
        return;
    uint32_t* offset = engine->scriptIndex.Find(name);
    if (!offset || *offset == 0)
        return;
    SDL_RWops* stream = engine->gameStream;
    int position = SDL_RWtell(stream);
    if (position < 0 || SDL_RWseek(stream, int(*offset), RW_SEEK_SET) != int(*offset)) {
        if (position >= 0)
            SDL_RWseek(stream, position, RW_SEEK_SET);
        return;
    }
    uint32_t version = engine->gameVersion;
    LoadSwitchSet switches = LoadSwitchSet::Current();
    switches.gameFileVersion = version;
    switches.countedStrings = version >= 15;
    switches.stringsScrambled = version >= 16;
    Script* script = new Script;
    bool loaded;
    {
        LoadSwitchScope scope(switches);
        ByteReader in(stream);
        loaded = script->Load(in, version) && !script->name.IsEmpty();
    }
    if (!loaded) {
        delete script;
        SDL_RWseek(stream, position, RW_SEEK_SET);
        return;
    }
    // Filed under the key it was asked by, whatever name its record holds (an
    // alias, an index whose offsets lie or overlap), so that the action that
    // names it finds it, and every later lookup by that key too.
    script->name = name;
    engine->scripts.Add(name, script);
    // A compile that failed on a stop request is not tried again.
    if (!script->Compile(1) && !vm_stop_requested()) {
        CompileDeferredGlobalCode();
        script->Compile(1);
    }
    script->ReportMessages();
    SDL_RWseek(stream, position, RW_SEEK_SET);
}

int32_t ScriptNestingDepth() { return nestingDepth; }
Actor* ScriptEventActor() { return runningEvent.Get(); }
Actor* ScriptCollideActor() { return runningCollide.Get(); }

void AddScriptActor(Actor* actor)
{
    if (actor)
        fetchedActors.push_back(ActorRef(actor));
}

void ResetScriptContexts() { contexts.shrink_to_fit(); }
