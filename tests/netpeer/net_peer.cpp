// net_peer: one machine of the two-process network test, standing in for
// the player until its main runs games with a transport. It builds a small
// game (a network-controlled hero and friend, a plain ball, a script
// variable score), attaches the UDP test transport at its own loopback
// address and plays a scripted run with the other machine:
//
//   host:   net_peer host 127.0.0.1 127.0.0.2 PORT OUT
//   joiner: net_peer join 127.0.0.2 127.0.0.1 PORT OUT
//
// The host changes its game before the joiner comes; the joiner makes
// itself known, the host connects, and after the handshake the joiner holds
// the host's game. Then the host moves and animates the hero and scores,
// the joiner claims the friend and the lamp, moves the friend, pushes the
// ball (an action that both machines run) and lets the mouse enter the lamp
// (an action of the lamp's set that the executor hands to the session),
// each machine reports keys, and each ends by sending the key 9999 and
// waiting for the other's. Each writes what it
// sees to OUT; the test compares the two. Exit 0 on a finished run, 2 on bad
// arguments or set-up, 3 when the run did not finish in time.
//
// Two more roles try a hostile peer against a machine:
//
//   victim: net_peer victim 127.0.0.1 127.0.0.2 PORT OUT
//   forger: net_peer forge80|forge81 127.0.0.2 127.0.0.1 PORT
//
// The victim holds the host's game and waits until the other machine has
// closed the connection and the session has handled the close, then writes
// its game to OUT as the others do, and whether it remembers the other
// machine. The forger has no game: it connects, sends out of turn a version
// rejection (80) or a full state of its own (81, the score 666), then opens
// the handshake (78), and closes the connection when the identity (79)
// comes back.
#include <SDL/SDL.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "actions/ActionServices.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "actors/ActorPorts.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorServices.h"
#include "device/PauseClock.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/driver/environment.h"
#include "interpreter/memory/tracked_allocator.h"
#include "network/BitStream.h"
#include "network/MillisecondClock.h"
#include "network/NetworkSession.h"
#include "network/SessionStrings.h"
#include "network/StringTable.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxVault.h"
#include "sprite/SpriteFixtures.h"
#include "support/ActionSetLoader.h"
#include "support/ActionSetWriter.h"
#include "support/UdpTransport.h"

