// The actor record: the chunks of actor blocks, the generation count,
// construction, post-initialisation, destruction, the image node queries and
// the clone name.
#include "actors/Actor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "actors/ActorCanvas.h"
#include "actors/ActorRuntime.h"
#include "actors/ActorServices.h"
#include "actors/ActorTimer.h"
#include "actors/ActivationRegion.h"
#include "actors/AnimationList.h"
#include "actors/RectNode.h"
#include "actors/Sequence.h"
#include "device/ConfinedFiles.h"
#include "device/MessageBox.h"
#include "device/TimerService.h"
#include "foundation/Allocation.h"
#include "foundation/ChunkedBlocks.h"
#include "foundation/GameHeap.h"
#include "foundation/HashMap.h"
#include "game/GameEngine.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"
#include "sprite/GxEmptyImage.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteResource.h"
#include "sprite/GxVault.h"

int32_t ActorRecordSize = kActorRecordBaseSize;

namespace {

uint64_t generationCounter = 0;

// Actor records are made in chunks, so that the records of a game's actors
// lie together for the per-frame passes. A destroyed actor's block goes back
// to its chunk, never to the heap: a stale pointer to it reads a block of
// actor memory (a record whose self word is not its own, or a resting
// chunk's zeros), and chunks that empty rest (ChunkedBlocks).
ChunkedBlocks& ActorBlocks()
{
    static ChunkedBlocks* blocks = new ChunkedBlocks(sizeof(Actor));
    return *blocks;
}

// Heap blocks of classes built on Actor carry this size in front.
struct ForeignBlockHeader {
    size_t size;
    size_t pad;
};

// Freed blocks of classes built on Actor, by size. Like actor records they
// never go back to the heap, so a stale ActorRef to one reads actor memory
// whose self word no longer matches.
std::unordered_map<size_t, std::vector<ForeignBlockHeader*>>& ForeignBlocks()
{
    static auto* blocks = new std::unordered_map<size_t, std::vector<ForeignBlockHeader*>>;
    return *blocks;
}

} // namespace

void CopyToField(char* field, int32_t size, const char* text)
{
    std::memset(field, 0, static_cast<size_t>(size));
    if (text)
        std::memcpy(field, text, strnlen(text, static_cast<size_t>(size) - 1));
}

int32_t FieldLength(const char* field, int32_t size)
{
    return static_cast<int32_t>(strnlen(field, static_cast<size_t>(size)));
}

EngineString FieldText(const char* field, int32_t size)
{
    int32_t n = FieldLength(field, size);
    char buffer[MAX_SCRIPTTEXT + 1];
    if (n > MAX_SCRIPTTEXT)
        n = MAX_SCRIPTTEXT;
    std::memcpy(buffer, field, static_cast<size_t>(n));
    buffer[n] = 0;
    return EngineString(buffer);
}

// --- Pool --------------------------------------------------------------------

void* Actor::operator new(size_t size)
{
    if (size != sizeof(Actor)) {
        std::vector<ForeignBlockHeader*>& free = ForeignBlocks()[size];
        ForeignBlockHeader* header = nullptr;
        if (!free.empty()) {
            header = free.back();
            free.pop_back();
            std::memset(header + 1, 0, size);
        } else {
            header = static_cast<ForeignBlockHeader*>(engine_require(engine_calloc(1, sizeof(ForeignBlockHeader) + size)));
        }
        header->size = size;
        return header + 1;
    }
    void* block = ActorBlocks().Take();
    std::memset(block, 0, sizeof(Actor));
    return block;
}

void Actor::operator delete(void* block, size_t size)
{
    if (!block)
        return;
    if (size != sizeof(Actor)) {
        ForeignBlockHeader* header = static_cast<ForeignBlockHeader*>(block) - 1;
        ForeignBlocks()[header->size].push_back(header);
        return;
    }
    ActorBlocks().Give(block);
}

bool IsPooledActor(const Actor* actor)
{
    return actor && ActorBlocks().Holds(actor);
}

size_t ActorBlocksInUse()
{
    return ActorBlocks().InUse();
}

