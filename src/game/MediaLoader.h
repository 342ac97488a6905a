// Loading of the media a game plays by file name: sounds into SDL_mixer
// chunks and music into SDL_mixer music, both opened as files the game names
// (the installed package's embedded files first, then the disk beneath the
// game folder).
//
// A sound inside a packaged game has the packed sound form: u32 raw size,
// u32 packed size, then the packed bytes. When the packed size is below the
// raw size the bytes are a versioned packed block (the game file's codec)
// that unpacks to raw size bytes of an ordinary sound file; otherwise the
// ordinary sound file follows the two words directly. Sizes are checked
// against the bytes the file holds and a cap before anything is allocated,
// and a block that does not unpack cleanly is refused.
//
// Music stays open for as long as it plays: SDL_mixer reads it on its audio
// thread and closes the stream when the music is freed.
#pragma once
#include <cstdint>

struct Mix_Chunk;
struct _Mix_Music;

// Largest sound file accepted (a raw size, or the bytes behind the header).
inline constexpr uint32_t kMaxSoundFileBytes = 64u << 20;

// A chunk of the sound file at path, or null (empty path, missing file, a
// damaged or refused sound). packaged selects the packed sound form. SDL's
// error text is cleared afterwards in every case.
Mix_Chunk* LoadSoundFile(const char* path, bool packaged);

// The music of the file at path, or null; SDL's error text is cleared
// afterwards, so a missing music never surfaces as an error.
_Mix_Music* LoadMusicFile(const char* path);
