// Paths of game files on Linux. Games name their files with '\' or '/' as
// the separator; the player turns every name into a '/' path, collapses runs
// of separators, and where the exact name is missing on disk takes a
// case-insensitive match in the same folder. Names that a game supplies for
// files of its own (saved variables, script files) are reduced to their
// file-name part and confined to the game's folder.
#pragma once
#include <string>

#include "foundation/EngineString.h"

// Copies src to dst (which holds at least strlen(src) + 1 bytes): '\' becomes
// '/', and a separator right after a written separator is dropped, so runs
// of separators collapse into one '/'.
void NormalizePathSeparators(const char* src, char* dst);
std::string NormalizedPath(const char* path);

// The file-name part of a name that the game supplies (after its last '/'
// or '\'); false for a name whose part is empty, "." or "..".
bool GameFileNamePart(const char* name, std::string& part);

// The path of a file that the game names for itself (saved variables, a
// script's fopen): the game folder, '/', and the name's file-name part.
// Empty for a name whose part is empty, "." or "..", so nothing outside the
// game folder can be named.
std::string SaveGroupFileName(const char* name);

// The path to open for path: path itself when it exists, else the entry of
// its folder whose name matches its last component without regard to case,
// else path unchanged.
std::string ResolveExistingPath(const std::string& path);

// Splits a start path into its file name and its folder (see the package
// opener): the file name is the text after the last '\' (else the last '/');
// a path beginning with "data" lies in the data folder under the engine's
// base folder.
void ResolveDataPath(const EngineString& path, EngineString& fileName, EngineString& folder);
