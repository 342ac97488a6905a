// A game that makes things without end: its spawner runs a timer and, every
// time the timer fires, a script that makes a given number of one kind of
// thing. The script counts the rounds, the things it got and those it saw
// refused in the game variables `rounds`, `made` and `refused`, and writes
// the three numbers to the file "flood.txt" in the game folder after every
// round. A game memory limit other than 0 is set (pelMaxGameMem) before the
// first round.
//
// The kinds (what each round makes):
//   Clones    clones of an animated sprite actor (CreateActor); refused
//             creations give a record whose cloneindex is -1;
//   Actors    clones of a plain actor without animations;
//   Texts     clones of an actor with a text, each given a text of 120
//             lines through its record;
//   Canvases  clones of a 16 x 16 canvas actor;
//   Tiles     clones of an actor with a matrix of 200 tiles;
//   Regions   clones of a filled activation-region actor;
//   Paths     clones that each walk around the actor "rock" (MoveTo), on a
//             route of the path worker;
//   Timers    timers of new names on the spawner itself (CreateTimer);
//   Sounds    sounds of names that no sound of the game has had: the cases
//             of the letters of "soundeffect.wav" (PlaySound), a file the
//             test writes beside the game (FloodSoundFile);
//   SavedVars saveVars over the group "flood" of the file "big.sav", which
//             the test writes beside the game (FloodSavedFile): the save
//             reads the file's records of every group.
// Only the first six see their refusals; the others count what they asked
// for in `made`, and the player says what it refused on standard error.
//
// A finale (finaleAt other than 0) ends the making: rounds make no more
// than brings `made` to finaleAt, and the first round that finds it there
// does the finale instead, sets the game variable `finale` to 1 and then
// writes "1" to the file "finale.txt" in the game folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class FloodKind { Clones, Actors, Texts, Canvases, Tiles, Regions, Paths, Timers, Sounds, SavedVars };

enum class FloodFinale {
    DestroyByName, // DestroyActor of the kind's template name ("bit" for Clones)
    LoadGame,      // LoadGame of nextGame
};

struct FloodGameOptions {
    FloodKind kind = FloodKind::Clones;
    uint32_t perRound = 20000;
    uint32_t intervalMs = 500;
    uint32_t maxGameMem = 0;
    // Clones of "bit" start a timer of their own when they are made (one
    // that fires every 1,000 seconds).
    bool timerPerClone = false;
    // A run of the timer's before the first round (counted by no round)
    // opens the file "kept.txt" in the game folder, writes kKeptFileText
    // and a line end to it and leaves it open; no round touches it.
    bool keptFile = false;
    // Whether the game creates the template "bit" at its start (alive), or
    // keeps only its record (a template that is not alive), as a game keeps
    // the actors it spawns.
    bool bitAtStartup = true;
    uint32_t finaleAt = 0;
    FloodFinale finale = FloodFinale::DestroyByName;
    std::string nextGame; // for FloodFinale::LoadGame
};

inline constexpr const char* kKeptFileText = "kept by the run before the rounds";

std::vector<uint8_t> FloodGameBytes(const FloodGameOptions& options = {});

// A game that makes clones of "bit" past any cap (65,000; 20,000 with the
// sanitizers, whose clear is slower) with a kept file, then does `finale`;
// its LoadGame loads "small.dat", a game that makes nothing.
FloodGameOptions CloneFloodWithFinale(FloodFinale finale);
// Writes the game of `options` as `dir`/`name` and "small.dat" beside it.
bool WriteFloodAndSmallGame(const std::string& dir, const std::string& name, const FloodGameOptions& options);

// The sound the Sounds kind plays, as a packaged game keeps a sound file:
// half a second of a tone, 22,050 frames a second, one channel.
inline constexpr const char* kFloodSoundName = "soundeffect.wav";
std::vector<uint8_t> FloodSoundFile();
// A saved-variable file of `records` records of `recordBytes` bytes each in
// groups other than "flood", which the SavedVars kind saves over.
inline constexpr const char* kFloodSavedName = "big.sav";
std::vector<uint8_t> FloodSavedFile(uint32_t records, uint32_t recordBytes);
