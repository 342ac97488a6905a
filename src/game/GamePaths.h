// Paths of game files on Linux. Games name their files with '\' or '/' as
// the separator; the player turns every name into a '/' path, collapses runs
// of separators, and where the exact name is missing on disk takes a
// case-insensitive match in the same folder. Every file a game names lies
// beneath the game's folder and is opened confined to it; names that a game
// supplies for files of its own (saved variables, script files) are further
// reduced to their file-name part.
#pragma once
#include <string>

#include "foundation/EngineString.h"

struct SDL_RWops;

// Copies src to dst (which holds at least strlen(src) + 1 bytes): '\' becomes
// '/', and a separator right after a written separator is dropped, so runs
// of separators collapse into one '/'.
void NormalizePathSeparators(const char* src, char* dst);
std::string NormalizedPath(const char* path);

// The path of a file that the game names for itself (saved variables, a
// script's fopen): the game folder, '/', and the name's file-name part
// (confined_name_part).
// Empty for a name whose part is empty, "." or "..", so nothing outside the
// game folder can be named.
std::string SaveGroupFileName(const char* name);

// The engine's game folder with separators normalised; "." when it is
// empty.
std::string GameFolderPath();

// A file the game names (a sound, a music, a game to load), for reading:
// the installed package's embedded file of that name, else the file of that
// name beneath the game folder, confined to it. Null with "Couldn't open %s"
// otherwise.
SDL_RWops* OpenGameNamedFile(const char* name);

// The path to open for path: path itself when it exists, else the entry of
// its folder whose name matches its last component without regard to case,
// else path unchanged.
std::string ResolveExistingPath(const std::string& path);

// Splits a start path into its file name and its folder (see the package
// opener): the file name is the text after the last '\' (else the last '/');
// a path beginning with "data" lies in the data folder under the engine's
// base folder.
void ResolveDataPath(const EngineString& path, EngineString& fileName, EngineString& folder);
