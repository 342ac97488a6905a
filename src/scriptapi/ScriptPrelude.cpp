// The prelude of the script API (see ScriptPrelude.h).
#include "scriptapi/ScriptPrelude.h"

#include <SDL/SDL.h>
#include <SDL/SDL_keysym.h>

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "actors/Actor.h"
#include "foundation/ByteStream.h"
#include "game/GameEngine.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/machine/code.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"
#include "scriptapi/GameApi.h"
#include "scriptapi/MathDrawApi.h"
#include "scriptapi/Script.h"
#include "scriptapi/ScriptBinding.h"
#include "scriptapi/ScriptDriver.h"

// Declares what scripts compile against: macros, the Actor type, variables bound to engine storage
// and the built-in functions. RegisterScriptApi does this once; LoadActorVariables then reads a
// game's own actor fields and DeclareActorVariables widens the type, while RedeclareActorStruct
// returns to the built-in one. Both changes keep one order: declare and measure the type, resize
// the actor blocks, declare the field variables, call RegisterActorPointerApi and drop the saved
// script contexts. The steps share ActorRecordSize, the list behind UserVariables and
// FieldBindingTable.
double ScriptPI = 0;

// The struct is left open so that a game's fields can be appended before the closing "} Actor;".
// The field order and types must agree with the offsets in kFields, and the three array sizes are
// macros that have to be defined before this text is compiled.
const char* const kActorTypeHead =
    "typedef struct stActorVars {\n"
    "double x, y;\n"
    "double xprevious, yprevious;\n"
    "double xscreen, yscreen;\n"
    "double r, g, b;\n"
    "double transp;\n"
    "double pathxpos, pathypos;\n"
    "double animpos;\n"
    "int animindex, nframes;\n"
    "double angle;\n"
    "double xvelocity, yvelocity;\n"
    "double directional_velocity;\n"
    "int width, height;\n"
    "double textNumber;\n"
    "char text[MAX_SCRIPTTEXT];\n"
    "const char name[ACTOR_NAME];\n"
    "const char clonename[CLONE_NAME];\n"
    "const long cloneindex;\n";

