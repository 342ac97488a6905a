// An action set of a test description read back through the engine's own
// set reader, from the record bytes written for a game-file version.
#pragma once
#include <cstdint>

#include "support/ActionSetWriter.h"

class ActionSet;

// The set loaded and registered, or nullptr (nothing left registered) when
// the reader refuses the record.
ActionSet* LoadActionSetRecord(const ActionSetDesc& d, uint32_t version = 55);