ActorRef::ActorRef(Actor* a) : actor(a), generation(a ? a->generation : 0) {}

Actor* ActorRef::Get() const
{
    return Actor::Holds(actor, generation) ? actor : nullptr;
}

// --- Helpers -------------------------------------------------------------------

namespace {

GxNodeTree* Tree()
{
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->tree : nullptr;
}

// Node ids of actor nodes: a counter, never an address, so that a node made
// at the address of a deleted one is not taken for it.
GxNodeId NextNodeId()
{
    static GxNodeId next = int64_t(1) << 32;
    return next++;
}

bool GameRunning()
{
    return TheEngine && TheEngine->running;
}

// The node of actors that go under no other: the root actor's.
GxNode* ParentNode(Actor* parent)
{
    return parent ? parent->ImageNode() : nullptr;
}

} // namespace

GxVault* ActorVault()
{
    if (TheEngine && TheEngine->vault)
        return TheEngine->vault;
    GxRenderEngine* engine = GxRenderEngine::Instance();
    return engine ? engine->vault : nullptr;
}

void AddDirtyRect(const GxRect& r)
{
    if (GxRenderEngine* engine = GxRenderEngine::Instance())
        engine->dirtyRects.AddRect(r);
}

void Actor::AttachImageNode(GxNode* node)
{
    node->SetNodeId(NextNodeId());
    if (GxNodeTree* tree = Tree())
        tree->AttachNode(ParentNode(parent), node);
    if (ActorImageAttached)
        ActorImageAttached(this);
}

bool Actor::IsViewActor() const
{
    return TheEngine && TheEngine->viewActor == this;
}

namespace {

int32_t VariableBlockSize()
{
    return ActorRecordSize < kActorRecordBaseSize ? kActorRecordBaseSize : ActorRecordSize;
}

// The region's pages a block of `size` bytes takes at most with its
// neighbours' rounding, and the pages kept free for the engine's other
// blocks.
uint64_t RegionBytes(int32_t size)
{
    return (uint64_t(size) + 63) / 64 * 64 + uint64_t(size) / 4;
}
constexpr uint64_t kRegionSpare = uint64_t(1) << 20;

// A sixteenth of what the game holds, at least 64 KiB.
uint64_t ScriptsReserve()
{
    return std::max(xmem_game_bytes() / 16, uint64_t(64) << 10);
}

// Whether `bytes` more fit with the reserve; the tables' steps are looked at
// only when the rest fits, so that a refusal costs little.
bool FitsWithReserve(uint64_t bytes, GameTables tables)
{
    bytes += ScriptsReserve();
    return xmem_game_memory_fits(bytes) &&
           xmem_game_memory_fits(bytes + GameTableGrowth(kMakingEntries, tables).next);
}

} // namespace

bool AdmitNewActor(uint64_t expected, const TableGrowth& own)
{
    if (!xmem_game_running)
        return true;
    bool fits = FitsWithReserve(expected + own.next, GameTables::Actors);
    if (fits) {
        // A script's heap stops short of the region's end; the blocks of new
        // actors must not reach it either.
        script_space_decommit_freed();
        uint64_t committed = script_space_stats().committed_pages << SCRIPT_SPACE_PAGE_SHIFT;
        fits = committed + 2 * RegionBytes(VariableBlockSize()) + kRegionSpare <= SCRIPT_SPACE_SIZE;
    }
    if (!fits)
        ReportMemoryLimitRefusal("actor");
    return fits;
}

TableGrowth GameTableGrowth(int64_t added, GameTables which)
{
    TableGrowth g;
    if (uint8_t(which) & uint8_t(GameTables::Actors)) {
        const size_t blocks = size_t(added > 0 ? added : 0);
        g += ActorBlocks().Growth(blocks);
        g += GxNode::ChunkGrowth(blocks);
        if (GameEngine* engine = TheEngine) {
            g += engine->liveNames.Growth(added);
            g += engine->templateNames.Growth(added);
        }
        if (GxNodeTree* tree = Tree())
            g += tree->idMap.Growth(added);
        if (ActivationRegion* region = ActorScene().CurrentRegion())
            g += region->loadedActors.Growth(added);
        g += ActorsByName.Growth(added);
        g += ActivatedActors.Growth(added);
        g += CloneCounters.Growth(added);
    }
    if (uint8_t(which) & uint8_t(GameTables::Timers)) {
        g += LiveTimers.Growth(added);
        g += timers_growth(added);
    }
    return g;
}

