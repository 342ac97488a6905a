// The sections of the full game state that a joining machine receives: the
// actor index with its destroyed flags, the script's plain global variables
// and the alive actors with their state records.
//
// Script variables travel only when their bytes are plain data on every
// machine: a type that holds a pointer anywhere, members of structs and
// unions and elements of arrays included, carries addresses and bounds of
// one machine's script region, and a name bound to a host address is no
// variable of the script's own; neither is sent, and neither is written
// from a peer's state. A name longer than the wire keeps is not sent either,
// since its cut could name another variable.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <string>
#include <unordered_set>
#include <vector>

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "game/GameEngine.h"
#include "game/GameFileSections.h"
#include "interpreter/compiler/struct_info.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/driver/environment.h"
#include "network/BitStream.h"
#include "network/NetworkSession.h"
#include "network/SessionStrings.h"
#include "network/StringTable.h"
#include "sprite/GxNode.h"

namespace {

constexpr int32_t kNameBuffer = 64;
// Types nested deeper than this are not plain enough to send.
constexpr int32_t kMaxTypeDepth = 32;

bool ReadName(BitStream& in, char* buffer)
{
    return SessionStringTable().ReadString(buffer, kNameBuffer, in) == 1;
}

// Whether a type chain is plain data: no pointer, function, command or
// host binding, nothing constant or read-only, at any depth.
bool PlainType(const TypeNode* chain, int32_t depth)
{
    if (depth > kMaxTypeDepth)
        return false;
    for (const TypeNode* node = chain; node; node = node->next) {
        switch (node->code) {
        case TYPE_POINTER:
        case TYPE_FUNCTION:
        case TYPE_PROTOTYPE:
        case TYPE_COMMAND:
        case TYPE_BUILTIN:
        case TYPE_REFERENCE:
        case TYPE_INDIRECTION:
        case TYPE_IDENTIFIER:
            return false;
        default:
            break;
        }
        if (node->flags & (TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY))
            return false;
        if (node->code == TYPE_STRUCT || node->code == TYPE_UNION) {
            const StructInfo* info = node->struct_info;
            if (!info || !info->complete)
                return false;
            for (int32_t i = 0; i < info->member_count; i++)
                if (!PlainType(info->member_types[i], depth + 1))
                    return false;
        }
    }
    return true;
}

// The bytes of a plain global variable: its storage block, else its cell's
// value. False for a symbol that is not one.
bool VariableBytes(const Symbol* symbol, uint8_t*& bytes, uint32_t& size)
{
    if (!symbol || !script_environment || symbol->name_space != NAME_SPACE_ORDINARY || symbol->level != 1 ||
        (symbol->storage & (STORAGE_TYPEDEF | STORAGE_ENUM_CONSTANT)) || !symbol->type || !symbol->name ||
        std::strlen(symbol->name) > size_t(kNameLimit - 1))
        return false;
    int32_t cell = symbol->value.i[0];
    if (value_cell_type(1, cell) != symbol->type || !PlainType(symbol->type, 0))
        return false;
    size = type_sizeof(symbol->type);
    if (size == 0)
        return false;
    if (void* storage = global_cell_storage(cell)) {
        bytes = static_cast<uint8_t*>(storage);
        return true;
    }
    if (size > sizeof(ScriptValue))
        return false;
    bytes = reinterpret_cast<uint8_t*>(&script_environment->global_cells[cell].value);
    return true;
}

// Whether the node shows an actor of its own.
Actor* ActorOfNode(GxNode* node)
{
    auto* actor = static_cast<Actor*>(node->owner);
    if (!actor || node->partOfOwner || !actor->IsValid() || actor->ImageNode() != node)
        return nullptr;
    return actor;
}

} // namespace

// --- Actor index -------------------------------------------------------------------------

void NetworkSession::WriteActorIndex(BitStream& stream)
{
    stream.Write(static_cast<uint32_t>(engine_.actorIndex.count));
    for (auto& node : engine_.actorIndex) {
        EngineString name = ActorBaseName(node.key);
        int32_t dot = node.key.FindChar('.');
        int32_t cloneIndex = dot >= 0 ? static_cast<int32_t>(std::atol(node.key.GetChars() + dot + 1)) : -1;
        SessionStringTable().WriteString(name.GetChars(), kNameLimit, stream);
        stream.Write(cloneIndex);
        node.value.destroyed ? stream.WriteOneBit() : stream.WriteZeroBit();
    }
}

void NetworkSession::ReadActorIndex(BitStream& stream)
{
    uint32_t count = 0;
    if (!stream.Read(count))
        return;
    // The count is the peer's; the entries end with the data all the same.
    for (uint32_t i = 0; i < count; i++) {
        char name[kNameBuffer];
        int32_t cloneIndex = 0;
        uint8_t destroyed = 0;
        if (!ReadName(stream, name) || !stream.Read(cloneIndex) || !stream.ReadBit(destroyed))
            return;
        char key[kNameBuffer + 16];
        if (cloneIndex == -1)
            std::snprintf(key, sizeof key, "%s", name);
        else
            std::snprintf(key, sizeof key, "%s.%ld", name, static_cast<long>(cloneIndex));
        ActorIndexEntry* entry = engine_.actorIndex.FindStr(key);
        if (!entry)
            continue;
        if (destroyed && !entry->destroyed && cloneIndex >= 0)
            if (Actor* actor = FindActorByCloneName(name, cloneIndex); actor && actor->IsAlive())
                DestroyActor(actor);
        entry->destroyed = destroyed;
    }
}

