// ScriptPrelude: what the player declares to the interpreter before any game
// text: the constants, the key codes, the types `Actor` and `stTime`, the
// built-in functions with their prototypes, the variables bound to engine
// storage and the field variables of the event actor; and the declarations
// that follow the game's user actor variables (the `Actor` type with the
// game's own fields, every actor block resized and bound again).
//
// The registration runs once per process; nothing undoes it. Declarations
// report nothing to the player: a refused declaration leaves its message in
// CompileMessages and its name undeclared.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class ByteReader;

// 4 times the arc tangent of 1: the built-ins use the full value, scripts
// see the constant PI printed with six decimals.
extern double ScriptPI;

bool ScriptApiRegistered();
void RegisterScriptApi();
// The messages of the registration, and every macro text, built-in name and
// engine text it handed to the interpreter, in order.
const std::string& ScriptApiRegistrationMessages();
const std::vector<std::string>& ScriptApiRegistrationTexts();

// The size of the script type `Actor` as the interpreter lays it out; 0
// when the probe fails.
int32_t MeasureActorStructSize();
// The field variables, FieldBindingTable and the variables collide, parent
// and creator.
void DeclareActorFieldVariables();
// Back to the built-in `Actor` type: the user actor variables are dropped,
// every record resized and bound again.
void RedeclareActorStruct();

// The game's user actor variables (Part of the game file from version 12),
// in the order the file lists them; a name listed twice keeps its last type.
struct ActorVariableDecl {
    std::string name;
    uint8_t type = 0; // 0 long, 1 double, 2 text
};
const std::vector<ActorVariableDecl>& UserActorVariables();
// Reads the list of the game file and, when it names any, declares them.
// False when the list is damaged (the reader stands anywhere then).
bool LoadActorVariables(ByteReader& in);
// Declares `Actor` with the user actor variables and rebuilds every block.
void DeclareActorVariables();

// The `Actor` type text up to and including its built-in fields.
extern const char* const kActorTypeHead;
// The largest record the user actor variables may make.
inline constexpr int32_t kMaxActorRecordSize = 1 << 20;
