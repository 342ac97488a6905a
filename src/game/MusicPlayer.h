// MusicPlayer: the game's one current music and the worker that starts
// music off the main thread.
//
// Music of priority 0 starts at once on the caller's thread. Requests of
// priorities 1 and 2 return at once: each goes into a slot that holds only
// the latest request (a newer one replaces a pending one), and one worker
// thread, started on the first request, takes it from there, loads the file
// and starts it. A request that a newer one (of any priority) has overtaken
// by the time the worker reaches it is dropped, so the music that ends up
// playing is always that of the latest request.
//
// The music start lock guards the current music: the worker holds it from
// freeing the old music to starting the new, and every other change (a
// priority-0 start, a stop) takes it too. The worker stops by a flag and is
// joined; it never outlives its player.
#pragma once
#include <SDL/SDL.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/EngineString.h"

struct _Mix_Music;

class MusicPlayer {
public:
    MusicPlayer() = default;
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // Priority 0: frees the current music, loads name and starts it with
    // loops plays (the mixer's count is loops - 1); a volume of 0 or more
    // becomes the music volume. 1 when the music loaded, else 0 (and no
    // music remains).
    int PlayNow(const EngineString& name, int volume, int loops);
    // Priorities 1 and 2: files the request for the worker. After Shutdown
    // the request is dropped.
    void Request(const EngineString& name, int volume, int loops, int priority);
    // Frees the current music; a pending request is dropped and a start in
    // progress is waited for.
    void Stop();
    // Stops and joins the worker; pending requests are dropped.
    void Shutdown();

    // Waits until no request is pending or being started.
    void WaitIdle();
    // The name the current music was loaded from (empty when none), and
    // whether one is loaded.
    EngineString CurrentName();
    bool HasMusic();
    // Whether the worker thread exists.
    bool WorkerRunning();

private:
    struct Start {
        EngineString name;
        int volume = -1;
        int loops = 1;
        int priority = 0;
        uint64_t serial = 0;
    };

    static int WorkerMain(void* self);
    void RunWorker();
    // Frees the current music and loads and starts name (music lock held).
    // The volume is set when the music loaded, or in any case with always.
    bool Replace(const EngineString& name, int volume, int loops, bool always);
    void FreeCurrent();

    // The slot and the worker's state.
    std::mutex slotLock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    Start slot_;
    bool pending_ = false;
    bool busy_ = false;
    bool stopping_ = false;
    uint64_t latest_ = 0; // serial of the newest request of any priority
    SDL_Thread* worker_ = nullptr;

    // The music start lock and what it guards.
    std::recursive_mutex musicLock_;
    _Mix_Music* current_ = nullptr;
    EngineString currentName_;
};
