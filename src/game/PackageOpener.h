// The package opener's routines beside GameEngine::OpenGame.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <string>

#include "foundation/EngineString.h"

class GameEngine;

// How far before the end of the file the trailer's magic may stand.
inline constexpr int kTrailerSearchSpan = 65535;

// d, the distance of the "PELX" magic from the end of the stream (4 to
// 65535, the smallest that matches), or -1 when there is none.
int64_t FindPackageTrailer(SDL_RWops* stream);

// GameEngine::OpenGame tries its candidates (name in the game folder with
// .dat, .exe, .pelx, .plx, none and its own extension, then the remembered
// package) as files the game names: each opens beneath the game folder and
// confined to it, since the name comes from the game (a load-game event).
// The game the player starts with is the user's own: OpenStartGame opens
// the same candidates as named. Both return what OpenGame returns; 1 with
// the engine's from-package flag clear means no candidate opened.
int OpenStartGame(GameEngine& engine, const EngineString& name);

// What the player says of a game that opened without a word of its own
// (a file without a package's trailer, which the opener leaves silent; a
// package cut short has lost its trailer too): name as the user or the game
// gave it.
std::string NotAGamePackage(const char* name);

// Opens the package at path (separators normalised) for reading.
SDL_RWops* OpenGameFile(const EngineString& path);

// The path of the first package that loaded in this process; the last
// candidate of every later open.
EngineString& RememberedPackagePath();

// Makes the vault's "pel Game Icon" bitmap the window icon, when it has one.
void SetGameIcon(GameEngine& engine);
