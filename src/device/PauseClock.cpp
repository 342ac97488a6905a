// The pause-aware clock: start, frozen flag, value at freezing and the paused
// total, all unsigned 32-bit arithmetic; and the audio suspension beside it.
#include "device/PauseClock.h"

#include <SDL/SDL.h>

#include <atomic>
#include <ctime>

namespace {

uint32_t MonotonicMilliseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The sum is made in 64 bits and then cut to its low 32, so the count wraps instead of
    // overflowing: 5 s and 250000000 ns give 5250.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

std::atomic<uint32_t (*)()> rawSource{MonotonicMilliseconds};
std::atomic<bool> started{false};
std::atomic<uint32_t> startCount{0};
std::atomic<uint32_t> frozen{0};
std::atomic<uint32_t> frozenAt{0};
std::atomic<uint32_t> pausedTotal{0};
std::atomic<bool> audioSuspended{false};

void EnsureStarted()
{
    // The acquire pairs with the release at the end of ticks_start, so a thread that sees the flag
    // set also sees the start count.
    if (!started.load(std::memory_order_acquire))
        ticks_start();
}

// Milliseconds since the start from a raw count; a count that has wrapped
// past 0xFFFFFFFF counts from the start to the top and on from 0.
uint32_t Elapsed(uint32_t now)
{
    uint32_t start = startCount.load(std::memory_order_relaxed);
    if (now >= start)
        return now - start;
    return (0xFFFFFFFFu - start) + now;
}

} // namespace

uint32_t ticks_raw()
{
    return rawSource.load(std::memory_order_relaxed)();
}

void ticks_set_raw_source(uint32_t (*source)())
{
    rawSource.store(source ? source : MonotonicMilliseconds, std::memory_order_relaxed);
}

void ticks_start()
{
    startCount.store(ticks_raw(), std::memory_order_relaxed);
    frozen.store(0, std::memory_order_relaxed);
    frozenAt.store(0, std::memory_order_relaxed);
    pausedTotal.store(0, std::memory_order_relaxed);
    started.store(true, std::memory_order_release);
}

uint32_t ticks_get()
{
    EnsureStarted();
    // Both branches subtract only completed spans; the span in progress needs no subtraction
    // because frozenAt does not move.
    if (frozen.load(std::memory_order_acquire))
        return frozenAt.load(std::memory_order_relaxed) - pausedTotal.load(std::memory_order_relaxed);
    return Elapsed(ticks_raw()) - pausedTotal.load(std::memory_order_relaxed);
}

void ticks_freeze()
{
    EnsureStarted();
    if (frozen.load(std::memory_order_relaxed))
        return;
    // Stored before the flag is released, so a reader that sees the clock frozen finds the value
    // belonging to this freeze.
    frozenAt.store(Elapsed(ticks_raw()), std::memory_order_relaxed);
    frozen.store(1, std::memory_order_release);
    audio_device_suspend(1);
}

void ticks_resume()
{
    EnsureStarted();
    if (!frozen.load(std::memory_order_relaxed))
        return;
    // Frozen at 1000 ms elapsed and resumed at 4000, the span is 3000; at 4500 elapsed ticks_get
    // then gives 1500, going on from the 1000 it showed while frozen.
    uint32_t span = Elapsed(ticks_raw()) - frozenAt.load(std::memory_order_relaxed);
    // Added before the flag is cleared, so a reader that acquires the cleared flag also sees the
    // new total and the clock does not jump ahead by the span.
    pausedTotal.store(pausedTotal.load(std::memory_order_relaxed) + span, std::memory_order_relaxed);
    frozen.store(0, std::memory_order_release);
    audio_device_suspend(0);
}

bool ticks_frozen()
{
    return frozen.load(std::memory_order_acquire) != 0;
}

uint32_t ticks_paused_total()
{
    return pausedTotal.load(std::memory_order_relaxed);
}

int audio_device_suspend(int suspend)
{
    SDL_audiostatus status = SDL_GetAudioStatus();
    // Only a playing device is paused, and the flag remembers that it was done here. Audio that
    // was already paused for another reason is therefore not started by a later resume.
    if (suspend == 1 && status == SDL_AUDIO_PLAYING && !audioSuspended.load()) {
        SDL_PauseAudio(1);
        audioSuspended.store(true);
    } else if (suspend == 0 && audioSuspended.load()) {
        audioSuspended.store(false);
        // A device closed meanwhile is not reopened here.
        if (status == SDL_AUDIO_PAUSED)
            SDL_PauseAudio(0);
    }
    return 0;
}

bool audio_device_suspended()
{
    return audioSuspended.load();
}
