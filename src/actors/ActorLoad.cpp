// Actor records of the game file: reading one record and building its actor
// (LoadActor, Actor::Load), and loading a record on demand through the actor
// index (LoadActorByName). Every field is gated by the file's version; a
// record that ends early fails the load of that actor, which is destroyed
// again, and leaves SDL's error text set.
#include <SDL/SDL.h>

#include "actors/Actor.h"
#include "actors/ActorCanvas.h"
#include "actors/ActorRuntime.h"
#include "actors/AnimationList.h"
#include "actors/RectNode.h"
#include "actors/Sequence.h"
#include "foundation/ByteStream.h"
#include "foundation/DynArray.h"
#include "foundation/SpriteActionMap.h"
#include "game/GameEngine.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteAction.h"

namespace {

// Parents are loaded on demand while their child's record is read; a parent
// chain deeper than this is cut (the actor hangs under the root instead).
constexpr int32_t kMaxParentNesting = 64;

// The names whose records are being read, outermost first: a parent name
// among them is a cycle and means the root.
DynArray<EngineString>& LoadingNames()
{
    // The list is reached through a pointer and never deleted, so no destructor runs on it at exit
    // and it stays usable in static teardown.
    static DynArray<EngineString>* names = new DynArray<EngineString>;
    return *names;
}

bool IsLoading(const EngineString& name)
{
    for (const EngineString& n : LoadingNames())
        if (n.Equals(name))
            return true;
    return false;
}

bool GameRunning()
{
    return TheEngine && TheEngine->running;
}

bool FallbackSwitch()
{
    return TheEngine && TheEngine->keepSettings;
}

// The false it returns lets it close a condition: in `SizeAllowed(...) || Damaged(in)` a refused
// size both marks the reader as failed and makes the whole test false.
bool Damaged(ByteReader& in)
{
    in.Fail();
    return false;
}

// The canvas and region sizes a record may ask for.
bool SizeAllowed(int32_t w, int32_t h)
{
    // Zero sizes pass. The area limit is 16,777,216 pixels: 4096 x 4096 just fits, while 32767 x
    // 513 is refused though each side is within range.
    return w >= 0 && h >= 0 && w <= 32767 && h <= 32767 && int64_t(w) * h <= (int64_t(16) << 20);
}

} // namespace

