// GameServices: what the game-file readers and the clear need of the actor,
// action and script subsystems, behind one interface. Each operation has a
// stand-in here: records whose layout is short and fixed (user actor
// variables, regions, global code) are read and dropped so that the reader
// can go past them; game variables get storage of their own; records that
// only the subsystems can read (paths, scripts, action sets and actors of
// the old format) are refused with a message. The subsystems override the
// operations they own; tests override them to watch the reader.
//
// Every reader is handed a ByteReader over the game stream standing at its
// record, bounded by the stream's end; it reads its record and leaves the
// reader behind it, or returns false (a failed reader also counts as false).
#pragma once
#include <cstdint>

#include "foundation/EngineString.h"

class ByteReader;
class GameEngine;
class GxNode;
class Path;
class Script;

class GameServices {
public:
    virtual ~GameServices() = default;

    // The user actor variables section (version 12 and later).
    virtual bool LoadActorVariables(ByteReader& in);
    // Deletes every activation region.
    virtual void DestroyAllRegions() {}
    // One region record, into a new region.
    virtual bool LoadRegion(ByteReader& in);
    // The global code section.
    virtual bool LoadGlobalCode(ByteReader& in, uint32_t version);
    // Removes every global code unit from the interpreter.
    virtual void RemoveAllGlobalCode() {}

    // Declares an actor name (a C identifier) as a script variable of type
    // Actor at the zero actor record, unless it is a global symbol already.
    virtual void DeclareActorName(const EngineString&) {}
    // Removes a declared global symbol of that name from the interpreter.
    virtual void RemoveScriptSymbol(const EngineString&) {}
    // Declares the script Actor type again without user variables.
    virtual void RedeclareActorStruct() {}
    // Declares a game variable (name a C identifier) and files it in the
    // engine's game variables; 0 when refused.
    virtual int DeclareGlobalVar(GameEngine& engine, const EngineString& name, uint8_t type, uint32_t count,
                                 const EngineString& group);

    // One path record (its name included) into a new path; null on failure.
    virtual Path* LoadPath(ByteReader& in, EngineString& name);
    virtual void DeletePath(Path*) {}
    // One script record of the old format; null on failure.
    virtual Script* LoadScript(ByteReader& in, uint32_t version, EngineString& name);
    virtual void DeleteScript(Script*) {}
    virtual void CompileScript(Script*) {}
    // The action-set section of the old format.
    virtual bool LoadAllActionSets(ByteReader& in);
    // One actor record of the old format.
    virtual bool LoadActor(ByteReader& in, uint32_t version);

    // Destroys every actor of the game (the clearing-in-progress byte is set);
    // false when `stopped` (asked between actors) cut that short, which
    // leaves the other actors and what they use as they were.
    virtual bool DestroyAllActors(StopProbe /*stopped*/ = nullptr) { return true; }
    // Creates the default view actor of the empty game.
    virtual void CreateDefaultView() {}
    // Finds (loading on demand) the actor of that name; false when none.
    virtual bool FindActor(const EngineString&) { return false; }
    // Empties the global list of string pairs and the per-name counters.
    virtual void ClearNameLists() {}
    // Applies the background colour and the screen size to the sprite engine
    // and the view.
    virtual void ApplyDisplayProperties(GameEngine&) {}
    // Starts the loaded game (running and view flags both 1); 0 on failure.
    virtual int StartGame(GameEngine& engine);
    // Edit mode: may move a dragged actor's node in line with its
    // neighbours; true when it moved it.
    virtual bool SnapToNeighbours(GxNode*) { return false; }
    // The device's platform kind (0 unknown; 2 and 4 are Smartphones).
    virtual int PlatformType() { return 0; }

    // --- Scripts ------------------------------------------------------------------
    // Empties the compile-message text.
    virtual void ClearCompileMessages() {}
    // Clears the interpreter's run-state word.
    virtual void ResetScriptRunState() {}
    // Drops what the game's texts defined or removed of the script macros.
    virtual void DropGameMacros() {}
    // Returns what the game's scripts still hold once its scripts and
    // global code are gone: their heap blocks, their open files, the
    // literals their texts kept.
    virtual void ReleaseScriptHoldings() {}
};

// True for an identifier of the scripts: a letter, '_' or '$', then those
// and digits, narrow characters only. Names from a game file must pass
// before they are spliced into script text.
bool IsCIdentifier(const EngineString& name);