TableGrowth NameListGrowth(const EngineString& name, int64_t added)
{
    TableGrowth g;
    if (ActorList* list = ActorsByName.Find(name))
        g += list->Growth(added);
    if (ActorList* list = ActivatedActors.Find(name))
        g += list->Growth(added);
    return g;
}

uint64_t GameMemoryReserve()
{
    return ScriptsReserve() + GameTableGrowth(kMakingEntries).next;
}

bool AdmitGameGrowth(const char* what, uint64_t expected, const TableGrowth& own, GameTables tables)
{
    if (FitsWithReserve(expected + own.next, tables))
        return true;
    ReportMemoryLimitRefusal(what);
    return false;
}

namespace {

// What the meters that ended so far took, each net of those inside it: a
// meter takes what grew under it from its own figure.
int64_t metered = 0;

uint64_t lastMade[size_t(MadeKind::Count)] = {};

} // namespace

MakingMeter::MakingMeter(const TableGrowth& own)
    : held_(int64_t(GameHeapHeldBytes())), tables_(int64_t(GameTableGrowth(0).held + own.held)), inner_(metered)
{
}

MakingMeter::~MakingMeter()
{
    if (open_)
        Taken();
}

uint64_t MakingMeter::Taken(const TableGrowth& own)
{
    if (!open_)
        return 0;
    open_ = false;
    const int64_t held = int64_t(GameHeapHeldBytes()) - held_;
    const int64_t tables = int64_t(GameTableGrowth(0).held + own.held) - tables_;
    const int64_t taken = held - tables - (metered - inner_);
    metered += taken;
    return taken > 0 ? uint64_t(taken) : 0;
}

uint64_t LastMade(MadeKind kind)
{
    return lastMade[size_t(kind)];
}

void NoteMade(MadeKind kind, uint64_t bytes)
{
    lastMade[size_t(kind)] = bytes;
}

void RestActorStorage()
{
    ActorBlocks().Rest(vm_stop_requested);
    GxNode::RestChunks(vm_stop_requested);
    if (GxNodeTree* tree = Tree()) {
        tree->idMap.Compact();
        tree->ReleaseWalkStorage();
    }
}

void ResetGameMemoryFigures()
{
    for (uint64_t& bytes : lastMade)
        bytes = 0;
}

void ReportMemoryLimitRefusal(const char* what)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "No new %s: the game's actors and scripts hold its memory limit (pelMaxGameMem=%lu)", what,
                  static_cast<unsigned long>(pelMaxGameMem ? *pelMaxGameMem : 0));
    ActorScripts().ScriptMessage(text);
}

void Actor::AllocateVariableBlocks()
{
    int32_t size = VariableBlockSize();
    vars = static_cast<ActorVars*>(script_space_alloc(static_cast<size_t>(size)));
    previousVars = static_cast<ActorVars*>(script_space_alloc(static_cast<size_t>(size)));
    if (!vars || !previousVars) {
        // Scripts reach actors only through the script region; a game whose
        // actors do not fit there cannot run.
        confined_remove_own_temps();
        ShowMessageBox("Not Enough Memory to execute the game", "Error", kMessageBoxStop);
        std::_Exit(5);
    }
    CountVariableBlocks();
}

void Actor::CountVariableBlocks()
{
    uint64_t bytes = script_space_block_size(vars) + script_space_block_size(previousVars);
    GameHeapCount(int64_t(bytes) - int64_t(variableBytes));
    variableBytes = bytes;
}

