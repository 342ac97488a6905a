// The game API of scripts: the host functions through which a game script
// acts on the game (actors, animations, paths, timers, sound and music,
// events, input, the pause, the game itself). Most are thin fronts of the
// action functions, so a script call and the equivalent action behave the
// same. Every one except SuspendGame, PauseGameOn and PauseGameOff does
// nothing while the game is stopped and gives its zero result (NULL for
// pointers, -1 for getAnimIndex).
//
// Texts the built-ins hand back (GetKeyState, getKeyText, getAnimName, the
// getAllActorsInCollision array) live in blocks of the script region that
// belong to the player: a later call overwrites them and a script's free()
// refuses them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

union ScriptValue;

// The 45 built-ins with their prototypes, in registration order.
void RegisterGameApi();
// getAllActorsInCollision, getclone, getactor and CreateActor: declared
// again after every declaration of the `Actor` type.
void RegisterActorPointerApi();

// The names of the built-ins in registration order (tests).
std::vector<std::string> GameApiNames();

// Where openUrl sends a url: the program started with the argument vector
// {program, url}; the default is LaunchBrowser (PlayerMain.h), one opener at
// a time. Tests install a recorder. Returns 1 when launched, 0 when the
// launch failed, kBrowserBusy when the url was dropped because an opener
// still runs (openUrl then says so on standard error, at most once a
// second).
using UrlLauncher = int (*)(const std::string& url);
void SetUrlLauncher(UrlLauncher launcher);
// The url openUrl would open for a script's text; empty when refused (only
// http and https are opened; a text without a scheme gets "http://").
std::string BrowserUrl(const std::string& url);
// A game path that LoadGame accepts: relative, without "..", '\' read as '/'.
// LoadGame of a name that leads out of the game folder so says on standard
// error, returns 0 and leaves the running game as it is.
bool AcceptedGamePath(const std::string& path, std::string& normalised);
