// The action executor: the one road from an event to its action. It keeps
// the Event Actor and Collide Actor of the running action on a stack (an
// action may raise further events), holds back records that wait for
// animation frames, runs conditional chains, hands actions to the network
// session when a peer transport is attached, and reports the actions run
// here to the peers.
#include <cstring>
#include <vector>

#include "actions/Action.h"
#include "actions/ActionPending.h"
#include "actions/ActionPorts.h"
#include "actions/ActionRecord.h"
#include "actions/ActionSet.h"
#include "actors/Actor.h"
#include "actors/ActorRuntime.h"
#include "device/PauseClock.h"
#include "foundation/Random.h"
#include "network/MillisecondClock.h"

// Execute chooses one of four fates for a record: handed to the session, refused, queued on its
// actor, or run at once through RunAction, which decodes the record's byte fields into a call on
// an Action function. The two globals here hold the actors of the innermost run, so those
// functions can resolve keyword names without being passed any actors. A conditional record calls
// Execute again for its chain, so the depth, the nested counter and the actor pair must survive
// recursion. A finished local run is then weighed for a report, which needs facts noted before the
// run.
Actor* CurrentEventActor = nullptr;
Actor* CurrentCollideActor = nullptr;
// The number of runs in progress. It is 0 between outermost runs, and Execute relies on that to
// recognise an outermost one, so each exit after the increment has to decrement it.
int32_t ActionDepth = 0;
int32_t NestedRunCounter = 0;
uint8_t CreateEventFlag = 0;
// Cleared when an outermost local run starts and read when that run ends, so it covers the nested
// runs in between as well.
uint8_t NetworkActorCreated = 0;
uint32_t SeedAccumulator = 0;
uint32_t ActionDepthRefusals = 0;

namespace {

// A suspended pair: what the two globals held before a nested run replaced them. The running pair
// itself lives in the globals, not on the stack.
struct ActorPairSlot {
    Actor* eventActor;
    Actor* collideActor;
};

std::vector<ActorPairSlot>& PairStack()
{
    // Allocated on first use and not deleted, so the stack does not depend on the order in which
    // static objects are built or destroyed.
    static std::vector<ActorPairSlot>* stack = new std::vector<ActorPairSlot>;
    return *stack;
}

void Push(Actor* eventActor, Actor* collideActor)
{
    std::vector<ActorPairSlot>& stack = PairStack();
    // Grows ten slots at a time: with 10 pairs in 10 slots, the next push first reserves 20.
    if (stack.size() == stack.capacity())
        stack.reserve(stack.size() + 10);
    stack.push_back({CurrentEventActor, CurrentCollideActor});
    CurrentEventActor = eventActor;
    CurrentCollideActor = collideActor;
}

// Needs a matching Push, since reading the back of an empty vector is undefined. It restores the
// pair of the enclosing run.
void Pop()
{
    std::vector<ActorPairSlot>& stack = PairStack();
    CurrentEventActor = stack.back().eventActor;
    CurrentCollideActor = stack.back().collideActor;
    stack.pop_back();
}

// The position of the record in its set; -1 when the set does not hold it.
int32_t IndexInSet(ActionSet* set, ActionRecord* r)
{
    // The stored index is trusted only if the set finds this very record there, so a record from
    // another set with the same index gives -1.
    return set && set->RecordAt(r->index) == r ? r->index : -1;
}

void NoteActors(NetworkActionNote& note, Actor* eventActor, Actor* collideActor)
{
    // Without an event actor the note keeps its initial values, while a missing collide actor is
    // written out explicitly as an empty name and clone index -1.
    if (eventActor) {
        note.actorName = eventActor->name;
        note.cloneIndex = eventActor->cloneIndex;
        note.claimSequence = eventActor->claimSequence;
    }
    if (collideActor) {
        note.collideName = collideActor->name;
        note.collideCloneIndex = collideActor->cloneIndex;
    } else {
        note.collideName.Clear();
        note.collideCloneIndex = -1;
    }
}

// A fixed field of the record as a C string in buffer (width + 1 bytes).
const char* FieldChars(const ActionRecord* r, int32_t at, int32_t width, char* buffer)
{
    int32_t n = r->TextLength(at, width);
    // The field need not end in a zero byte, so the length is measured first and the terminator
    // added in the buffer. The returned pointer is that buffer and lives no longer than it does.
    std::memcpy(buffer, r->bytes + at, static_cast<size_t>(n));
    buffer[n] = 0;
    return buffer;
}

// The actors of a run as a report names them; the names are read when the
// report is made (the actors outlive the run: destruction waits for the
// next tick).
struct NotedActors {
    // Tells a pair noted with null actors from a pair that was not noted at all.
    bool taken = false;
    Actor* eventActor = nullptr;
    // Clone index and claim sequence are copied before the run, so changes the action makes to
    // them do not reach the report.
    int32_t cloneIndex = -1;
    uint32_t claimSequence = 0xFFFFFFFFu;
    Actor* collideActor = nullptr;
    int32_t collideCloneIndex = -1;