void Actor::CopyToPrevious()
{
    ActorVars* c = vars;
    ActorVars* p = previousVars;
    p->x = c->x;
    p->y = c->y;
    p->xscreen = c->xscreen;
    p->yscreen = c->yscreen;
    p->animpos = c->animpos;
    p->xvelocity = c->xvelocity;
    p->yvelocity = c->yvelocity;
    p->directional_velocity = c->directional_velocity;
    p->angle = c->angle;
    p->r = c->r;
    p->g = c->g;
    p->b = c->b;
    p->transp = c->transp;
    p->textNumber = c->textNumber;
    std::memcpy(p->text, c->text, sizeof p->text);
}

void Actor::RewriteCloneName()
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s.%ld", name.GetChars(), static_cast<long>(cloneIndex));
    cloneName = EngineString(buffer);
    if (vars) {
        vars->cloneindex = cloneIndex;
        // A long name with a long index is cut to the field.
        CopyToField(vars->clonename, CLONE_NAME, buffer);
    }
}

// --- Construction --------------------------------------------------------------

Actor::Actor(const EngineString& actorName, Actor* parentActor, uint32_t actorType, int32_t width, int32_t height,
             ActionSet* set, uint8_t forceNextIndex, int32_t index)
    : name(actorName)
{
    self = this;
    generation = ++generationCounter;
    parent = parentActor ? parentActor : (TheEngine ? TheEngine->rootActor : nullptr);
    type = actorType;
    flags = 0;

    AllocateVariableBlocks();
    vars->x = vars->y = 2147483647.0;
    vars->r = vars->g = vars->b = 255.0;
    vars->animindex = -1;
    vars->angle = -1.12345;
    vars->textNumber = 1e-10;
    CopyToField(vars->name, ACTOR_NAME, name.GetChars());

    GxVault* vault = ActorVault();
    switch (type) {
    case kActorCanvas:
        CreateCanvasNode(this, width, height);
        break;
    case kActorFullScreen:
    case kActorView:
    case kActorRegionWire:
    case kActorRegionFilled: {
        rectNode = new RectNode(this);
        AttachImageNode(rectNode);
        if (type == kActorView) {
            flags |= kActorViewFlag;
            if (TheEngine)
                TheEngine->viewActor = this;
            SetViewSize(TheEngine ? TheEngine->screenWidth : 0, TheEngine ? TheEngine->screenHeight : 0, 1);
            rectNode->hitTestable = 1;
            rectNode->filled = 0;
            rectNode->SetZDepth(60000);
        } else if (type != kActorFullScreen) {
            rectNode->MoveAndResize(0, 0, 200, 200);
            rectNode->SetZDepth(60000);
            SetTransparency(0);
            rectNode->hitTestable = 1;
            rectNode->boxCollision = 1;
            rectNode->borderTolerance = 3;
            rectNode->minimumWidth = 15;
            rectNode->minimumHeight = 15;
            boxWidth = rectNode->width;
            boxHeight = rectNode->height;
            rectNode->filled = type == kActorRegionFilled ? 1 : 0;
            cursor.image = EngineString("vinkcursorMao.bmp");
            cursor.framesAcross = 1;
            cursor.framesDown = 1;
            cursor.hotX = 7;
            cursor.hotY = 0;
            CentreOnScreen();
        }
        break;
    }
    default: {
        GxResource* found = vault ? vault->GetResource(kGxTagSprite, name) : nullptr;
        spriteResource = found ? found->ToSpriteResource() : nullptr;
        if (!spriteResource) {
            spriteResource = new GxSpriteResource(name);
            if (vault)
                vault->AddResource(spriteResource);
        }
        spriteResource->refCount++;
        break;
    }
    }

    framesLeft = -1;
    if (!HasFlag(kActorViewFlag))
        flags |= kActorCollisionEnabled;
    flags |= kActorForward | kActorCreateAtStartup;
    xPathDirection = yPathDirection = FORWARD;
    cursor.framesAcross = 0;
    followMouseAxis = NONE_AXIS;
    eventMask = 0xFFFFFFFFu;
    if (HasFlag(kActorViewFlag) && GameRunning())
        EnableEvents(EVENTMOUSEBUTTONDOWN | EVENTMOUSEBUTTONUP | 4 | EVENTMOUSEENTER | EVENTMOUSELEAVE, false);

    if (index == -1) {
        if (forceNextIndex || (!GameRunning() && ActorLoadingDepth <= 0)) {
            int32_t* counter = CloneCounters.Find(name);
            if (counter) {
                // Indexes from a game file or a peer may stand anywhere: the
                // next one never goes below 0 nor past the top, where the
                // newest clones share the last index rather than wrap.
                index = *counter < 0 ? 0 : *counter == INT32_MAX ? INT32_MAX : *counter + 1;
                *counter = index;
            } else {
                index = 0;
                CloneCounters.Add(name, 0);
            }
        } else {
            index = 0;
        }
    } else {
        RaiseCloneCounter(name, index);
    }
    cloneIndex = index;
    RewriteCloneName();

    if (TheEngine)
        TheEngine->RegisterActor(this);
    if (GameRunning())
        UpdateScriptVars(-1);
    CopyToPrevious();

    animations = AnimationLists.FindOrAdd(name);
    if (animations)
        animations->userCount++;
    actionSet = set;
    if (actionSet)
        ActionSets().Retain(actionSet);

    flags |= kActorDestroyEventAllowed;
    if (!RegionLoading)
        flags |= kActorCreatePending;
}

