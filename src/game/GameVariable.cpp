// GameVariable copies: see GameVariable.h.
#include "game/GameVariable.h"

#include <cstring>

#include "foundation/Allocation.h"

// Keeps a variable's bytes in a block that is either borrowed or owned, as ownsData tells.
// AllocateOwned and Assign both drop the old block through FreeData before allocating, and it
// releases only owned memory.
GameVariable::~GameVariable() { FreeData(); }

void GameVariable::FreeData()
{
    if (ownsData)
        engine_free(data);
    data = nullptr;
    ownsData = 0;
}

void GameVariable::AllocateOwned(uint32_t bytes)
{
    FreeData();
    size = bytes;
    data = static_cast<uint8_t*>(engine_calloc(bytes ? bytes : 1, 1));
    ownsData = data != nullptr;
    if (!data)
        size = 0;
}

void GameVariable::Assign(const GameVariable& other)
{
    if (&other == this)
        return;
    name.Assign(other.name);
    type = other.type;
    count = other.count;
    group.Assign(other.group);
    // The pointer is shared only when neither side owns; an owning target stays owning and copies
    // even a borrowed source's bytes.
    if (!ownsData && !other.ownsData) {
        data = other.data;
        size = other.size;
        return;
    }
    // A block of our own of exactly the new size: never the borrowed block,
    // which may be the interpreter's and smaller.
    if (!ownsData || size != other.size) {
        FreeData();
        data = static_cast<uint8_t*>(engine_malloc(other.size ? other.size : 1));
        if (!data) {
            size = 0;
            return;
        }
        ownsData = 1;
    }
    size = other.size;
    if (size && other.data)
        std::memcpy(data, other.data, size);
    else if (size)
        std::memset(data, 0, size);
}

uint32_t GameVariableSize(uint8_t type, uint32_t count)
{
    uint32_t one = type == kVarLong ? 4 : type == kVarDouble ? 8 : type == kVarText ? kMaxScriptText : 0;
    uint64_t n = count ? count : 1;
    // The product is 64-bit so that overflow shows: 16777216 texts of 256 bytes make 4294967296,
    // which yields 0.
    uint64_t total = one * n;
    return total > UINT32_MAX ? 0 : static_cast<uint32_t>(total);
}