// --- Script globals -----------------------------------------------------------------------

void NetworkSession::WriteScriptGlobals(BitStream& stream)
{
    if (script_environment) {
        for (Symbol* chain : symbol_table) {
            for (Symbol* symbol = chain; symbol; symbol = symbol->next) {
                uint8_t* bytes = nullptr;
                uint32_t size = 0;
                if (!VariableBytes(symbol, bytes, size))
                    continue;
                stream.Write(size);
                SessionStringTable().WriteString(symbol->name, kNameLimit, stream);
                stream.WriteBytes(bytes, size);
            }
        }
    }
    stream.Write(uint32_t(0));
}

void NetworkSession::ReadScriptGlobals(BitStream& stream)
{
    for (;;) {
        uint32_t size = 0;
        char name[kNameBuffer];
        if (!stream.Read(size) || size == 0 || !ReadName(stream, name) || size > uint64_t(stream.BitsLeft() / 8))
            return;
        Symbol* symbol = script_environment ? symbol_lookup(NAME_SPACE_ORDINARY, name) : nullptr;
        uint8_t* bytes = nullptr;
        uint32_t local = 0;
        if (VariableBytes(symbol, bytes, local) && local == size)
            stream.ReadBytes(bytes, size);
        else
            stream.SetReadPosition(stream.ReadPosition() + int64_t(size) * 8);
    }
}

// --- Actor tree ------------------------------------------------------------------------------

void NetworkSession::WriteActorTree(BitStream& stream)
{
    Actor* root = engine_.rootActor;
    GxImage* top = root && root->IsValid() ? root->ImageNode() : nullptr;
    // Room for every actor's record at once, rather than doubling into it.
    int64_t actors = 0;
    for (auto& node : ActorsByName)
        actors += node.value.count;
    stream.ReserveBits(actors * (int64_t(ActorRecordSize) + 96) * 8);
    std::unordered_set<Actor*> written;
    written.reserve(size_t(actors));
    // Depth first, in pre-order, without recursion: a deep chain of parents
    // is no reason to run out of stack.
    std::vector<GxNode*> pending;
    if (top)
        for (GxNode* child = top->LastChild(); child; child = child->PrevSibling())
            pending.push_back(child);
    while (!pending.empty()) {
        GxNode* node = pending.back();
        pending.pop_back();
        Actor* actor = ActorOfNode(node);
        if (!actor || !actor->IsAlive())
            continue;
        // The view is every machine's own; what it carries is not.
        if (actor != engine_.viewActor && written.insert(actor).second) {
            stream.Write(actor->cloneIndex);
            SessionStringTable().WriteString(actor->name.GetChars(), kNameLimit, stream);
            actor->WriteNetState(stream);
        }
        for (GxNode* child = node->LastChild(); child; child = child->PrevSibling())
            pending.push_back(child);
    }
    stream.Write(int32_t(-1));
}

void NetworkSession::ReadActorTree(BitStream& stream, bool destroyUnnamed, const NetAddress& sender)
{
    std::unordered_map<std::string, ActorRef> unnamed;
    if (destroyUnnamed)
        for (auto& node : ActorsByName)
            for (Actor* actor : node.value)
                if (actor->IsValid() && actor->IsAlive() && !actor->IsLocallyOwned())
                    unnamed[actor->cloneName.GetChars()] = ActorRef(actor);

    for (;;) {
        int32_t cloneIndex = 0;
        char name[kNameBuffer];
        if (!stream.Read(cloneIndex) || cloneIndex == -1 || !ReadName(stream, name))
            break;
        Actor* actor = nullptr;
        if (cloneIndex >= 0 && cloneIndex < INT32_MAX && name[0]) {
            creatingFromNetwork_ = 1;
            actor = FindOrCreateNetActor(sender, name, cloneIndex);
            if (!actor) {
                char key[kNameBuffer + 16];
                std::snprintf(key, sizeof key, "%s.%ld", name, static_cast<long>(cloneIndex));
                actor = AsActor(engine_.FindActor(EngineString(key), true, false, true));
                if (!actor || !actor->IsValid() || !actor->IsAlive())
                    actor = SessionActions().CreateActor(EngineString(name));
            }
            creatingFromNetwork_ = 0;
        }
        if (!actor || !actor->IsValid()) {
            if (!Actor::SkipNetState(stream))
                break;
            continue;
        }
        if (actor->cloneIndex != cloneIndex) {
            actor->ChangeCloneIndex(cloneIndex);
            RaiseCloneCounter(actor->name, cloneIndex);
        }
        if (!actor->ReadNetState(stream))
            break;
        if (actor->HasFlag(kActorInPeerList))
            ForgetActor(actor);
        unnamed.erase(actor->cloneName.GetChars());
    }

    for (auto& entry : unnamed)
        DestroyActor(entry.second.Get());
}
