// Network ownership of actors and the actor state record of the full-state
// transfer.
//
// A state record comes from a peer: it is read whole into a record of its
// own, every read checked and every count bounded, before anything of the
// actor changes, so that a short or lying record leaves the actor as it was.
// Flags that only this machine's bookkeeping may set (alive, activated, in
// the collision set or a peer list, destroyed, ...) keep their local values;
// names and clone names of the variable block stay the host's; the owner's
// padding goes out as zeros, never as memory.
#include <cstring>
#include <string>
#include <vector>

#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorTimer.h"
#include "actors/Path.h"
#include "device/TimerService.h"
#include "foundation/ByteStream.h"
#include "foundation/PathMap.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "network/BitStream.h"
#include "network/MillisecondClock.h"
#include "network/SessionStrings.h"
#include "network/StringTable.h"
#include "sprite/GxNode.h"

namespace {

constexpr NetAddress kUnassigned{};
// The largest mover path a peer may send; a path record of the game file
// holds at most 65535 keys of 48 bytes.
constexpr int32_t kMaxMoverPathBytes = 64 + 65535 * 48;
// Name buffers hold more than any sender codes, so that a cut is the
// sender's.
constexpr int32_t kNameBuffer = 64;

// The flags that say where this machine keeps the actor; a peer's record
// never sets or clears them.
constexpr uint32_t kLocalFlags = kActorDestroyed | kActorPostInitialised | kActorInCollisionSet |
                                 kActorMoveToRunning | kActorPathPoint | kActorTextPending | kActorRegion |
                                 kActorAlive | kActorVarsHandedOut | kActorSnapshot | kActorViewFlag |
                                 kActorActivated | kActorInPeerList;

const char kNoPath[] = "(none)";

struct TimerRecord {
    char name[kNameBuffer] = {};
    int32_t maximum = 0, repeat = 0, remaining = 0;
};

struct StateRecord {
    uint32_t flags = 0;
    uint8_t hasParent = 0;
    char parent[kNameBuffer] = {};
    char animation[kNameBuffer] = {};
    char creator[kNameBuffer] = {};
    int32_t framesLeft = 0;
    uint32_t eventMask = 0;
    int32_t followMouse = 0;
    double moveX = 0, moveY = 0;
    int32_t zDepth = 0, visible = 0;
    NetAddress owner;
    uint32_t claim = 0;
    // Only for actors that are not network-controlled.
    int32_t originX = 0, originY = 0;
    uint8_t xDirection = 0, yDirection = 0;
    char xPath[kNameBuffer] = {};
    char yPath[kNameBuffer] = {};
    uint8_t hasMover = 0;
    std::vector<uint8_t> mover;
    std::vector<TimerRecord> timers;
    std::vector<uint8_t> vars; // at most this machine's record size
    int32_t varsSize = 0;      // as sent
};

bool ReadName(BitStream& in, char* buffer)
{
    return SessionStringTable().ReadString(buffer, kNameBuffer, in) == 1;
}

void WriteName(BitStream& out, const EngineString& text)
{
    SessionStringTable().WriteString(text.GetChars(), kStateNameLimit, out);
}

bool ReadState(BitStream& in, StateRecord& r)
{
    if (!in.Read(r.flags) || !in.ReadBit(r.hasParent))
        return false;
    if (r.hasParent && !ReadName(in, r.parent))
        return false;
    if (!ReadName(in, r.animation) || !ReadName(in, r.creator) || !in.Read(r.framesLeft) ||
        !in.Read(r.eventMask) || !in.Read(r.followMouse) || !in.Read(r.moveX) || !in.Read(r.moveY) ||
        !in.Read(r.zDepth) || !in.Read(r.visible))
        return false;
    uint32_t ownerLength = 0;
    if (!in.Read(ownerLength) || ownerLength > static_cast<uint64_t>(in.BitsLeft() / 8))
        return false;
    uint8_t owner[8] = {};
    uint32_t kept = ownerLength < 8 ? ownerLength : 8;
    if (!in.ReadBytes(owner, kept))
        return false;
    in.SetReadPosition(in.ReadPosition() + int64_t(ownerLength - kept) * 8);
    r.owner.address = uint32_t(owner[0]) | uint32_t(owner[1]) << 8 | uint32_t(owner[2]) << 16 |
                      uint32_t(owner[3]) << 24;
    r.owner.port = static_cast<uint16_t>(owner[4] | owner[5] << 8);
    if (kept < 6)
        r.owner = kUnassigned; // too short to name a machine
    if (!in.Read(r.claim))
        return false;

    if (!(r.flags & kActorNetworkControlled)) {
        if (!in.Read(r.originX) || !in.Read(r.originY) || !in.Read(r.xDirection) || !in.Read(r.yDirection) ||
            !ReadName(in, r.xPath) || !ReadName(in, r.yPath) || !in.ReadBit(r.hasMover))
            return false;
        if (r.hasMover) {
            int32_t n = 0;
            if (!in.Read(n) || n < 0 || n > kMaxMoverPathBytes || n > in.BitsLeft() / 8)
                return false;
            r.mover.resize(static_cast<size_t>(n));
            if (!in.ReadBytes(r.mover.data(), n))
                return false;
        }
        for (;;) {
            uint8_t more = 0;
            if (!in.ReadBit(more))
                return false;
            if (!more)
                break;
            TimerRecord t;
            if (!ReadName(in, t.name) || !in.Read(t.maximum) || !in.Read(t.repeat) || !in.Read(t.remaining))
                return false;
            r.timers.push_back(t);
        }
    }

    if (!in.Read(r.varsSize) || r.varsSize < 0 || r.varsSize > in.BitsLeft() / 8)
        return false;
    int32_t local = ActorRecordSize < kActorRecordBaseSize ? kActorRecordBaseSize : ActorRecordSize;
    int32_t copied = r.varsSize < local ? r.varsSize : local;
    r.vars.resize(static_cast<size_t>(copied));
    if (!in.ReadBytes(r.vars.data(), copied))
        return false;
    in.SetReadPosition(in.ReadPosition() + int64_t(r.varsSize - copied) * 8);
    return true;
}

// The name of a path of the engine's map; "(none)" for none, and for a path
// that is not in the map (a MoveTo's path travels as the mover).
EngineString PathName(Path* path)
{
    if (path && TheEngine)
        for (auto& node : TheEngine->paths)
            if (node.value == path)
                return node.key;
    return EngineString(kNoPath);
}

void DeleteMover(Actor* a)
{
    if (!a->moverPath)
        return;
    if (a->xPath == a->moverPath)
        a->xPath = nullptr;
    if (a->yPath == a->moverPath)
        a->yPath = nullptr;
    if (TheEngine)
        TheEngine->Services().DeletePath(a->moverPath);
    a->moverPath = nullptr;
}

} // namespace