// Fields are applied to the actor as they are read, in file order, and the first failed read
// returns false. The actor is then only partly filled, and LoadActor recycles it.
bool Actor::Load(ByteReader& in, uint32_t version)
{
    uint16_t n = 0;
    if (!in.ReadU16(n))
        return false;
    // The initial animation's name belongs to this block too: with a count of 0 the record goes
    // straight on to the path directions.
    if (n > 0) {
        for (uint16_t i = 0; i < n; i++) {
            uint8_t kind = 0;
            // Before version 3 there is no kind byte, so kind stays 0 and every entry is read as a
            // sprite action.
            if (version >= 3 && !in.ReadU8(kind))
                return false;
            if (kind != 0) {
                // The entry ends up either in the shared list or deleted here; a failed read or an
                // actor without a list also deletes it.
                auto* entry = new Sequence(1);
                if (!entry->Load(in, version)) {
                    delete entry;
                    return false;
                }
                // Every actor of a name shares the list: a record of a name
                // already listed adds nothing.
                if (animations && !animations->Find(entry->entryName))
                    animations->Append(entry);
                else
                    delete entry;
                continue;
            }
            GxSpriteAction record(EngineString(), EngineString(" "), 0, 0, 0, 0, 0);
            // From version 39 on the record holds only a key into GameAnimations; older files
            // carry the whole animation in place.
            if (version >= 39) {
                EngineString key;
                if (!key.Read(in, false))
                    return false;
                GxSpriteAction* found = GameAnimations.Find(key);
                // An unknown key drops this one animation, not the actor. Its bytes are already
                // consumed, so the next entry is read from the right place.
                if (!found)
                    continue;
                // Filled into the local record, so the name set below does not alter the entry in
                // GameAnimations.
                GxSpriteAction::AssignGameRecord(record, *found);
                if (record.name.IsEmpty())
                    record.name = key;
            } else {
                if (!record.ReadGameRecord(in, version))
                    return false;
                if (version >= 3 && record.frameRate == 0 && TheEngine)
                    record.frameRate = static_cast<int16_t>(TheEngine->fps);
            }
            // Tested only after the entry has been read in full: other actor types must still step
            // over its bytes.
            if (type != kActorSprite)
                continue;
            int added = AddAnimation(record.name, record.sourceName, record.layout1, record.layout2,
                                     record.layout3, record.layout4, record.frameRate);
            if (!added && FallbackSwitch()) {
                SDL_ClearError();
                AddAnimation(record.name, record.sourceName, record.layout1, record.layout2, record.layout3,
                             record.layout4, record.frameRate);
            }
            // An animation that could not be added does not fail the load; with the switch on, its
            // error text is not left behind either.
            if (FallbackSwitch())
                SDL_ClearError();
        }
        EngineString initial;
        if (!initial.Read(in, false))
            return false;
        if (!initial.IsEmpty())
            SetAnimation(initial, 1);
    }

    uint8_t reserved = 0, forward = 0, startup = 0, network = 0, controlled = 0;
    // The || chain reads strictly left to right, so its order is the file's order. Reserved bytes
    // are read only to step over them.
    if (!in.ReadU8(xPathDirection) || !in.ReadU8(yPathDirection) || !in.ReadI32(originX) || !in.ReadI32(originY) ||
        !in.ReadU8(reserved) || !in.ReadU8(forward) || !in.ReadU8(startup))
        return false;
    if (version >= 50 && !in.ReadU8(network))
        return false;
    if (version >= 54 && !in.ReadU8(controlled))
        return false;
    auto setFlag = [this](uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); };
    setFlag(kActorForward, forward != 0);
    setFlag(kActorCreateAtStartup, startup != 0);
    // In older files the bit keeps the value the actor was constructed with instead of being
    // cleared.
    if (version >= 50)
        setFlag(kActorNetwork, network != 0);
    if (version >= 54)
        setFlag(kActorNetworkControlled, controlled != 0);

    if (!cursor.image.Read(in, false) || !in.ReadU16(cursor.framesAcross) || !in.ReadU16(cursor.framesDown) ||
        !in.ReadU16(cursor.hotX) || !in.ReadU16(cursor.hotY) || !in.ReadU8(cursor.animated) || !in.ReadU8(reserved))
        return false;

    EngineString xName, yName;
    if (!xName.Read(in, false) || !yName.Read(in, false))
        return false;
    if (!xName.IsEmpty() && TheEngine)
        xPath = TheEngine->FindPath(xName);
    if (!yName.IsEmpty() && TheEngine)
        yPath = TheEngine->FindPath(yName);

    uint8_t hasText = 0;
    if (!in.ReadU8(hasText))
        return false;
    if (hasText) {
        ActorTextSpec spec;
        if (!spec.text.Read(in, false) || !spec.font.Read(in, false) || !in.ReadU16(spec.firstChar) ||
            !in.ReadU16(spec.charCount))
            return false;
        if (version >= 31) {
            if (!in.ReadU8(spec.editable))
                return false;
            // The three style bytes and the three colours are in the file only for editable text;
            // reading them for other text would shift every later field.
            if (spec.editable) {
                uint32_t colours[3];
                if (!in.ReadU8(spec.bevel) || !in.ReadU8(spec.plate) || !in.ReadU8(spec.focus) ||
                    !in.ReadU32(colours[0]) || !in.ReadU32(colours[1]) || !in.ReadU32(colours[2]))
                    return false;
                spec.bevelColour = static_cast<int32_t>(colours[0]);
                spec.cursorColour = static_cast<int32_t>(colours[1]);
                spec.plateColour = static_cast<int32_t>(colours[2]);
            }
        }
        ActorText* made = AddText(spec);
        // The second try keeps the record's text and edit settings but changes the character range
        // along with the font, since the stored range describes the font that failed.
        if (!made && FallbackSwitch()) {
            SDL_ClearError();
            ActorTextSpec fallback = spec;
            fallback.font = EngineString("vinkfont.bmp");
            fallback.firstChar = 32;
            fallback.charCount = 94;
            made = AddText(fallback);
        }
        numberWidth = spec.text.Length();
        SetTextObject(made);
    }

    int32_t depth = 0;
    uint8_t opacity = 0;
    if (!in.ReadI32(depth) || !in.ReadU8(opacity))
        return false;
    // Gives such actors depths of their own: with ActorDepthBase at 3 this one gets 5003 and the
    // base moves on to 4.
    if (version < 9 && depth == 5000)
        depth = 5000 + ActorDepthBase++;
    storedDepth = depth;
    SetZDepth(depth);
    // Turns opacity into transparency between 0 and 1: 255 gives 0, 0 gives 1, and 127 gives
    // 128/255, about 0.5.
    double t = (255 - opacity) * 0.00392156862745098;
    SetTransparency(t);
    storedTransparency = t;
    if (version >= 43) {
        uint32_t colour = 0;
        if (!in.ReadU32(colour))
            return false;
        // Red is in bits 16 to 23, green in 8 to 15, blue in the lowest: 0x00FF8000 gives 255,
        // 128, 0. The top byte is not passed on but stays in storedColour.
        SetColor((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
        storedColour = colour;
    } else {
        storedColour = 0xFFFFFFFFu;
    }

    uint8_t hasTiles = 0;
    if (!in.ReadU8(hasTiles))
        return false;
    if (hasTiles) {
        TileMatrix* matrix = nullptr;
        // The matrix is attached to the actor only once it has been read whole.
        if (!ActorScene().LoadTileMatrix(this, in, version, matrix))
            return false;
        tileMatrix = matrix;
    }
    if (version >= 6) {
        uint8_t tileMode = 0;
        if (!in.ReadU8(tileMode))
            return false;
        // The byte is read whether or not there is a sprite node; 0 leaves the node's mode as it
        // is.
        if (tileMode && spriteNode) {
            spriteNode->tilingMode = tileMode;
            spriteNode->MarkDirty();
        }
    }
    if (version >= 7) {
        int32_t index = 0;
        if (!in.ReadI32(index))
            return false;
        if (version <= 8 && TheEngine) {
            // Old files may repeat an index that a loaded actor of the name holds.
            for (;;) {
                Actor* other = TheEngine->FindActorByCloneIndex(name, index);
                if (!other || other == this)
                    break;
                int32_t* counter = CloneCounters.FindOrAdd(name);
                if (!counter || *counter == INT32_MAX)
                    break;
                // The counter itself moves on, so a number tried here is not handed out again:
                // with index 2 taken and the counter at 5, 6 is tried next. The loop ends at a
                // free index, at this actor's own, or when the counter cannot grow.
                index = ++*counter;
            }
        }
        // Registered again under the clone name the record gives.
        ChangeCloneIndex(index);
        // Skipped for an actor without the startup flag that is loaded while the game runs. The
        // flag must already be the record's own, so this has to follow the setFlag calls above.
        if (!GameRunning() || HasFlag(kActorCreateAtStartup))
            RaiseCloneCounter(name, cloneIndex);
        if (version >= 10 && !in.ReadI32(expectedSenders))
            return false;
        if (version >= 23) {
            uint8_t mouse = 0;
            if (!in.ReadU8(mouse))
                return false;
            setFlag(kActorMouseFlag, mouse != 0);
        }
        CopyToPrevious();
    }
    // The closing byte carries no value, but a record that lacks it counts as cut short.
    return in.ReadU8(reserved);
}

Actor* LoadActor(ByteReader& in, uint32_t version)
{
    // Asked before anything is read, so a refusal leaves the reader where it was.
    if (!AdmitNewActor(LastMade(MadeKind::LoadedActor)))
        return nullptr;
    MakingMeter meter;
    EngineString name, parentName;
    if (!name.Read(in, false) || !parentName.Read(in, false)) {
        SDL_SetError("The game file is damaged: an actor record ends early");
        return nullptr;
    }
    if (ActorLoadingDepth < 0)
        ActorLoadingDepth = 0;
    if (version >= 7)
        ActorLoadingDepth++;
    DynArray<EngineString>& loading = LoadingNames();
    // From here on nothing may return early: failures travel in ok to the end, where the name is
    // taken off and the depth lowered again. The name goes in before the parent is looked up, so
    // an actor naming itself as parent is caught; with A under B under A, reading B finds A here
    // and gives B no parent.
    loading.PushBack(name);

    Actor* actor = nullptr;
    bool ok = true;
    uint16_t storedType = 0;
    int32_t width = 0, height = 0;
    if (version >= 14) {
        ok = in.ReadU16(storedType);
        // Only these types store a size; the others, and all files before version 14, keep 0 x 0.
        if (ok && (storedType == 1 || storedType == 4 || storedType == 5))
            ok = in.ReadI32(width) && in.ReadI32(height) && (SizeAllowed(width, height) || Damaged(in));
    }
    // The name overrides the stored type, but only after the type and any size have been read, so
    // the following fields stay aligned.
    uint32_t type = name.EqualsChars("view") ? uint32_t(kActorView) : uint32_t(storedType);
    if (ok && type > kActorRegionFilled)
        ok = Damaged(in);
    if (ok) {
        Actor* parent = nullptr;
        // The count includes this actor: with 64 names listed a parent is still looked up, with 65
        // it is not. The lookup may load the parent, which re-enters LoadActor halfway through
        // this record.
        if (!parentName.EqualsChars("Axis") && !IsLoading(parentName) && loading.count <= kMaxParentNesting &&
            TheEngine)
            parent = AsActor(TheEngine->FindActor(parentName, false, false, true));
        actor = new Actor(name, parent, type, width, height, nullptr, 0, -1);
        actor->PostInit();
        // The pixels stand before the fields that Actor::Load reads, so the two calls cannot
        // change places.
        if (type == kActorCanvas && version >= 22)
            ok = ReadCanvasPixels(actor, in);
        ok = ok && actor->Load(in, version);
    }
    if (ok) {
        // Needs the origin and the startup flag that Load has just read.
        actor->SetPos(actor->originX, actor->originY, 0);
        if (!actor->HasFlag(kActorCreateAtStartup))
            actor->DetachToAxis();
        {
            // Loading the set may compile its scripts, and the game's global
            // code with them: the scripts' own, not the actor's.
            MakingMeter aside;
            actor->actionSet = ActionSets().SetOfName(actor->name);
        }
        if (actor->actionSet) {
            ActionSets().Retain(actor->actionSet);
            if (version < 4)
                ActionSets().RemapMissingAnimations(actor->actionSet, actor);
        }
        // The size comes from the record's head, the position from Load. The dirty rectangle is
        // added after the resize so that it covers the final bounds.
        if ((type == kActorRegionWire || type == kActorRegionFilled) && actor->rectNode) {
            actor->rectNode->MoveAndResize(actor->originX, actor->originY, width, height);
            AddDirtyRect(actor->rectNode->ownBounds);
        }
    }
    // Nested parent loads have removed their own names by now, so the last one is this actor's. It
    // must go on failure too, or later children would treat this actor as still being read and
    // lose it as parent.
    loading.SetCount(loading.count - 1);
    if (version >= 7)
        ActorLoadingDepth--;
    if (!ok) {
        // There is no actor yet when the type or size was refused. Recycling comes before the
        // error is set, so the message below is the one left standing.
        if (actor)
            GameEngine::RecycleActor(actor);
        SDL_SetError("The game file is damaged: the actor record of \"%s\" ends early or holds wrong values",
                     name.GetChars());
        return nullptr;
    }
    NoteMade(MadeKind::LoadedActor, meter.Taken());
    return actor;
}

Actor* LoadActorByName(const EngineString& name, bool force)
{
    GameEngine* engine = TheEngine;
    if (!engine || !engine->gameStream)
        return nullptr;
    ActorIndexEntry* entry = engine->actorIndex.Find(name);
    // force overrides only the destroyed mark; an entry with offset 0 is refused either way.
    if (!entry || (entry->destroyed && !force) || entry->offset == 0)
        return nullptr;
    SDL_RWops* stream = engine->gameStream;
    int here = SDL_RWtell(stream);
    // SDL_RWseek takes an int here, so a larger offset is refused rather than cut by the cast.
    if (here < 0 || entry->offset > INT32_MAX || SDL_RWseek(stream, static_cast<int>(entry->offset), RW_SEEK_SET) < 0)
        return nullptr;
    ByteReader in(stream);
    Actor* actor = LoadActor(in, engine->gameVersion);
    // Restored after a failed load as well: when this loads a parent, the child's record is still
    // being read from the same stream and must go on where it stopped.
    SDL_RWseek(stream, here, RW_SEEK_SET);
    if (actor && engine->fromPackage) {
        // For a packaged game, an actor without the startup flag is hidden once loaded; a startup
        // actor is activated, unless the engine is in the middle of creating an actor.
        if (!actor->HasFlag(kActorCreateAtStartup)) {
            if (GxImage* node = actor->ImageNode())
                node->SetVisible(0);
        } else if (!engine->creatingActor) {
            actor->Activate(0);
        }
    }
    return actor;
}
