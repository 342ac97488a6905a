// The pause-aware millisecond clock and audio suspension. The clock is the
// tick count that the engine, its timers and its animations run on: while
// the game is suspended (the pause screen, or a script's pause) it stands
// still, and the time spent frozen is never seen by the game. Freezing also
// suspends the audio output, resuming brings it back.
//
// The raw count stands in for the handheld's system tick count: milliseconds
// of the monotonic clock as a 32-bit word that wraps. The clock's start is
// taken on first use (or by ticks_start). The words are written on the main
// thread only and may be read on any thread without a lock.
#pragma once
#include <cstdint>

// The raw 32-bit millisecond count.
uint32_t ticks_raw();
// Replaces the raw count's source (tests); none restores the monotonic clock.
void ticks_set_raw_source(uint32_t (*source)());

// Takes the start from the raw count now and clears the frozen state and the
// paused total (the start of SDL's timer at initialisation).
void ticks_start();

// Milliseconds since the start, less every frozen span; while frozen, the
// value at the moment of freezing.
uint32_t ticks_get();

// Stops the clock and suspends audio; nothing when already frozen.
void ticks_freeze();
// Restarts the clock and resumes audio; nothing when not frozen.
void ticks_resume();
bool ticks_frozen();
// The sum of the completed frozen spans.
uint32_t ticks_paused_total();

// 1 suspends the open audio device, 0 resumes a device this suspended; any
// other case does nothing. Returns 0. The device stays open while suspended:
// SDL_mixer 1.2 cannot close and reopen it without halting every channel
// and the music, so the audio thread is paused instead, which holds the
// mixer's state (playing channels, volumes, the music position) until the
// device resumes.
int audio_device_suspend(int suspend);
// Whether audio_device_suspend holds the device suspended.
bool audio_device_suspended();
