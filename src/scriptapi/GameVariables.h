// Game global variables in scripts: each variable of the game file is
// declared as an ordinary C global of the interpreter, and the engine's
// record of it borrows the storage the interpreter gave it, so that saving,
// loading and zero-filling reach the bytes scripts read and write.
//
// A name is refused when it is empty, not a C identifier, one of the actor
// record's fields or bound variables, or already a name of the interpreter
// (an engine name such as pelMaxGameMem or conditionalResult, an actor
// name, a built-in) unless it is this binding's game variable of the same
// type and count, which is recorded again. A variable whose storage would
// pass kMaxGameVariableBytes is refused with a message saying so, as its
// scripts would otherwise only find the name undeclared.
#pragma once
#include <cstdint>

#include "foundation/EngineString.h"

class GameEngine;

// 1 when the variable was declared (or its declaration recorded), else 0.
int DeclareGlobalVar(GameEngine& engine, const EngineString& name, uint8_t type, uint32_t count,
                     const EngineString& group);
// Removes a game variable this binding declared; other names stay.
void RemoveGameVariableSymbol(const char* name);
// Whether the binding declared the name as a game variable.
bool IsGameVariableName(const char* name);