bool Actor::LocallyOwnedBy(const Actor* a, const NetAddress& me)
{
    return !a->HasFlag(kActorNetwork) || a->ownerAddress == me || a->ownerAddress == kUnassigned;
}

bool Actor::OwnedHereBy(const Actor* a, const NetAddress& me)
{
    return a->ownerAddress == me && !(me == kUnassigned);
}

void Actor::ClaimNetworkOwnership()
{
    ActorNetworkPort& net = ActorNetwork();
    if (!HasFlag(kActorNetwork) || !(ownerAddress == kUnassigned) || !net.SessionActive() ||
        net.CreatingRemoteActor())
        return;
    ownerAddress = net.MyAddress();
    claimSequence = clock_milliseconds();
}

int Actor::TransferNetworkOwnership(const NetAddress& from, const NetAddress& to)
{
    if (!HasFlag(kActorNetwork) || !(ownerAddress == from || ownerAddress == kUnassigned))
        return 0;
    ownerAddress = to;
    return 1;
}

int Actor::AcceptNetworkOwner(const NetAddress& claimant, uint32_t sequence)
{
    if (!HasFlag(kActorNetwork))
        return 0;
    if (ownerAddress == claimant && !(claimant == kUnassigned))
        return 1;
    if (!(ownerAddress == kUnassigned)) {
        // The earlier claim stands. Two claims of one time (two machines
        // that both took the actor when the session began) go to the lower
        // address on every machine; otherwise each machine would answer the
        // other's claim with its own for ever.
        bool lower = claimant.address < ownerAddress.address ||
                     (claimant.address == ownerAddress.address && claimant.port < ownerAddress.port);
        if (sequence > claimSequence || (sequence == claimSequence && !lower))
            return 0;
    }
    ownerAddress = claimant;
    claimSequence = sequence;
    if (HasFlag(kActorNetworkControlled)) {
        if (IsOwnedHere()) {
            framesLeft = -1;
        } else {
            framesLeft = 0;
            DeleteMover(this);
            xPath = yPath = nullptr;
            flags &= ~kActorMoveToRunning;
        }
    }
    return 1;
}

