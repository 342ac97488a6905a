// The player as a program: the start-up hook, the player's main with its
// initialisation and shutdown in a fixed order, the event loop between them,
// the window caption, the one road to a video mode, and the browser launch
// of the openUrl built-in.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

#include "foundation/EngineString.h"

// Exit codes of the process.
enum PlayerExitCode : int {
    kExitNormal = 0,
    kExitLoadFailed = 1,     // the game could not be opened (after its message)
    kExitVideoMode = 3,      // the first video mode was refused
    kExitOutOfMemory = 5,    // a real allocation failure (Allocation.h)
    kExitNetworkVersion = 10,
    kExitSdlVersion = 254,   // the SDL library is older than 1.2
    kExitSdlInit = 255,      // SDL cannot be initialised
};

// The start-up hook: the handlers of SIGINT and SIGTERM, which end the
// player in every state from here on (a stop the launcher held back arrives
// as they are put in place), SDL without its parachute, the exit
// handlers (output clean-up, SDL_Quit, the out-of-memory report, which runs
// first), then the player's main. Ends the process with the main's result.
[[noreturn]] void console_main(int argc, char** argv);

// The whole player: 0 after a normal end, 1 when the game cannot be opened.
// argv[1], when present, is the game's path. After the loop it closes the
// player for the end of the process (ClosePlayerForExit), which its caller
// brings about.
int PlayerMain(int argc, char** argv);
// Initialisation; ends the process itself (codes 3, 254, 255) on failure.
void InitPlayer();
// Opens the game of the command line (after InitPlayer): 0 when the loop may
// run, 1 when the game could not be opened (its message shown, everything
// torn down). A game named on the command line must open: a missing file, a
// folder or an unreadable file ends the player with its reason. With no
// argument the player's own file is the game, and the empty game runs when
// it carries none; a quit (its window closed) ends the empty game.
int OpenPlayerGame(int argc, char** argv);
// One turn of the loop: waits for an event and handles it; false ends the
// loop.
bool PlayerLoopStep();
// The loop's filter of mouse motion: a motion event to the point of the
// previous one that passed is dropped; other events pass.
bool PassesMotionFilter(const SDL_Event& event);
// The whole teardown: the game stopped, the engine and the sprite engine
// deleted with everything they hold, audio and video closed.
void ShutdownPlayer();
// The shutdown that the end of the process follows: everything that outlives
// the process or that the user sees is done (the files the game left open
// put in place, the engine's threads stopped, the peers told, audio and video
// closed), and what the game and the engines hold in memory stays where it
// is, for the process's end to return at once rather than object by object.
void ClosePlayerForExit();
// Ends the process after ClosePlayerForExit or a teardown with the code: the
// output flushed, SDL's end, the process's temporary files removed; no exit
// handler or static destructor runs after it.
[[noreturn]] void EndPlayerProcess(int code);
// The caption and key repeat of an untitled game; then the loop may tick.
void SetWindowCaption();

// Every video mode goes through here: the requested depth is ignored and an
// OpenGL mode is never asked for.
SDL_Surface* OpenVideoMode(int width, int height, int bitsPerPixel, uint32_t flags);

// "Pelmora -" and what start-up appends: the prefix of every caption.
EngineString& TitlePrefix();

// Hands an http or https URL to the desktop's opener (xdg-open), with an
// argument vector and no shell, and returns at once: 1 when the opener
// started, 0 for any other URL or when the opener cannot be started,
// kBrowserBusy while the opener of an earlier launch still runs (the URL is
// dropped). Each opener is reaped as soon as it ends.
inline constexpr int kBrowserBusy = -1;
int LaunchBrowser(const char* url);
// Tests: the program started in place of xdg-open (none restores it).
void SetBrowserLauncher(const char* program);
// Waits until no opener runs.
void WaitForBrowserLaunch();

// The player's own file, absolute: the launcher's when a launcher started
// the player (Launcher.h), else its executable.
EngineString PlayerOwnPath(const char* argv0);
