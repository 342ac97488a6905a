// Locating and opening the game package. The player tries a fixed list of
// file names in the game's folder, finds the "PELX" trailer near the end of
// the first file that opens, and loads the package's three parts from the
// one stream: the resource vault, the game file right behind the vault's
// index, and the directory of embedded files. The stream stays open for the
// vault's lazy loads, the on-demand records and the embedded files; each of
// them holds a share of it.
//
// Every offset of the trailer and the directory is checked against the
// length of the file before it is used.
#include <SDL/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "game/GameEngine.h"
#include "game/GamePaths.h"
#include "game/GameServices.h"
#include "game/PackageOpener.h"
#include "game/PackedFileStreams.h"
#include "sprite/GxBinaryDataResource.h"
#include "sprite/GxResource.h"
#include "sprite/GxVault.h"
#include "sprite/GxVaultStream.h"

namespace {

const char kTrailerMagic[4] = {'P', 'E', 'L', 'X'};
const char* const kCandidateExtensions[] = {".dat", ".exe", ".pelx", ".plx", ""};

EngineString& Remembered()
{
    static EngineString path;
    return path;
}

bool Fail(SDL_RWops* stream, const char* message = nullptr)
{
    if (message)
        SDL_SetError("%s", message);
    SDL_RWclose(stream);
    return false;
}

// The embedded-file directory at the reader's position, into a list; false
// (with a message) for a count or an entry that the file cannot hold.
bool ReadDirectory(ByteReader& in, uint32_t packedBase, uint64_t fileLength, PackedFileEntry** head, uint32_t* count)
{
    *head = nullptr;
    uint32_t n = 0;
    // An entry takes at least a one-byte name, its offset and its size.
    if (!in.ReadU32(n) || n > in.BytesLeft() / 9) {
        SDL_SetError("The game package is damaged: its file directory is cut short");
        return false;
    }
    PackedFileEntry** tail = head;
    for (uint32_t i = 0; i < n; i++) {
        EngineString name;
        auto* e = new PackedFileEntry;
        *tail = e;
        tail = &e->next;
        if (!ReadZeroString(in, name) || !in.ReadU32(e->offset) || !in.ReadU32(e->size)) {
            SDL_SetError("The game package is damaged: its file directory is cut short");
            return false;
        }
        if (static_cast<uint64_t>(packedBase) + e->offset + e->size > fileLength) {
            SDL_SetError("The game package is damaged: the embedded file %s lies outside the package",
                         name.GetChars());
            return false;
        }
        e->name = name.GetChars();
    }
    *count = n;
    return true;
}

void FreeList(PackedFileEntry* e)
{
    while (e) {
        PackedFileEntry* next = e->next;
        delete e;
        e = next;
    }
}

} // namespace

EngineString& RememberedPackagePath() { return Remembered(); }

std::string NotAGamePackage(const char* name)
{
    return std::string("The game ") + name + " cannot be opened: it is not a game package for this player";
}

SDL_RWops* OpenGameFile(const EngineString& path) { return open_mapped_or_packed(NormalizedPath(path.GetChars()).c_str()); }

int64_t FindPackageTrailer(SDL_RWops* stream)
{
    int end = SDL_RWseek(stream, 0, RW_SEEK_END);
    if (end < 8)
        return -1;
    // The magic may stand 4 to 65535 bytes before the end: one read of that
    // tail, searched from the end, finds the same match as a probe per place.
    int span = end < kTrailerSearchSpan ? end : kTrailerSearchSpan;
    std::vector<char> tail(static_cast<size_t>(span));
    if (SDL_RWseek(stream, end - span, RW_SEEK_SET) != end - span || SDL_RWread(stream, tail.data(), span, 1) != 1)
        return -1;
    // Candidates from the end: the magic starts at span - d for d = 4 up.
    size_t limit = static_cast<size_t>(span) - 3;
    while (limit > 0) {
        auto* p = static_cast<const char*>(memrchr(tail.data(), kTrailerMagic[0], limit));
        if (!p)
            break;
        if (std::memcmp(p, kTrailerMagic, 4) == 0)
            return span - (p - tail.data());
        limit = static_cast<size_t>(p - tail.data());
    }
    return -1;
}

void SetGameIcon(GameEngine& engine)
{
    if (!engine.vault)
        return;
    GxResource* r = engine.vault->GetResource(kGxTagBinaryData, "pel Game Icon");
    GxBinaryDataResource* icon = r ? r->ToBinaryDataResource() : nullptr;
    if (!icon || !icon->data || icon->size == 0 || icon->size > INT32_MAX)
        return;
    SDL_Surface* surface = SDL_LoadBMP_RW(SDL_RWFromConstMem(icon->data, static_cast<int>(icon->size)), 1);
    if (surface) {
        SDL_WM_SetIcon(surface, nullptr);
        SDL_FreeSurface(surface);
    }
}

