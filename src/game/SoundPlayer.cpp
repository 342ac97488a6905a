// Playing sounds and music by file name: the sound cache, the channel, the
// volume and panning rules, and the music priorities (MusicPlayer.h). Also
// the script lookup of the action code.
//
// A cached sound is a game's object like any other: SDL_mixer holds its
// samples in the C heap, and what that heap holds for them counts against
// the game's memory limit while the sound is cached.
#include <SDL/SDL_mixer.h>
#include <malloc.h>

#include <algorithm>

#include "actors/Actor.h"
#include "foundation/GameHeap.h"
#include "game/GameEngine.h"
#include "game/MediaLoader.h"
#include "game/MusicPlayer.h"

namespace {

// A game asking for "no loop count" plays for as good as ever.
constexpr int kEndlessPlays = 1000000;

// The C heap's bytes of a loaded sound: its record and its samples.
int64_t ChunkBytes(Mix_Chunk* chunk)
{
    if (!chunk || !chunk->allocated)
        return 0;
    return int64_t(malloc_usable_size(chunk)) + int64_t(chunk->abuf ? malloc_usable_size(chunk->abuf) : 0);
}

} // namespace

int GameEngine::PlayMusicOrSound(bool isMusic, const EngineString& name, int volume, int loops, int priority,
                                 int pan)
{
    if (!audioOpen)
        return 0;
    if (loops <= 0)
        loops = kEndlessPlays;
    if (isMusic) {
        if (priority == 1 || priority == 2) {
            music->Request(name, volume, loops, priority);
            return 1;
        }
        return music->PlayNow(name, volume, loops);
    }

    Mix_Chunk** cached = sounds.Find(name);
    Mix_Chunk* chunk = cached ? *cached : nullptr;
    if (!chunk) {
        // Room for as much as the last sound loaded holds.
        if (!AdmitGameGrowth("sound", LastMade(MadeKind::Sound)))
            return 0;
        chunk = LoadSoundFile(name.GetChars(), fromPackage != 0);
        if (!chunk)
            return 0;
        const int64_t bytes = ChunkBytes(chunk);
        NoteMade(MadeKind::Sound, uint64_t(bytes));
        GameHeapCount(bytes);
        sounds.Add(name, chunk);
    }
    if (volume >= 0)
        Mix_VolumeChunk(chunk, std::min(volume, MIX_MAX_VOLUME));
    int channel = Mix_PlayChannelTimed(-1, chunk, loops - 1, -1);
    if (channel < 0) {
        SDL_ClearError();
        return 0;
    }
    // Pan as a signed 16-bit value; each side keeps its low 8 bits, so pans
    // beyond 255 wrap as they always have.
    int p = static_cast<int16_t>(pan);
    uint8_t left = static_cast<uint8_t>(p > 0 ? 255 - p : 255);
    uint8_t right = static_cast<uint8_t>(p < 0 ? 255 + p : 255);
    Mix_SetPanning(channel, left, right);
    return channel + 2;
}

void GameEngine::FreeSounds()
{
    for (auto& node : sounds) {
        GameHeapCount(-ChunkBytes(node.value));
        if (audioOpen && node.value)
            Mix_FreeChunk(node.value);
    }
    sounds.Clear();
}

void GameEngine::StopMusic()
{
    if (music)
        music->Stop();
}

void GameEngine::ResetMixerVolumes()
{
    if (!audioOpen)
        return;
    Mix_VolumeMusic(MIX_MAX_VOLUME);
    for (int channel = 0; channel < mixChannels; channel++) {
        Mix_Volume(channel, MIX_MAX_VOLUME);
        Mix_SetPanning(channel, 255, 255);
    }
}

Script* GameEngine::FindScript(const EngineString& name)
{
    if (Script** script = scripts.Find(name))
        return *script;
    EngineString stored("ex");
    stored.Append(name);
    Script** old = scripts.Find(stored);
    return old ? *old : nullptr;
}