int Actor::ReleaseNetworkOwnership()
{
    NetAddress acting = ActorNetwork().ActingAddress();
    if (!HasFlag(kActorNetwork) || !(ownerAddress == acting) || acting == kUnassigned)
        return 0;
    ownerAddress = kUnassigned;
    claimSequence = 0xFFFFFFFFu;
    return 1;
}

void Actor::WriteNetState(BitStream& out)
{
    out.Write(flags);
    Actor* root = TheEngine ? TheEngine->rootActor : nullptr;
    bool hasParent = parent && parent != root && parent->IsValid();
    if (hasParent) {
        out.WriteOneBit();
        ActorList* same = ActorsByName.Find(parent->name);
        WriteName(out, same && same->count >= 2 ? parent->cloneName : parent->name);
    } else {
        out.WriteZeroBit();
    }
    WriteName(out, animationName);
    WriteName(out, creatorName);
    out.Write(framesLeft);
    out.Write(eventMask);
    out.Write(followMouseAxis);
    out.Write(moveTargetX);
    out.Write(moveTargetY);
    GxImage* node = ImageNode();
    out.Write(static_cast<int32_t>(node ? node->zDepth : 0));
    out.Write(static_cast<int32_t>(node ? node->visible : 0));
    out.Write(uint32_t(8));
    uint8_t owner[8] = {static_cast<uint8_t>(ownerAddress.address), static_cast<uint8_t>(ownerAddress.address >> 8),
                        static_cast<uint8_t>(ownerAddress.address >> 16),
                        static_cast<uint8_t>(ownerAddress.address >> 24), static_cast<uint8_t>(ownerAddress.port),
                        static_cast<uint8_t>(ownerAddress.port >> 8), 0, 0};
    out.WriteBytes(owner, 8);
    out.Write(claimSequence);

    if (!HasFlag(kActorNetworkControlled)) {
        out.Write(originX);
        out.Write(originY);
        out.Write(xPathDirection);
        out.Write(yPathDirection);
        WriteName(out, PathName(xPath));
        WriteName(out, PathName(yPath));
        std::vector<uint8_t> mover;
        if (moverPath) {
            ByteWriter writer(&mover);
            moverPath->Save(writer);
        }
        if (moverPath && mover.size() <= size_t(kMaxMoverPathBytes)) {
            out.WriteOneBit();
            out.Write(static_cast<int32_t>(mover.size()));
            out.WriteBytes(mover.data(), static_cast<int64_t>(mover.size()));
        } else {
            out.WriteZeroBit();
        }
        EngineString timerName;
        for (auto& node : timers) {
            ActorTimer* t = node.key;
            if (!actionSet || !t->id || !ActionSets().TimerName(actionSet, t->id, timerName))
                continue;
            int64_t left = timer_due_in(t->id);
            int64_t maximum = t->maximum;
            left = left < 0 ? 0 : left > maximum ? maximum : left;
            out.WriteOneBit();
            WriteName(out, timerName);
            out.Write(static_cast<int32_t>(t->maximum));
            out.Write(t->repeat);
            out.Write(static_cast<int32_t>(left));
        }
        out.WriteZeroBit();
    }

    int32_t size = ActorRecordSize < kActorRecordBaseSize ? kActorRecordBaseSize : ActorRecordSize;
    out.Write(size);
    out.WriteBytes(vars, size);
}

