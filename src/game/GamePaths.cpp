// Path normalisation, confinement of game-supplied names, case-insensitive
// lookup and the split of the start path.
#include "game/GamePaths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "device/ConfinedFiles.h"
#include "game/GameEngine.h"
#include "game/PackedFileStreams.h"

// Turns the names a game uses for its files into Linux paths and opens or locates those files.
// Names are first brought to single '/' separators; the engine's game folder, normalised the same
// way at each call, then serves as the base for saved files and for confined reads.
// Case-insensitive lookup and the split of a start path work on the path text they are given.
void NormalizePathSeparators(const char* src, char* dst)
{
    bool afterSeparator = false;
    for (; *src; src++) {
        bool separator = *src == '/' || *src == '\\';
        if (separator && afterSeparator)
            continue;
        *dst++ = separator ? '/' : *src;
        afterSeparator = separator;
    }
    *dst = 0;
}

std::string NormalizedPath(const char* path)
{
    std::string out(std::strlen(path) + 1, '\0');
    NormalizePathSeparators(path, out.data());
    // Collapsed runs leave the text shorter than its buffer: a, two backslashes, b fills 3 of 5
    // bytes, so the size is cut at the terminator.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string SaveGroupFileName(const char* name)
{
    std::string part;
    if (!confined_name_part(name ? name : "", part))
        return std::string();
    std::string folder = TheEngine ? NormalizedPath(TheEngine->gameFolder.GetChars()) : std::string();
    return folder.empty() ? part : folder + "/" + part;
}

std::string GameFolderPath()
{
    std::string folder = TheEngine ? NormalizedPath(TheEngine->gameFolder.GetChars()) : std::string();
    return folder.empty() ? "." : folder;
}

SDL_RWops* OpenGameNamedFile(const char* name)
{
    if (!name)
        return nullptr;
    // The package is asked first, so an embedded file hides one of the same name on disk.
    if (SDL_RWops* packed = pack_open(name, "rb"))
        return packed;
    return open_confined(GameFolderPath().c_str(), name);
}

// Only the last component is matched loosely; the folder part must already have its exact case.
// With hit.wav on disk, "snd/Hit.WAV" gives "snd/hit.wav".
std::string ResolveExistingPath(const std::string& path)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) == 0)
        return path;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty())
        return path;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return path;
    std::string found;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, leaf.c_str()) == 0) {
            // Copied out because the entry is no longer valid after closedir.
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    if (found.empty())
        return path;
    return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

void ResolveDataPath(const EngineString& path, EngineString& fileName, EngineString& folder)
{
    const char* text = path.GetChars();
    const char* backslash = std::strrchr(text, '\\');
    // Any backslash outranks every '/': "a\b/c" splits into "a" and "b/c".
    const char* sep = backslash ? backslash : std::strrchr(text, '/');
    int32_t at = sep ? static_cast<int32_t>(sep - text) : -1;
    fileName = at >= 0 ? path.Substring(at + 1, 0) : EngineString(path);

    folder.Clear();
    if (std::strncmp(text, "data", 4) == 0) {
        const EngineString* base = nullptr;
        if (TheEngine)
            base = !TheEngine->baseFolder2.IsEmpty() ? &TheEngine->baseFolder2 : &TheEngine->baseFolder1;
        if (base && !base->IsEmpty())
            folder = base->PlusChar('/');
        folder.Append(EngineString("data"));
    } else if (at >= 1) {
        folder = path.Substring(0, at);
    }
}
