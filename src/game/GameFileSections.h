// Section readers shared by the game file readers of both formats.
#pragma once
#include <cstdint>

#include "foundation/EngineString.h"

class ByteReader;
class GameEngine;
struct GameVariable;

// The text of an actor-index key before its first '.' (the whole key when
// it has none).
EngineString ActorBaseName(const EngineString& key);
// The properties record of a version 9 to 55 file, handed to the engine.
bool ReadGameProperties(GameEngine& engine, ByteReader& in, uint32_t version);
// One game variable record as the version stores it.
bool ReadGameVariableRecord(ByteReader& in, uint32_t version, bool force, GameVariable& out);
// Declares a variable read from a game file; false (with a message) when its
// name cannot go into script text.
bool DeclareGameVariable(GameEngine& engine, const GameVariable& var);
