// The launcher and the player it becomes: the names they share. The program
// the user starts is the launcher; it becomes the player program beside it
// by exec and tells it its own path through the environment.
#pragma once

// The player program, in the launcher's folder.
inline constexpr const char* kPlayerProgramName = "pelmora-player";
// The launcher's own path, for the player: the game of the player's own
// name, or appended to the player's file, belongs to the file the user
// started.
inline constexpr const char* kLauncherPathVariable = "PELMORA_LAUNCHER";
// The launcher's exit code when the player program cannot be started.
inline constexpr int kExitNoPlayer = 127;