int Actor::SkipNetState(BitStream& in)
{
    StateRecord r;
    return ReadState(in, r) ? 1 : 0;
}

int Actor::ReadNetState(BitStream& in)
{
    StateRecord r;
    if (!ReadState(in, r))
        return 0;

    // 1. Timers, paths and a MoveTo go.
    RemoveAllTimers();
    if (!SetPath(EngineString(kNoPath), BOTH_AXIS)) {
        DeleteMover(this);
        xPath = yPath = nullptr;
        flags &= ~(kActorMoveToRunning | kActorRandomPath);
    }

    // 2. The flags.
    flags = (r.flags & ~kLocalFlags) | (flags & kLocalFlags);
    UpdateScriptVars(-1);

    // 3. The parent.
    Actor* newParent = nullptr;
    if (r.hasParent && TheEngine)
        newParent = AsActor(TheEngine->FindActor(EngineString(r.parent), true, false, false));
    if (newParent && newParent != this && newParent->IsValid())
        SetParent(newParent);
    else
        DetachToAxis();

    // 4. Animation and creator.
    SetAnimation(EngineString(r.animation), 0);
    if (r.creator[0])
        creatorName = EngineString(r.creator);

    // 5. Motion, the node, the owner.
    framesLeft = r.framesLeft;
    eventMask = r.eventMask;
    followMouseAxis = r.followMouse;
    moveTargetX = r.moveX;
    moveTargetY = r.moveY;
    if (GxImage* node = ImageNode()) {
        node->SetZDepth(r.zDepth);
        node->SetVisible(r.visible);
    }
    ownerAddress = r.owner;
    claimSequence = r.claim;

    // 6. Paths and timers of an actor that moves itself.
    if (!(r.flags & kActorNetworkControlled)) {
        originX = r.originX;
        originY = r.originY;
        xPathDirection = r.xDirection;
        yPathDirection = r.yDirection;
        if (TheEngine && std::strcmp(r.xPath, kNoPath) != 0)
            xPath = TheEngine->FindPath(EngineString(r.xPath));
        if (TheEngine && std::strcmp(r.yPath, kNoPath) != 0)
            yPath = TheEngine->FindPath(EngineString(r.yPath));
        if (r.hasMover) {
            ByteReader reader(r.mover.data(), r.mover.size());
            auto* path = new Path(EngineString(), 0, 0);
            if (path->Load(reader)) {
                moverPath = xPath = yPath = path;
                flags |= kActorMoveToRunning;
            } else {
                delete path;
            }
        }
        for (const TimerRecord& t : r.timers) {
            SDL_TimerID id = ActionSets().CreateTimer(this, EngineString(t.name), t.maximum);
            ActorTimer* timer = id ? FindActorTimer(this, id) : nullptr;
            if (!timer)
                continue;
            timer->repeat = t.repeat;
            int32_t maximum = t.maximum < 0 ? 0 : t.maximum;
            int32_t left = t.remaining < 0 ? 0 : t.remaining > maximum ? maximum : t.remaining;
            timer_set_due_in(id, static_cast<uint32_t>(left));
        }
    }

    // 7. The variable block; the names in it stay this actor's.
    int32_t local = ActorRecordSize < kActorRecordBaseSize ? kActorRecordBaseSize : ActorRecordSize;
    if (r.varsSize != local)
        std::memset(vars, 0, static_cast<size_t>(local));
    if (!r.vars.empty())
        std::memcpy(vars, r.vars.data(), r.vars.size());
    vars->text[MAX_SCRIPTTEXT - 1] = 0;
    CopyToField(vars->name, ACTOR_NAME, name.GetChars());
    RewriteCloneName();

    // 8. Alive again, without joining a peer list.
    flags &= ~(kActorInVision | kActorCreatePending | kActorAlive);
    Activate(1);
    ApplyScriptVars(-1, 1);
    return 1;
}