    NotedActors() = default;
    NotedActors(Actor* e, Actor* c) : taken(true), eventActor(e), collideActor(c)
    {
        if (e) {
            cloneIndex = e->cloneIndex;
            claimSequence = e->claimSequence;
        }
        if (c)
            collideCloneIndex = c->cloneIndex;
    }
    void Fill(NetworkActionNote& note) const
    {
        // The name is read only while the actor is still valid; the numbers noted earlier are
        // reported either way.
        if (eventActor && eventActor->IsValid())
            note.actorName = eventActor->name;
        note.cloneIndex = cloneIndex;
        note.claimSequence = claimSequence;
        if (collideActor && collideActor->IsValid())
            note.collideName = collideActor->name;
        note.collideCloneIndex = collideActor ? collideCloneIndex : -1;
    }
};

// Action 34: the set-text action.
void RunSetText(ActionRecord* r)
{
    char target[33], text[257], font[257];
    Action::SetText(FieldChars(r, ActionRecord::kTargetName, 32, target), FieldChars(r, 72, 256, text),
                    FieldChars(r, 328, 256, font), r->U16(584), r->U16(586));
}

// Action 33: the script bound to the record, seeded first when it draws
// random numbers. The seed used, 0 when none.
int32_t RunScript(ActionRecord* r, Actor* eventActor, Actor* collideActor, uint8_t fromNetwork, int32_t seed)
{
    Script* script = r->script;
    if (!script)
        return 0;
    ActionScriptPort& scripts = ActionScripts();
    int32_t used = 0;
    // The seed is returned so that it can travel in the report. A run from the network uses the
    // seed it was given, which makes the script draw the same sequence again.
    if (scripts.UsesRandom(script)) {
        uint32_t s;
        if (fromNetwork) {
            s = static_cast<uint32_t>(seed);
        } else {
            // Adds up to 999 per run, so scripts started within the same millisecond can still get
            // different seeds. With 500 accumulated and a tick count of 12345, the sum becomes
            // 845, and a clock of 10000 gives seed 10845.
            SeedAccumulator += ticks_get() % 1000;
            s = clock_milliseconds() + SeedAccumulator;
        }
        // Zero stands for no seed in the return value, so the generator is left alone in that
        // case.
        if (s != 0)
            random_seed(s);
        used = static_cast<int32_t>(s);
    }
    scripts.Execute(script, eventActor, collideActor);
    return used;
}

// Action 35: the conditional script and, when it holds, the records of its
// chain (those that follow it marked inside-condition, up to the next
// conditional record).
void RunConditional(ActionSet* set, ActionRecord* r, Actor* eventActor, Actor* collideActor)
{
    ActionScriptPort& scripts = ActionScripts();
    Script* script = scripts.FindScript(r->Text(72, ActionRecord::kLink - 72));
    if (!script)
        return;
    // Execute must come before ConditionalResult, which reads the outcome of the script just run.
    // A script that is not found counts as a condition that does not hold.
    scripts.Execute(script, eventActor, collideActor);
    if (scripts.ConditionalResult() == 0)
        return;
    // With followers marked inside, inside, outside, the first two run and the walk stops at the
    // third. Each goes through Execute with inCondition set, without which it would be skipped,
    // and may itself be queued for frames or handed to the session.
    for (ActionRecord* next = r->next; next && next->ActionType() != kActionConditionalScript &&
                                        next->InsideCondition();
         next = next->next)
        ActionSet::Execute(set, next, eventActor, collideActor, 1, 0, 0, 0);
}

int32_t RunAction(ActionSet* set, ActionRecord* r, Actor* eventActor, Actor* collideActor, uint8_t fromNetwork,
                  int32_t seed)
{
    // The record's texts as C strings on the stack, bounded by their fields.
    char target[33];
    const char* t = FieldChars(r, ActionRecord::kTargetName, 32, target);
    // Four separate buffers, because CreateActor takes four texts in one call and each pointer
    // must stay valid until it returns.
    char a[33], b[33], c[33], d[33];
    switch (r->ActionType()) {
    case kActionChangeAnimation:
        Action::ChangeAnimation(t, FieldChars(r, 72, 32, a), r->U16(104));
        break;
    case kActionChangeAnimationDirection:
        Action::ChangeAnimationDirection(t, r->U16(104));
        break;
    case kActionChangePath:
        Action::ChangePath(t, FieldChars(r, 72, 32, a), r->U16(104));
        break;
    case kActionCollisionState:
        Action::CollisionState(t, r->U8(72));
        break;
    case kActionChangeTransparency:
        Action::ChangeTransparency(t, r->F64(80));
        break;
    case kActionChangeParent:
        Action::ChangeParent(t, FieldChars(r, 72, 32, a));
        break;
    case kActionChangeCursor: {
        char image[257];
        Action::ChangeCursor(t, FieldChars(r, 72, 256, image), r->U16(328), r->U16(330), r->U16(332), r->U16(334));
        break;
    }
    case kActionCreateTimer:
        Action::CreateTimer(t, FieldChars(r, 72, 32, a), r->U32(104));
        break;
    case kActionDestroyTimer:
        Action::DestroyTimer(FieldChars(r, 72, 32, a));
        break;
    case kActionDestroyActor:
        Action::DestroyActor(FieldChars(r, 72, 32, a));
        break;
    case kActionCreateActor:
        Action::CreateActor(FieldChars(r, 72, 32, a), FieldChars(r, 104, 32, b), FieldChars(r, 136, 32, c),
                            FieldChars(r, 168, 32, d), r->I32(596), r->I32(600), r->U8(34));
        break;
    case kActionPlaySound: {
        // The path starts one byte after the music switch at 72 and fills 257 bytes up to the
        // volume at 330, hence 258 with the terminator.
        char file[258];
        FieldChars(r, 73, 257, file);
        // The record stores volume in steps of 1/128: 64 becomes 0.5, which VolumeOf turns back
        // into 64.
        double volume = r->U16(330) / 128.0;
        if (r->U8(72))
            Action::PlayMusic(file, volume, r->U16(332), r->U8(334));
        else
            Action::PlaySound(file, volume, r->U16(332), r->I16(336));
        break;
    }
    case kActionVisibilityState:
        Action::VisibilityState(t, r->U8(72));
        break;
    case kActionFollowMouse:
        Action::FollowMouse(t, r->U16(104));
        break;
    case kActionScript:
        return RunScript(r, eventActor, collideActor, fromNetwork, seed);
    case kActionSetText:
        RunSetText(r);
        break;
    case kActionConditionalScript:
        RunConditional(set, r, eventActor, collideActor);
        break;
    case kActionChangeZDepth:
        // Depth is stored in units of 1/60000, so 30000 is passed on as 0.5.
        Action::ChangeZDepth(t, r->U32(72) / 60000.0);
        break;
    case kActionEventEnable:
        if (r->U8(72))
            Action::EventEnable(t, r->I32(76));
        else
            Action::EventDisable(t, r->I32(76));
        break;
    case kActionToAnteriorPosition:
        Action::ToAnteriorPosition(t);
        break;
    case kActionMoveTo:
        Action::MoveTo(t, r->F64(72), r->F64(80), r->F64(88), FieldChars(r, 96, 32, a), FieldChars(r, 128, 32, b));
        break;
    case kActionSendActivationEvent:
        // The activation is sent only if the event actor's clone name matches this field, the same
        // bytes that a queued record offers as its animation name.
        if (eventActor && r->TextEquals(ActionRecord::kFrameAnimation, 32, eventActor->cloneName.GetChars()))
            Action::SendActivationEvent(t);
        break;
    case kActionPhysicalResponse:
        Action::PhysicalResponse(r->I32(72), r->I32(76), r->F64(80), r->F64(88), r->F64(104), r->F64(96));
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

void ActionSet::Execute(ActionSet* set, ActionRecord* record, Actor* eventActor, Actor* collideActor,
                        uint8_t inCondition, uint8_t immediate, uint8_t fromNetwork, int32_t seed)
{
    if (!record)
        return;
    ActionNetworkPort& net = ActionNetwork();
    int32_t index = IndexInSet(set, record);

    // A peer transport takes the action over; the session runs it later.
    if (!immediate && index >= 0 && net.HasPeerTransport()) {
        NetworkActionNote note;
        note.recordIndex = static_cast<uint16_t>(index);
        note.setName = set->name;
        NoteActors(note, eventActor, collideActor);
        note.inCondition = inCondition;
        net.QueueEvent(note);
        return;
    }

    bool networkActor = false, inputForwarded = false, ownedHere = false;
    // What a report names, as the actors were when the run began.
    NotedActors noted;
    if (!fromNetwork) {
        networkActor = eventActor && eventActor->HasFlag(kActorNetwork);
        // Both values belong to the outermost run. In a nested one inputForwarded stays false, and
        // the flag keeps what the enclosing run has gathered so far.
        if (ActionDepth == 0) {
            NetworkActorCreated = 0;
            inputForwarded = InputEvent != 0 && !networkActor;
        }
        if (inputForwarded || networkActor)
            noted = NotedActors(eventActor, collideActor);
        if (networkActor) {
            // An action of a network actor that is not locally owned does not run here. Runs that
            // come from the network skip this test.
            if (!eventActor->IsLocallyOwned())
                return;
            // Noted before the run because the action may change the ownership; the report below
            // accepts ownership held either before or after.
            ownedHere = eventActor->IsOwnedHere();
        }
    }

    // Bounds the recursion of actions that raise each other. It comes before Push, so a refusal
    // has nothing to undo apart from being counted.
    if (ActionDepth >= kMaxActionDepth) {
        ActionDepthRefusals++;
        return;
    }
    // The outermost run gets 0 and the runs nested in it get 1, 2, 3 in starting order, whatever
    // their depth.
    NestedRunCounter = ActionDepth == 0 ? 0 : NestedRunCounter + 1;
    ActionDepth++;
    Push(eventActor, collideActor);

    int32_t usedSeed = 0;
    if (!record->InsideCondition() || inCondition) {
        // A record of kind 1 waits for frames unless the run is immediate, which is how
        // ExecutePendingAction keeps it from being queued again. Without a valid event actor there
        // is nobody to hold it, and it is dropped. Leaving here skips the report, as nothing has
        // run yet.
        if (!immediate && record->ExecutionKind() == 1) {
            if (eventActor && eventActor->IsValid())
                QueuePendingAction(set, record, eventActor);
            Pop();
            ActionDepth--;
            return;
        }
        usedSeed = RunAction(set, record, eventActor, collideActor, fromNetwork, seed);
    }

    Pop();
    ActionDepth--;

    // A run that came from the network is not reported back, which would echo it between peers.
    if (fromNetwork || index < 0)
        return;
    bool report = false;
    // networkActor implies a non-null event actor, but the run may have invalidated it, so
    // validity is tested before ownership is asked again.
    if (networkActor && (ownedHere || (eventActor->IsValid() && eventActor->IsOwnedHere())))
        report = true;
    else if (NetworkActorCreated && ActionDepth == 0 && inputForwarded)
        report = true;
    if (!report)
        return;
    if (!noted.taken)
        noted = NotedActors(eventActor, collideActor);
    NetworkActionNote note;
    noted.Fill(note);
    note.recordIndex = static_cast<uint16_t>(index);
    note.setName = set->name;
    note.inCondition = inCondition;
    note.immediate = immediate;
    // Read after the run, so an outermost action that started two nested runs carries 2 here, not
    // 0.
    note.nestedRun = NestedRunCounter;
    note.seed = usedSeed;
    net.SendAction(note);
}