void Actor::PostInit()
{
    if (type == kActorSprite) {
        AddAnimation(EngineString("icon"), EngineString("vinkiconActor.gif"), 1, 1, -1, -1, 0);
        AddAnimation(EngineString("text"), EngineString("vinkiconText.bmp"), 1, 1, -1, -1, 0);
    }
    if (!HasFlag(kActorViewFlag)) {
        originX = originY = 0;
        vars->pathxpos = vars->pathypos = 0;
        SetPos(0, 0, 0);
    }
    flags |= kActorPostInitialised;
    ActorScripts().DeclareActorVariable(this);
}

// --- Destruction ---------------------------------------------------------------

// The nodes still under the actor's go with it: the tree owns them, and
// whoever made one (another actor, a text, a tile matrix) finds its handle
// empty.
void Actor::ReleaseImageNodes()
{
    GxImage* node = ImageNode();
    if (node && Tree() && GameRunning()) {
        // Children of other alive actors survive their parent: found in one
        // pass over the children, then moved.
        std::vector<ActorRef> children;
        for (GxNode* n = node->FirstChild(); n; n = n->NextSibling()) {
            Actor* other = static_cast<Actor*>(n->owner);
            if (other && other != this && !n->partOfOwner && other->IsValid() && other->IsAlive() &&
                other->ImageNode() == n)
                children.emplace_back(other);
        }
        for (const ActorRef& ref : children)
            if (Actor* child = ref.Get())
                child->DetachToAxis();
    }
    switch (type) {
    case kActorCanvas:
        ReleaseCanvasNode(this);
        break;
    case kActorSprite:
        if (spriteResource) {
            GxVault* vault = ActorVault();
            if (spriteResource->refCount > 0)
                spriteResource->refCount--;
            // Without a vault the actor made the resource, and its last user
            // frees it.
            if (spriteResource->refCount == 0 && vault && vault->HasResource(spriteResource))
                vault->FreeResource(spriteResource);
            else if (spriteResource->refCount == 0 && !vault)
                delete spriteResource;
            spriteResource = nullptr;
        }
        spriteNode.Delete();
        break;
    default:
        rectNode.Delete();
        break;
    }
}