namespace {

// Opens the first candidate of name in the engine's game folder (see the
// header) and loads it; a game's own load opens its candidates confined to
// the game folder, the player's start opens them as the user named them.
int OpenCandidates(GameEngine& engine, const EngineString& name, bool confined)
{
    SDL_ClearError();
    EngineString base = name, extension;
    int32_t dot = -1;
    for (int32_t i = 0; i < name.Length(); i++)
        if (name.GetChars()[i] == '.')
            dot = i;
    if (dot >= 0) {
        extension = name.Substring(dot, 0);
        base = dot == 0 ? EngineString() : name.Substring(0, dot);
    }
    // An empty game folder means the current folder here.
    const EngineString& gameFolder = engine.gameFolder;
    EngineString prefix = gameFolder.IsEmpty() ? EngineString() : gameFolder.PlusChar('/');
    std::string folder = NormalizedPath(gameFolder.GetChars());

    SDL_RWops* stream = nullptr;
    EngineString opened;
    std::vector<EngineString> names;
    for (const char* ext : kCandidateExtensions)
        names.push_back(base.PlusChars(ext));
    names.push_back(base.PlusChars(extension.GetChars()));
    for (const EngineString& candidateName : names) {
        EngineString candidate = prefix.PlusChars(candidateName.GetChars());
        std::string path = NormalizedPath(candidate.GetChars());
        if (!confined)
            stream = open_mapped_or_packed(path.c_str());
        else if (!(stream = pack_open(path.c_str(), "rb")))
            stream = open_confined(folder.c_str(), candidateName.GetChars());
        SDL_ClearError();
        if (stream) {
            opened = candidate;
            break;
        }
    }
    // The remembered package is the user's own file.
    if (!stream && !Remembered().IsEmpty()) {
        stream = OpenGameFile(Remembered());
        SDL_ClearError();
        opened = Remembered();
    }
    if (!stream)
        return 1; // the empty game
    return engine.LoadPackage(stream, opened);
}

} // namespace

int GameEngine::OpenGame(const EngineString& name) { return OpenCandidates(*this, name, true); }

int OpenStartGame(GameEngine& engine, const EngineString& name) { return OpenCandidates(engine, name, false); }

int GameEngine::LoadPackage(SDL_RWops* stream, const EngineString& opened)
{
    GameFileVersion = 0;
    int64_t d = FindPackageTrailer(stream);
    if (d < 0)
        return Fail(stream);
    fromPackage = 1;
    int end = SDL_RWseek(stream, 0, RW_SEEK_END);
    uint32_t dataOffset = 0, packedBase = 0, directoryOffset = 0;
    {
        int at = end - static_cast<int>(d) - 12;
        if (at < 0 || SDL_RWseek(stream, at, RW_SEEK_SET) != at)
            return Fail(stream, "The game package is damaged: its trailer is cut short");
        ByteReader trailer(stream);
        if (!trailer.ReadU32(dataOffset) || !trailer.ReadU32(packedBase) || !trailer.ReadU32(directoryOffset))
            return Fail(stream, "The game package is damaged: its trailer is cut short");
    }
    if (dataOffset >= static_cast<uint32_t>(end) || directoryOffset >= static_cast<uint32_t>(end) ||
        packedBase > static_cast<uint32_t>(end))
        return Fail(stream, "The game package is damaged: its trailer points outside the file");

    if (!vault)
        return Fail(stream, "The player has no resource vault to load the game into");
    if (SDL_RWseek(stream, static_cast<int>(dataOffset), RW_SEEK_SET) != static_cast<int>(dataOffset))
        return Fail(stream, "The game package is damaged: its resources cannot be read");
    // The vault gets a share of its own. Whether it closes the stream it
    // does not keep is the vault's rule: a share it gave back shows in the
    // count; one it neither kept nor closed is given back here.
    RetainStream(stream);
    int shares = StreamShares(stream);
    bool indexed = vault->LoadIndex(stream);
    bool kept = vault->Stream() && vault->Stream()->rw == stream;
    if (!kept && StreamShares(stream) == shares)
        SDL_RWclose(stream);
    if (!indexed) {
        const char* error = SDL_GetError();
        return Fail(stream, error && *error ? nullptr : "The game package is damaged: its resource index cannot be read");
    }

    SDL_ClearError();
    int p = SDL_RWseek(stream, 0, RW_SEEK_CUR);
    if (p < 0 || !ReadGame(stream, static_cast<uint32_t>(p)))
        return Fail(stream);
    SetGameIcon(*this);
    SDL_ClearError();

    if (SDL_RWseek(stream, static_cast<int>(directoryOffset), RW_SEEK_SET) != static_cast<int>(directoryOffset))
        return Fail(stream, "The game package is damaged: its file directory cannot be read");
    {
        ByteReader in(stream);
        PackedFileEntry* list = nullptr;
        uint32_t count = 0;
        if (!ReadDirectory(in, packedBase, static_cast<uint64_t>(end), &list, &count)) {
            FreeList(list);
            ResetToEmptyGame();
            return Fail(stream);
        }
        if (count > 0)
            pack_table_install(stream, packedBase, list);
    }
    if (Remembered().IsEmpty())
        Remembered() = opened;
    SDL_RWclose(stream);
    return services->StartGame(*this);
}
