// GameVariable: one game variable, with its storage. The storage is either
// the interpreter's (borrowed: the script's declared variable) or a block of
// the record's own. Copying keeps that distinction: a copy of a borrowing
// record borrows the same block, a copy of an owning record owns a copy of
// the bytes, and a record that owns its block never writes into anybody
// else's.
#pragma once
#include <cstdint>

#include "foundation/EngineString.h"

inline constexpr int32_t kMaxScriptText = 256; // MAX_SCRIPTTEXT
// Largest storage of one game variable; a file asking for more is damaged.
inline constexpr uint32_t kMaxGameVariableBytes = 16u << 20;

enum GameVariableType : uint8_t { kVarLong = 0, kVarDouble = 1, kVarText = 2 };

struct GameVariable {
    GameVariable() = default;
    GameVariable(const GameVariable& other) { Assign(other); }
    GameVariable& operator=(const GameVariable& other) {
        Assign(other);
        return *this;
    }
    virtual ~GameVariable();

    void Assign(const GameVariable& other);
    // Gives the record an owned, zero-filled block of size bytes.
    void AllocateOwned(uint32_t bytes);

    EngineString name;
    uint8_t type = 0;
    uint32_t count = 0;
    EngineString group;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint8_t ownsData = 0;

private:
    void FreeData();
};

// Byte size of a variable of that type and element count (count 0: one
// value); 0 for an unknown type.
uint32_t GameVariableSize(uint8_t type, uint32_t count);