Actor::~Actor()
{
    GameEngine* engine = TheEngine;
    if (actionSet && GameRunning() && HasFlag(kActorDestroyEventAllowed) && engine && !engine->clearingInProgress) {
        uint32_t serial = TakeEventSerial();
        InputEvent = 0;
        if (eventMask & EVENTDESTROYACTOR)
            ActionSets().OnDestroy(actionSet, this, serial);
    }
    if (engine)
        engine->UnregisterActor(this);
    self = nullptr;
    engine_free(pen);
    pen = nullptr;
    if (moverPath && engine) {
        if (xPath == moverPath)
            xPath = nullptr;
        if (yPath == moverPath)
            yPath = nullptr;
        engine->Services().DeletePath(moverPath);
    }
    moverPath = nullptr;
    if (HasFlag(kActorInPeerList))
        ActorNetwork().ForgetActor(this);
    if (IsAlive()) {
        ActorScripts().PointAtEmptyRecord(name);
        if (engine)
            engine->QueuePendingActorOp(this, kOpLeaveCollisionSet, kOpLeaveCollisionSet);
    }
    // Its place among the activated actors of its name becomes a hole at
    // once (nothing moves under a pass over them); the queued operation
    // tidies the list.
    if (activatedSlot >= 0)
        ActivatedActors.Punch(name, this);
    if (HasFlag(kActorActivated) && engine)
        engine->QueuePendingActorOp(this, kOpLeaveActivatedMap, kOpLeaveActivatedMap);
    if ((IsAlive() || HasFlag(kActorPostInitialised)) && !GameRunning()) {
        ActorList* others = ActorsByName.Find(name);
        if (!others || others->count == 0)
            ActorScripts().RemoveActorSymbol(name);
    }

    if (text) {
        texts.Remove(text);
        ActorScene().DeleteText(text);
        text = nullptr;
    }
    for (auto* n = texts.head; n; n = n->next)
        ActorScene().DeleteText(n->value);
    texts.Clear();
    if (tileMatrix) {
        ActorScene().DeleteTileMatrix(tileMatrix);
        tileMatrix = nullptr;
    }
    RemoveAllTimers();
    if (actionSet) {
        ActionSets().Release(actionSet);
        actionSet = nullptr;
    }
    // Regions forget the actor too, so that none keeps a stale member.
    for (auto& node : regions)
        ActorScene().RemoveRegionMember(node.key, this);
    regions.Clear();

    if (animations) {
        if (--animations->userCount <= 0) {
            animations->userCount = 0;
            animations->DeleteEntries();
        }
        animations = nullptr;
    }

    ReleaseImageNodes();

    // A clear of the whole registry counts the clone indices that remain at
    // its end.
    if (int32_t* counter = engine && engine->registryTeardown ? nullptr : CloneCounters.Find(name)) {
        int32_t highest = 0;
        if (engine && engine->HighestCloneIndex(name, GameRunning(), highest))
            *counter = highest;
        else
            CloneCounters.Remove(name);
    }
    if (engine && engine->viewActor == this)
        engine->viewActor = nullptr;
    if (engine && engine->rootActor == this)
        engine->rootActor = nullptr;
    if (ResizeTarget == this)
        ResizeTarget = nullptr;
    GameHeapCount(-int64_t(variableBytes));
    variableBytes = 0;
    script_space_free(vars);
    script_space_free(previousVars);
    vars = previousVars = nullptr;
}

void Actor::Destroy(Actor* actor)
{
    if (!actor)
        return;
    if (actor->destroyAsOwnClass)
        actor->destroyAsOwnClass(actor);
    else
        delete actor;
}

// --- Image queries ---------------------------------------------------------------

GxImage* Actor::ImageNode() const
{
    if (spriteNode)
        return spriteNode;
    if (GxImage* canvas = CanvasImage(this))
        return canvas;
    return rectNode;
}

GxImage* Actor::GetImage() const
{
    GxImage* node = ImageNode();
    return node ? node : &GxEmptyImage::Instance();
}

GxRect Actor::Bounds() const
{
    GxImage* node = ImageNode();
    if (!node)
        return GxRect{0, 0, 0, 0};
    return text || tileMatrix ? GxNodeTree::ExactSubtreeBounds(node) : node->ownBounds;
}

Actor* Actor::GetCreator()
{
    if (creatorName.IsEmpty() || !TheEngine)
        return nullptr;
    // The creator is alive or nothing: the lookup of alive actors comes first.
    Actor* creator = AsActor(TheEngine->FindActor(creatorName, true, false, false));
    if (creator && creator->IsValid() && creator->IsAlive())
        return creator;
    creatorName.Clear();
    return nullptr;
}
