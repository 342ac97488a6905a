// What the whole-game fixtures (ChainGame, FloodGame, NodeKindsGame,
// TimerFloodGame...) write alike: a version-55 game file in a package, its
// actors indexed under their first clones' names, actions sets whose draw
// event or timer runs a script, script records, and a square sprite that blinks
// between two colours with the animation that shows it. A fixture fills the
// parts in, adds what is its own to `game` and `package`, and takes Bytes().
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/ActionSetWriter.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"

struct GameParts {
    PackageDescription package;
    GameDescription game;
    GameStrings strings{game.version, package.vault.MinorVersion()};

    // The record of `actor` as "NAME.0".
    void AddActor(const ActorRecordDesc& actor);
    void AddActionSet(const ActionSetDesc& set);
    // The action set of that actor: `script` run in its every draw event.
    void AddDrawScriptSet(const std::string& actor, const std::string& script);
    // The action set of that actor: a timer it starts at its creation, which
    // runs `script` every `intervalMs` (AddTimedScript).
    void AddTimedScriptSet(const std::string& actor, const std::string& timer, uint32_t intervalMs,
                           const std::string& script);
    void AddScript(const std::string& name, const std::string& text);
    // The statement of a script run again and again (by a timer or a draw
    // event) whose first run opens the file "kept.txt" in the game folder,
    // writes `text` and a line end to it through the script's `FILE *f`
    // and leaves it open (the handle is dropped: nothing closes it), and
    // does nothing else; every later run runs `body`. The game variable
    // "wrote" marks the first run done. A run that does more may run into
    // the time limit on a loaded machine (making actors, or waiting on the
    // disk as it closes a report), and a run cut short drops the files it
    // wrote.
    std::string KeptFileFirst(const std::string& text, const std::string& body);
    // The vault's sprite `sprite` (of resource id `id`) whose action "blink"
    // shows a side x side square of colour first, then of colour second,
    // held at its centre.
    void AddBlinkingSprite(const std::string& sprite, uint32_t id, int32_t side, uint32_t first, uint32_t second);
    // The game's animation "blink": that action of that sprite.
    void AddBlinkAnimation(const std::string& sprite);

    // The package with the game file.
    std::vector<uint8_t> Bytes();
};

// The script statement that sets the game's memory limit to `bytes`
// (pelMaxGameMem); none for 0.
std::string GameMemLimitStatement(uint32_t bytes);

// An actor that shows the game's animation "blink" from its creation.
ActorRecordDesc BlinkingActorDesc(const std::string& name);
