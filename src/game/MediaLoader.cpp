// Sound and music loading; see MediaLoader.h.
#include "game/MediaLoader.h"

#include <SDL/SDL_mixer.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "foundation/ByteStream.h"
#include "foundation/Decompressor.h"
#include "game/GamePaths.h"
#include "game/PackedFileStreams.h"

namespace {

// Buffers of a size a damaged file names: a failure is a refused sound, not
// the engine's out-of-memory exit.
struct Buffer {
    explicit Buffer(size_t n) : bytes(static_cast<uint8_t*>(std::malloc(n ? n : 1))) {}
    ~Buffer() { std::free(bytes); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    uint8_t* bytes;
};

Mix_Chunk* ChunkFromMemory(uint8_t* bytes, uint32_t size)
{
    SDL_RWops* memory = rw_from_mem(bytes, static_cast<int>(size));
    return memory ? Mix_LoadWAV_RW(memory, 1) : nullptr;
}

// The packed sound form from the stream's current position.
Mix_Chunk* LoadPackedSound(SDL_RWops* stream)
{
    ByteReader in(stream);
    uint32_t rawSize = 0, packedSize = 0;
    if (!in.ReadU32(rawSize) || !in.ReadU32(packedSize))
        return nullptr;
    if (packedSize < rawSize) {
        if (rawSize > kMaxSoundFileBytes || packedSize > in.BytesLeft())
            return nullptr;
        // The packed bytes are followed by the zeroed slack the decoder may
        // read past a cut block.
        Buffer packed(size_t{packedSize} + kPackedBlockSlack), raw(rawSize);
        if (!packed.bytes || !raw.bytes || !in.Read(packed.bytes, packedSize))
            return nullptr;
        std::memset(packed.bytes + packedSize, 0, kPackedBlockSlack);
        Decompressor decompressor;
        if (!decompressor.DecodeWithSlack(packed.bytes, packedSize, raw.bytes, rawSize, true))
            return nullptr;
        return ChunkFromMemory(raw.bytes, rawSize);
    }
    // A plain sound file follows; it is read whole, so that its decoder
    // sees it from its own first byte.
    uint64_t left = in.BytesLeft();
    if (left == 0 || left > kMaxSoundFileBytes)
        return nullptr;
    uint32_t size = static_cast<uint32_t>(left);
    Buffer file(size);
    if (!file.bytes || !in.Read(file.bytes, size))
        return nullptr;
    return ChunkFromMemory(file.bytes, size);
}

// SDL_mixer's own first guess of a music type, by the name's extension;
// anything else is recognised by its contents.
Mix_MusicType MusicTypeOf(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    if (!dot || std::strchr(dot, '/') || std::strchr(dot, '\\'))
        return MUS_NONE;
    const char* ext = dot + 1;
    if (strcasecmp(ext, "WAV") == 0)
        return MUS_WAV;
    if (strcasecmp(ext, "MID") == 0 || strcasecmp(ext, "MIDI") == 0 || strcasecmp(ext, "KAR") == 0)
        return MUS_MID;
    if (strcasecmp(ext, "OGG") == 0)
        return MUS_OGG;
    if (strcasecmp(ext, "FLAC") == 0)
        return MUS_FLAC;
    if (strcasecmp(ext, "MPG") == 0 || strcasecmp(ext, "MPEG") == 0 || strcasecmp(ext, "MP3") == 0 ||
        strcasecmp(ext, "MAD") == 0)
        return MUS_MP3;
    return MUS_NONE;
}

} // namespace

Mix_Chunk* LoadSoundFile(const char* path, bool packaged)
{
    if (!path || !*path)
        return nullptr;
    Mix_Chunk* chunk = nullptr;
    if (packaged) {
        if (SDL_RWops* stream = OpenGameNamedFile(path)) {
            chunk = LoadPackedSound(stream);
            SDL_RWclose(stream);
        }
    } else if (SDL_RWops* stream = OpenGameNamedFile(path)) {
        chunk = Mix_LoadWAV_RW(stream, 1);
    }
    SDL_ClearError();
    return chunk;
}

Mix_Music* LoadMusicFile(const char* path)
{
    if (!path || !*path)
        return nullptr;
    Mix_Music* music = nullptr;
    std::string normalised = NormalizedPath(path);
    // The music owns the stream from here on, also when it fails to load.
    if (SDL_RWops* stream = OpenGameNamedFile(normalised.c_str()))
        music = Mix_LoadMUSType_RW(stream, MusicTypeOf(normalised.c_str()), 1);
    SDL_ClearError();
    return music;
}