namespace {

bool registered = false;
std::string registrationMessages;
std::vector<std::string> registrationTexts;

struct NamedValue {
    const char* name;
    long value;
};

// The constants, from BOTH_AXIS to CLONE_NAME, in registration order.
const NamedValue kConstants[] = {
    {"BOTH_AXIS", 0}, {"X_AXIS", 1}, {"Y_AXIS", 2}, {"NONE_AXIS", 3},
    {"FORWARD", 4}, {"BACKWARD", 5}, {"STOPPED", 6}, {"CUSTOM", 7}, {"NO_CHANGE", 8},
    {"DISABLE", 0}, {"ENABLE", 1}, {"DONT_DRAW_ONLY", 2},
    {"MOVE_EVENT_ACTOR_ONLY", 0}, {"MOVE_COLLIDE_ACTOR_ONLY", 1}, {"MOVE_BOTH_ACTORS", 2},
    {"USE_CALCULATED_MASS", 3}, {"USE_SPECIFIED_MASS", 4},
    {"HIGH_PRIORITY_MUSIC", 0}, {"MEDIUM_PRIORITY_MUSIC", 1}, {"LOW_PRIORITY_MUSIC", 2},
    {"EVENTMOUSEBUTTONDOWN", 1}, {"EVENTMOUSEBUTTONUP", 2}, {"EVENTMOUSEENTER", 64},
    {"EVENTMOUSELEAVE", 128}, {"EVENTMOVEFINISH", 262144},
    {"EVENTANIMATION", 8}, {"EVENTANIMATIONFINISH", 16}, {"EVENTPATHFINISH", 32},
    {"EVENTKEYDOWN", 256}, {"EVENTKEYUP", 512}, {"EVENTTIMER", 1024},
    {"EVENTCOLLISION", 4096}, {"EVENTCOLLISIONFINISH", 131072}, {"EVENTCREATE", 8192},
    {"EVENTDESTROYACTOR", 16384}, {"EVENTOUTOFVISION", 32768}, {"EVENTACTIVATIONEVENT", 65536},
    {"EVENTALL", -1},
    {"MAX_SCRIPTTEXT", 256}, {"ACTOR_NAME", 33}, {"CLONE_NAME", 42},
};

// The key constants, in registration order: SDL 1.2's codes under their
// names (the keypad, super, mode and power keys renamed), then the
// handheld's and the console's own.
const NamedValue kKeyConstants[] = {
    {"BACKSPACE", SDLK_BACKSPACE}, {"TAB", SDLK_TAB}, {"CLEAR", SDLK_CLEAR}, {"RETURN", SDLK_RETURN},
    {"PAUSE", SDLK_PAUSE}, {"ESCAPE", SDLK_ESCAPE}, {"SPACE", SDLK_SPACE}, {"EXCLAIM", SDLK_EXCLAIM},
    {"QUOTEDBL", SDLK_QUOTEDBL}, {"HASH", SDLK_HASH}, {"DOLLAR", SDLK_DOLLAR}, {"AMPERSAND", SDLK_AMPERSAND},
    {"QUOTE", SDLK_QUOTE}, {"LEFTPAREN", SDLK_LEFTPAREN}, {"RIGHTPAREN", SDLK_RIGHTPAREN},
    {"ASTERISK", SDLK_ASTERISK}, {"PLUS", SDLK_PLUS}, {"COMMA", SDLK_COMMA}, {"MINUS", SDLK_MINUS},
    {"PERIOD", SDLK_PERIOD}, {"SLASH", SDLK_SLASH},
    {"0", SDLK_0}, {"1", SDLK_1}, {"2", SDLK_2}, {"3", SDLK_3}, {"4", SDLK_4}, {"5", SDLK_5},
    {"6", SDLK_6}, {"7", SDLK_7}, {"8", SDLK_8}, {"9", SDLK_9},
    {"COLON", SDLK_COLON}, {"SEMICOLON", SDLK_SEMICOLON}, {"LESS", SDLK_LESS}, {"EQUALS", SDLK_EQUALS},
    {"GREATER", SDLK_GREATER}, {"QUESTION", SDLK_QUESTION}, {"AT", SDLK_AT}, {"LEFTBRACKET", SDLK_LEFTBRACKET},
    {"BACKSLASH", SDLK_BACKSLASH}, {"RIGHTBRACKET", SDLK_RIGHTBRACKET}, {"CARET", SDLK_CARET},
    {"UNDERSCORE", SDLK_UNDERSCORE}, {"BACKQUOTE", SDLK_BACKQUOTE},
    {"a", SDLK_a}, {"b", SDLK_b}, {"c", SDLK_c}, {"d", SDLK_d}, {"e", SDLK_e}, {"f", SDLK_f}, {"g", SDLK_g},
    {"h", SDLK_h}, {"i", SDLK_i}, {"j", SDLK_j}, {"k", SDLK_k}, {"l", SDLK_l}, {"m", SDLK_m}, {"n", SDLK_n},
    {"o", SDLK_o}, {"p", SDLK_p}, {"q", SDLK_q}, {"r", SDLK_r}, {"s", SDLK_s}, {"t", SDLK_t}, {"u", SDLK_u},
    {"v", SDLK_v}, {"w", SDLK_w}, {"x", SDLK_x}, {"y", SDLK_y}, {"z", SDLK_z},
    {"PAD_0", SDLK_KP0}, {"PAD_1", SDLK_KP1}, {"PAD_2", SDLK_KP2}, {"PAD_3", SDLK_KP3}, {"PAD_4", SDLK_KP4},
    {"PAD_5", SDLK_KP5}, {"PAD_6", SDLK_KP6}, {"PAD_7", SDLK_KP7}, {"PAD_8", SDLK_KP8}, {"PAD_9", SDLK_KP9},
    {"PAD_PERIOD", SDLK_KP_PERIOD}, {"PAD_DIVIDE", SDLK_KP_DIVIDE}, {"PAD_MULTIPLY", SDLK_KP_MULTIPLY},
    {"PAD_MINUS", SDLK_KP_MINUS}, {"PAD_PLUS", SDLK_KP_PLUS}, {"PAD_ENTER", SDLK_KP_ENTER},
    {"PAD_EQUALS", SDLK_KP_EQUALS},
    {"UP", SDLK_UP}, {"DOWN", SDLK_DOWN}, {"RIGHT", SDLK_RIGHT}, {"LEFT", SDLK_LEFT}, {"INSERT", SDLK_INSERT},
    {"HOME", SDLK_HOME}, {"END", SDLK_END}, {"PAGEUP", SDLK_PAGEUP}, {"PAGEDOWN", SDLK_PAGEDOWN},
    {"F1", SDLK_F1}, {"F2", SDLK_F2}, {"F3", SDLK_F3}, {"F4", SDLK_F4}, {"F5", SDLK_F5}, {"F6", SDLK_F6},
    {"F7", SDLK_F7}, {"F8", SDLK_F8}, {"F9", SDLK_F9}, {"F10", SDLK_F10}, {"F11", SDLK_F11},
    {"F12", SDLK_F12}, {"F13", SDLK_F13}, {"F14", SDLK_F14}, {"F15", SDLK_F15},
    {"NUMLOCK", SDLK_NUMLOCK}, {"CAPSLOCK", SDLK_CAPSLOCK}, {"SCROLLOCK", SDLK_SCROLLOCK},
    {"RSHIFT", SDLK_RSHIFT}, {"LSHIFT", SDLK_LSHIFT}, {"RCTRL", SDLK_RCTRL}, {"LCTRL", SDLK_LCTRL},
    {"RALT", SDLK_RALT}, {"LALT", SDLK_LALT}, {"RMETA", SDLK_RMETA}, {"LMETA", SDLK_LMETA},
    {"LWINDOWS", SDLK_LSUPER}, {"RWINDOWS", SDLK_RSUPER}, {"ALT_GR", SDLK_MODE}, {"HELP", SDLK_HELP},
    {"PRINT", SDLK_PRINT}, {"SYSREQ", SDLK_SYSREQ}, {"BREAK", SDLK_BREAK}, {"MENU", SDLK_MENU},
    {"MAC_POWER", SDLK_POWER}, {"EURO", SDLK_EURO},
    {"POCKET_UP", 400}, {"POCKET_DOWN", 401}, {"POCKET_LEFT", 402}, {"POCKET_RIGHT", 403},
    {"POCKET_A", 404}, {"POCKET_B", 405}, {"POCKET_C", 406}, {"POCKET_START", 407},
    {"POCKET_AUX1", 408}, {"POCKET_AUX2", 409}, {"POCKET_AUX3", 410}, {"POCKET_AUX4", 411},
    {"POCKET_AUX5", 412}, {"POCKET_AUX6", 413}, {"POCKET_AUX7", 414}, {"POCKET_AUX8", 415},
    {"GP2X_BUTTON_UP", 420}, {"GP2X_BUTTON_DOWN", 421}, {"GP2X_BUTTON_LEFT", 422},
    {"GP2X_BUTTON_RIGHT", 423}, {"GP2X_BUTTON_UPLEFT", 424}, {"GP2X_BUTTON_UPRIGHT", 425},
    {"GP2X_BUTTON_DOWNLEFT", 426}, {"GP2X_BUTTON_DOWNRIGHT", 427}, {"GP2X_BUTTON_CLICK", 428},
    {"GP2X_BUTTON_A", 429}, {"GP2X_BUTTON_B", 430}, {"GP2X_BUTTON_X", 431}, {"GP2X_BUTTON_Y", 432},
    {"GP2X_BUTTON_L", 433}, {"GP2X_BUTTON_R", 434}, {"GP2X_BUTTON_START", 435},
    {"GP2X_BUTTON_SELECT", 436}, {"GP2X_BUTTON_VOLUP", 437}, {"GP2X_BUTTON_VOLDOWN", 438},
};

// The built-in field variables, in FieldBindingTable order: the declaration
// ("%ld" receives the address), the name, the offset, and for the three
// text pointers the bytes they reach.
struct FieldDeclaration {
    const char* text;
    const char* name;
    int32_t offset;
    int32_t span;
};
// The offsets follow from kActorTypeHead. The text starts at 160 and takes 256 bytes, so name is
// at 416; its 33 bytes put clonename at 449; its 42 bytes end at 491, and the long cloneindex is
// aligned to 492. A field inserted in the type moves every offset after it.
const FieldDeclaration kFields[] = {
    {"double x @ %ld;", "x", 0, 0}, {"double y @ %ld;", "y", 8, 0},
    {"double xprevious @ %ld;", "xprevious", 16, 0}, {"double yprevious @ %ld;", "yprevious", 24, 0},
    {"double xscreen @ %ld;", "xscreen", 32, 0}, {"double yscreen @ %ld;", "yscreen", 40, 0},
    {"double r @ %ld;", "r", 48, 0}, {"double g @ %ld;", "g", 56, 0}, {"double b @ %ld;", "b", 64, 0},
    {"double transp @ %ld;", "transp", 72, 0},
    {"double pathxpos @ %ld;", "pathxpos", 80, 0}, {"double pathypos @ %ld;", "pathypos", 88, 0},
    {"double animpos @ %ld;", "animpos", 96, 0},
    {"int animindex @ %ld;", "animindex", 104, 0}, {"int nframes @ %ld;", "nframes", 108, 0},
    {"double angle @ %ld;", "angle", 112, 0}, {"double xvelocity @ %ld;", "xvelocity", 120, 0},
    {"double yvelocity @ %ld;", "yvelocity", 128, 0},
    {"double directional_velocity @ %ld;", "directional_velocity", 136, 0},
    {"int width @ %ld;", "width", 144, 0}, {"int height @ %ld;", "height", 148, 0},
    {"double textNumber @ %ld;", "textNumber", 152, 0},
    {"char *text;", "text", 160, MAX_SCRIPTTEXT},
    {"const char *name;", "name", 416, ACTOR_NAME},
    {"const char *clonename;", "clonename", 449, CLONE_NAME},
    {"const long cloneindex @ %ld;", "cloneindex", 492, 0},
};
inline constexpr int32_t kBuiltInFieldCount = int32_t(sizeof kFields / sizeof kFields[0]);

// The field variable of a user actor variable, by type.
const char* const kUserFieldForms[3] = {"long %s @ %ld;", "double %s @ %ld;", "char *%s;"};

// Widened to long because the declaration formats take the address with %ld.
long AddressOf(const void* p) { return long(ScriptAddress(p)); }

// PI as the prelude declares it: six decimals, a point whatever the locale.
std::string SixDecimals(double v)
{
    char buffer[64];
    // PI comes out as 3.141593. With printf, a locale that writes a decimal comma would put
    // 3,141593 into the C text, which is not one number there.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

// Records come from the script region because scripts reach them by a 32-bit script address. Null
// when the region refuses.
ActorVars* NewRecord(int32_t size)
{
    return static_cast<ActorVars*>(script_space_alloc(size_t(size)));
}

// Resizes a block of the script region, zero-filling what it gains; the
// block stays as it was when the region refuses.
void ResizeBlock(ActorVars*& block, int32_t from, int32_t to)
{
    // A null block stays null, so an actor that lacks one of its two blocks does not gain it here.
    if (!block || from == to)
        return;
    // The block may move, so a name bound to the old address has to be bound again after this.
    void* grown = script_space_realloc(block, size_t(to));
    if (!grown)
        return;
    // Growing from 496 to 504, for example, clears bytes 496 to 503 and keeps the field values
    // before them. Shrinking has nothing to clear.
    if (to > from)
        std::memset(static_cast<char*>(grown) + from, 0, size_t(to - from));
    block = static_cast<ActorVars*>(grown);
}

// The field variables the binding declared, removed before they are
// declared for a new `Actor` type.
void RemoveFieldVariables()
{
    // Removal goes by handle, so a variable that has already disappeared is skipped, and the name
    // to remove is read from the symbol itself.
    for (const FieldBinding& f : FieldBindingTable)
        if (Symbol* s = LiveSymbol(f.symbol))
            ScriptDriver::ParseFormatted(":rm %s", s->name);
    FieldBindingTable.clear();
    FieldBindingVersion++;
    for (uint32_t* handle : {&CollideSymbol, &ParentSymbol, &CreatorSymbol}) {
        if (Symbol* s = LiveSymbol(*handle))
            ScriptDriver::ParseFormatted(":rm %s", s->name);
        *handle = 0;
    }
}

void AddFieldBinding(const char* name, int32_t offset, int32_t span)
{
    Symbol* symbol = FindScriptSymbol(name);
    ValueCell* cell = GlobalCellOf(symbol);
    // A name without a global cell gets no entry, so the table can be shorter than the list of
    // declarations.
    if (!cell)
        return;
    uint32_t address = ScriptAddress(FieldTemplateRecord) + uint32_t(offset);
    // A text field is a pointer variable declared without an address, so its cell is set here to
    // the template record. The other variables got their address from "@" in their declaration.
    if (span)
        SetCellPointer(cell, address, uint32_t(span));
    FieldBindingTable.push_back(FieldBinding{HandleOf(symbol), offset, span});
    FieldBindingVersion++;
}

std::vector<ActorVariableDecl>& UserVariables()
{
    static auto* list = new std::vector<ActorVariableDecl>;
    return *list;
}

// Every actor's blocks at the new size, its name bound to its block again.
void RebuildActorBlocks(int32_t oldSize, int32_t newSize)
{
    bool running = TheEngine && TheEngine->running;
    // The actors are collected first, so the map is not being walked while names are removed and
    // declared.
    std::vector<Actor*> actors;
    for (auto& node : ActorsByName)
        for (Actor* a : node.value)
            if (a && a->IsValid() && a->vars)
                actors.push_back(a);
    // Set before the loop because BindActorName takes the span of each name from it; with the old
    // size, scripts could not reach the added fields through an actor's name.
    ActorRecordSize = newSize;
    for (Actor* a : actors) {
        ResizeBlock(a->vars, oldSize, newSize);
        ResizeBlock(a->previousVars, oldSize, newSize);
        a->CountVariableBlocks();
        char own[ACTOR_NAME];
        CopyToField(own, ACTOR_NAME, FieldText(a->vars->name, ACTOR_NAME).GetChars());
        // While no game is running the name is removed, so that BindActorName declares it afresh
        // with the new Actor type. During a game the symbol stays and only its cell is pointed at
        // the resized block.
        if (!running && IsBoundActorName(own))
            RemoveActorName(own);
        BindActorName(own, a->vars);
    }
    ResizeBlock(EmptyActorRecord, oldSize, newSize);
    ResizeBlock(InvalidActorRecord, oldSize, newSize);
    ResizeBlock(FieldTemplateRecord, oldSize, newSize);
}

// Declares the `Actor` type with the given user variables; the measured size,
// 0 when the type or the probe failed.
int32_t DeclareActorType(const std::vector<ActorVariableDecl>& variables)
{
    // The struct tag and the typedef name both have to go before the same text can declare them
    // again.
    for (const char* name : {"stActorVars", "Actor"})
        RemoveScriptSymbol(name);
    std::string text = kActorTypeHead;
    // Fields are appended in list order after cloneindex, which ends at byte 496. A type above 2
    // adds no field, and DeclareActorFieldVariables skips the same types.
    for (const ActorVariableDecl& v : variables) {
        if (v.type == 0)
            text += "long " + v.name + ";\n";
        else if (v.type == 1)
            text += "double " + v.name + ";\n";
        else if (v.type == 2)
            text += "char " + v.name + "[MAX_SCRIPTTEXT];\n";
    }
    text += "} Actor;";
    // The assembled text is passed as an argument, not as the format, so nothing in it is read as
    // a conversion.
    if (!ScriptDriver::ParseFormatted("%s", text.c_str()))
        return 0;
    // The size is asked of the interpreter rather than computed, so its own alignment and padding
    // decide.
    return MeasureActorStructSize();
}

} // namespace

bool ScriptApiRegistered() { return registered; }

// Runs once. The flag is set at the start and taken back when an allocation or the interpreter's
// start fails, so a later call can begin again. The order of the steps matters, since later texts
// use macros, types and storage set up by earlier ones.
void RegisterScriptApi()
{
    if (registered)
        return;
    registered = true;
    ScriptDriver::SetTextLog(&registrationTexts);
    code_captured = CodeRecord{};
    // Registration only declares. MeasureActorStructSize and the offset probes turn execution on
    // just for the statements whose result they need.
    ScriptDriver::SetExecute(false);

    ActorRecordSize = kActorRecordBaseSize;
    EmptyActorRecord = NewRecord(ActorRecordSize);
    InvalidActorRecord = NewRecord(ActorRecordSize);
    FieldTemplateRecord = NewRecord(ActorRecordSize);
    Bound = static_cast<BoundVariables*>(script_space_alloc(sizeof(BoundVariables)));
    if (!EmptyActorRecord || !InvalidActorRecord || !FieldTemplateRecord || !Bound) {
        registered = false;
        return;
    }
    CopyToField(InvalidActorRecord->name, ACTOR_NAME, "invalid actor");
    InvalidActorRecord->cloneindex = -1;
    ScriptPI = 4.0 * std::atan(1.0);

    if (!ScriptDriver::Start()) {
        registered = false;
        return;
    }
    // Installed before the first declaration, so that messages from the prelude's texts are
    // collected too.
    script_set_message_callback(ScriptOutputHook);

    ScriptDriver::DefineMacro("true=1");
    ScriptDriver::DefineMacro("false=0");
    ScriptDriver::ParseFormatted("unsigned long pelMaxGameMem @ %ld;", AddressOf(pelMaxGameMem));
    ScriptDriver::ParseFormatted("const double PI=%s;", SixDecimals(ScriptPI).c_str());
    char text[96];
    // These macros precede the Actor type because its arrays are sized by MAX_SCRIPTTEXT,
    // ACTOR_NAME and CLONE_NAME. An entry is defined as, for example, "ACTOR_NAME=33".
    for (const NamedValue& c : kConstants) {
        std::snprintf(text, sizeof text, "%s=%ld", c.name, c.value);
        ScriptDriver::DefineMacro(text);
    }
    ScriptDriver::ParseFormatted("%s} Actor;", kActorTypeHead);
    ScriptDriver::ParseFormatted("typedef struct st_Time {\n"
                                 "int sec, min, hour, mday, mon, year, wday, yday;\n"
                                 "unsigned long sec_utc;\n"
                                 "} stTime;");
    for (const NamedValue& k : kKeyConstants) {
        // The prefix makes the entry "a" into "KEY_a=97", so single letters and digits do not
        // become macros themselves.
        std::snprintf(text, sizeof text, "KEY_%s=%ld", k.name, k.value);
        ScriptDriver::DefineMacro(text);
    }
    RegisterGameApi();
    const std::pair<const char*, int32_t*> ints[] = {
        {"frame", &Bound->frame}, {"real_fps", &Bound->real_fps}, {"xmouse", &Bound->xmouse}, {"ymouse", &Bound->ymouse}};
    for (const auto& [name, storage] : ints)
        ScriptDriver::ParseFormatted("int %s @ %ld;", name, AddressOf(storage));
    ScriptDriver::ParseFormatted("double %s @ %ld;", "musicvol", AddressOf(&Bound->musicvol));
    ScriptDriver::ParseFormatted("int conditionalResult @ %ld;", AddressOf(&Bound->conditionalResult));
    DeclareActorFieldVariables();
    RegisterMathDrawApi();
    // What was declared up to here becomes the base state. RegisterActorPointerApi follows the
    // checkpoint and is called again after each new declaration of Actor.
    ScriptDriver::Checkpoint();
    RegisterActorPointerApi();
    ScriptDriver::SetTextLog(nullptr);
    // The prelude's messages are set aside and the collector emptied, so that they are not taken
    // for messages of the first game text.
    registrationMessages = CompileMessages;
    CompileMessages.clear();
}

const std::string& ScriptApiRegistrationMessages() { return registrationMessages; }
const std::vector<std::string>& ScriptApiRegistrationTexts() { return registrationTexts; }

// Places a char straight after an Actor and lets the script store the distance between the two in
// a probe word. A char needs no alignment, so that distance is the full size of Actor, tail
// padding included.
int32_t MeasureActorStructSize()
{
    for (const char* name : {"_pelActors1", "_pelt", "_pelActorAlign"})
        RemoveScriptSymbol(name);
    // A text that fails to compile leaves this zero in place, which the range check below turns
    // into the result 0.
    Bound->probe[0] = 0;
    ScriptDriver::SetExecute(true);
    ScriptDriver::ParseFormatted("long _pelActors1 @ %ld;\n"
                                 "struct _pelActorAlign { Actor a; char b; };\n"
                                 "struct _pelActorAlign _pelt;\n"
                                 "_pelActors1 = (char *)&_pelt.b - (char *)&_pelt.a;",
                                 AddressOf(&Bound->probe[0]));
    ScriptDriver::SetExecute(false);
    // The helper names are removed again so that game texts do not meet them and the next
    // measurement can declare them.
    for (const char* name : {"_pelActors1", "_pelt", "_pelActorAlign"})
        RemoveScriptSymbol(name);
    int32_t size = Bound->probe[0];
    return size >= kActorRecordBaseSize && size <= kMaxActorRecordSize ? size : 0;
}

// Needs the Actor type, ActorRecordSize and the template record to be current, because the
// declarations are made at template addresses and the user fields are checked against the record
// size. Everything from an earlier call is removed first.
void DeclareActorFieldVariables()
{
    RemoveFieldVariables();
    FieldBindingTable.reserve(size_t(kBuiltInFieldCount) + UserVariables().size());
    long base = AddressOf(FieldTemplateRecord);
    for (const FieldDeclaration& f : kFields) {
        // A text pointer has no place for an address in its declaration. The other texts serve as
        // the format themselves, so each must hold exactly one %ld.
        if (f.span)
            ScriptDriver::ParseFormatted("%s", f.text);
        else
            ScriptDriver::ParseFormatted(f.text, base + f.offset);
        AddFieldBinding(f.name, f.offset, f.span);
    }
    if (!UserVariables().empty()) {
        ScriptDriver::ParseFormatted("long _pelActor_offset1 @ %ld; Actor _pel_Actor;", AddressOf(&Bound->probe[1]));
        for (const ActorVariableDecl& v : UserVariables()) {
            if (v.type > 2)
                continue;
            // A probe that does not compile or run leaves -1, which is below the smallest offset
            // accepted and so drops the variable.
            Bound->probe[1] = -1;
            ScriptDriver::SetExecute(true);
            // Subtracting the start of a scratch Actor from the address of its field gives the
            // field's offset; a long that comes first among the user variables gives 496.
            ScriptDriver::ParseFormatted("_pelActor_offset1 = (char *)&_pel_Actor.%s - (char *)&_pel_Actor;",
                                         v.name.c_str());
            ScriptDriver::SetExecute(false);
            int32_t offset = Bound->probe[1];
            int32_t size = v.type == 0 ? 4 : v.type == 1 ? 8 : MAX_SCRIPTTEXT;
            // The field must lie behind the built-in ones and end within the record. In a record
            // of 504 bytes a double may start at 496 at the latest, since 504 - 8 = 496.
            if (offset < kActorRecordBaseSize || offset > ActorRecordSize - size)
                continue;
            if (FindScriptSymbol(v.name.c_str()))
                continue; // the name is another's (a game variable, global code)
            if (v.type == 2)
                ScriptDriver::ParseFormatted(kUserFieldForms[2], v.name.c_str());
            else
                ScriptDriver::ParseFormatted(kUserFieldForms[v.type], v.name.c_str(), base + offset);
            AddFieldBinding(v.name.c_str(), offset, v.type == 2 ? MAX_SCRIPTTEXT : 0);
        }
        for (const char* name : {"_pelActor_offset1", "_pel_Actor"})
            RemoveScriptSymbol(name);
    }
    long empty = AddressOf(EmptyActorRecord);
    for (const char* name : {"collide", "parent", "creator"}) {
        ScriptDriver::ParseFormatted("Actor %s @ %ld;", name, empty);
        Symbol* symbol = FindScriptSymbol(name);
        // Without a cell the handle stays 0, as RemoveFieldVariables left it.
        if (!GlobalCellOf(symbol))
            continue;
        SetCellPointer(GlobalCellOf(symbol), ScriptAddress(EmptyActorRecord), uint32_t(ActorRecordSize));
        uint32_t handle = HandleOf(symbol);
        if (std::strcmp(name, "collide") == 0)
            CollideSymbol = handle;
        else if (std::strcmp(name, "parent") == 0)
            ParentSymbol = handle;
        else
            CreatorSymbol = handle;
    }
    // Kept in step with the cell of collide, which has just been pointed at the empty record.
    CollideRecord = EmptyActorRecord;
}

void RedeclareActorStruct()
{
    if (!registered)
        return;
    // Nothing of the built-in type changed: nothing to declare again.
    if (UserVariables().empty() && ActorRecordSize == kActorRecordBaseSize && FindScriptSymbol("Actor"))
        return;
    UserVariables().clear();
    CompileMessages.clear();
    // Read before the rebuild overwrites it; ResizeBlock needs it to know where the added bytes
    // begin.
    int32_t oldSize = ActorRecordSize;
    int32_t size = DeclareActorType({});
    // If the measurement fails the blocks still take the built-in size, so they hold at least the
    // built-in fields.
    RebuildActorBlocks(oldSize, size ? size : kActorRecordBaseSize);
    DeclareActorFieldVariables();
    RegisterActorPointerApi();
    ResetScriptContexts();
}

const std::vector<ActorVariableDecl>& UserActorVariables() { return UserVariables(); }

// Reads a 16-bit count, then for each variable a 16-bit name length, the name and a type byte. The
// whole list is read before the shared one is touched, so a short file or a bad name gives false
// without half a list being declared.
bool LoadActorVariables(ByteReader& in)
{
    // Fields of the game loaded before are dropped first, so a file that declares none, or fails
    // below, leaves the built-in type.
    if (!UserVariables().empty())
        RedeclareActorStruct();
    uint16_t count = 0;
    if (!in.ReadU16(count))
        return false;
    std::vector<ActorVariableDecl> read;
    for (uint16_t i = 0; i < count; i++) {
        uint16_t length = 0;
        uint8_t type = 0;
        // Checked before the string is allocated, so a length larger than the rest of the file
        // cannot ask for memory.
        if (!in.ReadU16(length) || length > in.BytesLeft())
            return false;
        std::string name(length, '\0');
        if (!in.Read(name.data(), length) || !in.ReadU8(type))
            return false;
        // The stored length may include a terminator or padding; the name ends at its first zero
        // byte.
        name.resize(strnlen(name.c_str(), length));
        // The name is spliced into C text later, so anything but an identifier fails the load.
        if (!IsScriptIdentifier(name.c_str())) {
            SDL_SetError("The game file declares an actor variable \"%s\" whose name is not a C identifier",
                         name.c_str());
            return false;
        }
        read.push_back(ActorVariableDecl{name, type});
    }
    std::vector<ActorVariableDecl>& list = UserVariables();
    // RedeclareActorStruct returns early before registration and then leaves the old list, so it
    // is emptied here as well.
    list.clear();
    for (const ActorVariableDecl& v : read) {
        // A built-in field of the same name would make the type fail.
        bool builtIn = false;
        for (const FieldDeclaration& f : kFields)
            builtIn = builtIn || v.name == f.name;
        if (builtIn)
            continue;
        // A repeated name keeps its first position and takes the last type: score as long and then
        // score as double gives one double. Two fields of one name would make the struct fail to
        // compile.
        auto same = std::find_if(list.begin(), list.end(), [&](const ActorVariableDecl& d) { return d.name == v.name; });
        if (same != list.end())
            same->type = v.type;
        else
            list.push_back(v);
    }
    if (!list.empty())
        DeclareActorVariables();
    return true;
}

// Before registration there is no type to replace, so the list is kept but nothing is declared.
void DeclareActorVariables()
{
    if (!registered)
        return;
    CompileMessages.clear();
    int32_t oldSize = ActorRecordSize;
    int32_t size = DeclareActorType(UserVariables());
    if (size == 0) {
        // The type with the game's fields did not compile: the built-in type
        // stands, and no block is made smaller than its fields.
        UserVariables().clear();
        size = DeclareActorType({});
        // Even when the built-in type cannot be measured the work goes on with the base size,
        // because names and field variables still have to be bound.
        if (size == 0)
            size = kActorRecordBaseSize;
    }
    // The blocks are resized before the field variables are declared, since the resize may move
    // the template record from which their addresses are taken.
    RebuildActorBlocks(oldSize, size);
    DeclareActorFieldVariables();
    RegisterActorPointerApi();
    ResetScriptContexts();
}