namespace {

constexpr int32_t kSteps = 20;
constexpr int32_t kDoneKey = 9999;
constexpr uint32_t kTickMs = 5;
constexpr uint32_t kRunLimitMs = 20000;

int32_t* score = nullptr;

// The action sets of the game: "lamp", a set of the game file's form whose
// record 0 makes its actor three quarters transparent when the mouse enters
// it, run by the executor; and "ball", this program's own, whose record 0
// pushes its actor 10 to the right and record 1 scores.
class Sets : public ActionSetService {
public:
    ActionSet* SetOfName(const EngineString& name) override
    {
        return name.EqualsChars("ball") ? Ball() : ActionSetService::SetOfName(name);
    }
    void Retain(ActionSet* set) override
    {
        if (set != Ball())
            ActionSetService::Retain(set);
    }
    void Release(ActionSet* set) override
    {
        if (set != Ball())
            ActionSetService::Release(set);
    }
    ActionSet* Ball() { return reinterpret_cast<ActionSet*>(&token); }
    int token = 0;
};

ActionSet* LampSet()
{
    ActionSetDesc d;
    d.name = "lamp";
    StoredActionRecord r;
    // Action 19, change transparency, on event 3, the mouse entering; the
    // sprite fixtures' vault records share the record class's name, so the
    // numbers are written here.
    r.record.Action(19).Target("Event Actor").Event(3).F64(80, 0.75);
    d.records = {r};
    return LoadActionSetRecord(d);
}

class Actions : public SessionActionPort {
public:
    explicit Actions(Sets& s) : sets(s) {}
    void Execute(ActionSet* set, int32_t index, Actor* actor, Actor* collide, uint8_t inCondition,
                 uint8_t immediate, uint8_t fromNetwork, int32_t seed) override
    {
        if (set == sets.Ball())
            Run(index, actor);
        else
            SessionActionPort::Execute(set, index, actor, collide, inCondition, immediate, fromNetwork, seed);
    }
    static void Run(int32_t index, Actor* actor)
    {
        if (index == 0)
            actor->SetPos(actor->vars->x + 10, actor->vars->y, 0);
        else if (index == 1)
            ++*score;
    }
    Sets& sets;
};

Actor* Make(const char* name, uint32_t flags, ActionSet* set = nullptr)
{
    TheEngine->vault->AddResource(MakeSpriteResource(
        name, {ActionSpec{"still", 1, 30,
                          {FrameSpec::Solid(4, 4, 1), FrameSpec::Solid(4, 4, 2), FrameSpec::Solid(4, 4, 3),
                           FrameSpec::Solid(4, 4, 4)}}}));
    auto* a = new Actor(EngineString(name), nullptr, kActorSprite, 0, 0, set, 0, -1);
    a->PostInit();
    a->AddAnimation(EngineString("still"), EngineString("still.bmp"), 0, 0, 0, 0, 30);
    a->SetAnimation(EngineString("still"), 0);
    a->flags |= flags;
    a->Activate(0);
    return a;
}

std::string Text(const NetAddress& a)
{
    char text[16];
    return std::string(FormatIPv4(a.address, text)) + ":" + std::to_string(a.port);
}

uint64_t NowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

void Pause(uint32_t ms)
{
    timespec pause{0, long(ms) * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

// The forger's packet sent out of turn.
void WriteForged(bool fullState, BitStream& s)
{
    if (!fullState) {
        s.Write(uint8_t(kMessageVersionRejected));
        return;
    }
    s.Write(uint8_t(kMessageFullState));
    s.Write(uint32_t(0)); // no actor index entries
    s.Write(uint32_t(4)); // the score
    SessionStringTable().WriteString("score", kNameLimit, s);
    s.Write(int32_t(666));
    s.Write(uint32_t(0));
    s.Write(int32_t(-1)); // no actors
}

int Forge(bool fullState, const NetAddress& me, const NetAddress& victim)
{
    UdpTransport transport(me);
    if (!transport.Bound())
        return 2;
    char text[16];
    FormatIPv4(victim.address, text);
    transport.Connect(text, victim.port, 0, 0, 0);
    uint64_t start = NowMs();
    for (;;) {
        if (NowMs() - start > kRunLimitMs) {
            std::fprintf(stderr, "net_peer forger: no identity came back\n");
            return 3;
        }
        while (NetPacket* p = transport.Receive()) {
            uint8_t kind = p->length ? p->data[0] : 0;
            bool fromVictim = p->sender == victim;
            transport.Release(p);
            if (!fromVictim)
                continue;
            if (kind == kPacketConnectFailed) {
                // The victim is not up yet.
                transport.Connect(text, victim.port, 0, 0, 0);
            } else if (kind == kPacketConnected) {
                BitStream forged;
                WriteForged(fullState, forged);
                transport.Send(forged, 1, 3, 0, victim, false);
                BitStream open;
                open.Write(uint8_t(kMessageHandshake));
                transport.Send(open, 1, 3, 0, victim, false);
            } else if (kind == kMessageIdentity) {
                // Everything sent before was handled before this answer.
                transport.CloseConnection(victim, 1, 0);
                return 0;
            }
        }
        Pause(kTickMs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6)
        return 2;
    bool victim = std::strcmp(argv[1], "victim") == 0;
    bool host = victim || std::strcmp(argv[1], "host") == 0;
    bool forger = std::strncmp(argv[1], "forge", 5) == 0;
    NetAddress me, peer;
    int port = std::atoi(argv[4]);
    if (!ParseIPv4(argv[2], me.address) || !ParseIPv4(argv[3], peer.address) || port <= 0 || port > 65535 ||
        argc != (forger ? 5 : 6))
        return 2;
    me.port = peer.port = static_cast<uint16_t>(port);
    if (forger)
        return Forge(std::strcmp(argv[1], "forge81") == 0, me, peer);

    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 2;
    SDL_Surface* screen = SDL_SetVideoMode(240, 320, 16, SDL_SWSURFACE);
    new GxRenderEngine(screen); // the sprite engine of the actors
    auto* engine = new GameEngine(new ActionGameServices);
    engine->vault = new GxVault;
    engine->networkText = EngineString("Pelmora two machines");
    engine->networkValue = 1;
    engine->networkPort = me.port;
    ticks_start();
    alignas(Actor) static unsigned char rootStorage[sizeof(Actor)];
    engine->rootActor = ::new (rootStorage) Actor(EngineString("Axis"), nullptr, kActorFullScreen, 0, 0, nullptr, 0, -1);
    (new Actor(EngineString("view"), nullptr, kActorView, 0, 0, nullptr, 0, -1))->PostInit();
    engine->running = 1;

    xmem_init();
    environment_create();
    Symbol* scoreSymbol = symbol_insert(NAME_SPACE_ORDINARY, "score", TYPE_LONG);
    symbol_allocate_slot(scoreSymbol, 1);
    score = &script_environment->global_cells[scoreSymbol->value.i[0]].value.i[0];

    Sets sets;
    Actions actions(sets);
    InstallActionSetPort(&sets);
    InstallSessionActionPort(&actions);
    Actor* hero = Make("hero", kActorNetwork | kActorNetworkControlled);
    Actor* buddy = Make("friend", kActorNetwork | kActorNetworkControlled);
    Actor* ball = Make("ball", 0);
    Actor* lamp = Make("lamp", kActorNetwork, LampSet());
    if (!lamp->actionSet)
        return 2;
    if (host) {
        // The game as the joiner must find it.
        hero->SetPos(100, 100, 0);
        buddy->SetPos(50, 60, 0);
        ball->SetPos(1, 2, 0);
        *score = 5;
    } else {
        hero->SetPos(-7, -7, 0);
        *score = -1;
    }

    NetworkSession& session = *engine->network;
    auto* transport = new UdpTransport(me);
    if (!transport->Bound()) {
        std::fprintf(stderr, "net_peer: cannot bind %s\n", Text(me).c_str());
        return 2;
    }
    session.Attach(transport);
    session.peerPort = me.port;
    session.firstFrameDrawn = 1;
    if (!host)
        session.Connect(argv[3], peer.port, 0);

    uint32_t start = SDL_GetTicks();
    int32_t tick = 0, step = 0;
    bool joined = false, doneSent = false;
    int32_t afterDone = 0;
    for (;;) {
        if (SDL_GetTicks() - start > kRunLimitMs) {
            std::fprintf(stderr, "net_peer %s: the run did not finish (step %d, joined %d)\n", argv[1], step,
                         int(joined));
            return 3;
        }
        session.Pump(0);
        session.Pump(1);
        session.RunDueEvents();
        engine->ProcessPendingActorOps();
        tick++;
        if (victim) {
            // The forger closes once the identity came back, so the whole
            // exchange can fall within one tick of this loop: the victim
            // waits for the close, not for a state of the handshake that a
            // tick might never see.
            if (transport->ClosedBy(peer)) {
                if (session.pendingPeers.Find(peer)) {
                    std::fprintf(stderr, "net_peer victim: the peer closed but is still in the handshake\n");
                    return 3;
                }
                break;
            }
            SDL_Delay(kTickMs);
            continue;
        }
        joined = joined || (session.rememberedPeers.Find(peer) && session.pendingPeers.count == 0);
        if (joined && step < kSteps && tick % 2 == 0) {
            step++;
            if (host) {
                hero->SetPos(100 + 5 * step, 100 + step, 0);
                hero->SetAnimationFrame(step % 4);
                if (step % 5 == 0) {
                    Actions::Run(1, ball);
                    session.SendAction(0, 1, EngineString("ball"), ball->name, ball->cloneIndex,
                                       ball->claimSequence, EngineString(), -1, 0, 1, false, 0);
                }
            } else {
                if (step == 1) {
                    session.ClaimActor(buddy);
                    session.ClaimActor(lamp);
                } else if (step == 10) {
                    // The mouse enters the lamp: the executor hands the
                    // action to the session, which runs it at the next
                    // tick and reports it, the lamp being ours.
                    lamp->OnMouseEnter();
                }
                if (step > 1)
                    buddy->SetPos(buddy->vars->x - 2, buddy->vars->y + 3, 0);
                if (step % 4 == 0) {
                    Actions::Run(0, ball);
                    session.SendAction(0, 0, EngineString("ball"), ball->name, ball->cloneIndex,
                                       ball->claimSequence, EngineString(), -1, 0, 1, false, 0);
                }
            }
            session.lastKey = (host ? 1000 : 2000) + step;
            session.GetLastKey(session.MyAddress());
        }
        if (step == kSteps && !doneSent) {
            session.lastKey = kDoneKey;
            session.GetLastKey(session.MyAddress());
            doneSent = true;
        }
        int32_t* heard = session.peerLastKeys.Find(peer);
        if (doneSent && heard && *heard == kDoneKey && ++afterDone > 40)
            break;
        SDL_Delay(kTickMs);
    }

    FILE* out = std::fopen(argv[5], "w");
    if (!out)
        return 2;
    for (Actor* a : {hero, buddy, ball, lamp})
        std::fprintf(out, "%s %.3f %.3f frame %.0f transparency %.2f owner %s\n", a->cloneName.GetChars(),
                     a->vars->x, a->vars->y, a->vars->animpos, a->vars->transp, Text(a->ownerAddress).c_str());
    std::fprintf(out, "score %d\n", int(*score));
    if (victim)
        std::fprintf(out, "remembered %d\n", session.rememberedPeers.Find(peer) ? 1 : 0);
    std::fclose(out);
    std::fprintf(stderr, "net_peer %s: %lld datagrams sent again\n", argv[1],
                 static_cast<long long>(transport->resent));
    session.Shutdown();

    engine->running = 0;
    engine->clearingInProgress = 1;
    engine->Services().DestroyAllActors();
    engine->rootActor->~Actor();
    engine->clearingInProgress = 0;
    engine->ProcessPendingActorOps();
    ActionSet::DestroyAll();
    InstallActionSetPort(nullptr);
    delete engine->vault;
    engine->vault = nullptr;
    delete engine;
    delete GxRenderEngine::Instance();
    symbol_unlink(scoreSymbol);
    symbol_free(scoreSymbol);
    environment_destroy(script_environment);
    SDL_Quit();
    return 0;
}
