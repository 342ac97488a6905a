// The music player and its start worker; see MusicPlayer.h.
#include "game/MusicPlayer.h"

#include <SDL/SDL_mixer.h>

#include <algorithm>

#include "game/MediaLoader.h"

// Two locks split the work: slotLock_ covers the request slot, its flags and the serial counter,
// while musicLock_ covers the loaded music and its name. PlayNow, Request and Stop raise latest_,
// so a start already taken from the slot can still be recognised as stale by its serial. When both
// locks are held, musicLock_ is taken first, as in RunWorker; PlayNow and Stop release slotLock_
// before they take musicLock_. Destruction joins the worker before freeing the music, so no thread
// is left to load another.
MusicPlayer::~MusicPlayer()
{
    Shutdown();
    Stop();
}

int MusicPlayer::PlayNow(const EngineString& name, int volume, int loops)
{
    {
        // Newer than anything pending or being started.
        std::lock_guard<std::mutex> hold(slotLock_);
        pending_ = false;
        ++latest_;
    }
    std::lock_guard<std::recursive_mutex> music(musicLock_);
    return Replace(name, volume, loops, false) ? 1 : 0;
}

void MusicPlayer::Request(const EngineString& name, int volume, int loops, int priority)
{
    std::lock_guard<std::mutex> hold(slotLock_);
    if (stopping_)
        return;
    slot_.name = name;
    slot_.volume = volume;
    slot_.loops = loops;
    slot_.priority = priority;
    // With latest_ at 4 this request gets serial 5; a PlayNow after it makes latest_ 6, and the
    // worker drops 5.
    slot_.serial = ++latest_;
    pending_ = true;
    if (!worker_) {
        worker_ = SDL_CreateThread(WorkerMain, this);
        if (!worker_) {
            // Without a thread the request cannot wait: it is dropped, and
            // the music simply stops as for a file that does not load.
            pending_ = false;
            SDL_ClearError();
            return;
        }
    }
    wake_.notify_one();
}

void MusicPlayer::Stop()
{
    {
        std::lock_guard<std::mutex> hold(slotLock_);
        pending_ = false;
        ++latest_;
    }
    std::lock_guard<std::recursive_mutex> music(musicLock_);
    FreeCurrent();
}

void MusicPlayer::Shutdown()
{
    SDL_Thread* worker;
    {
        std::lock_guard<std::mutex> hold(slotLock_);
        stopping_ = true;
        pending_ = false;
        ++latest_;
        // The handle is taken and cleared under the lock, so a second Shutdown, such as the
        // destructor's, finds null and does not join again.
        worker = worker_;
        worker_ = nullptr;
        wake_.notify_all();
    }
    // Joined without slotLock_, which the worker needs to see stopping_ and return.
    if (worker)
        SDL_WaitThread(worker, nullptr);
}

void MusicPlayer::WaitIdle()
{
    std::unique_lock<std::mutex> hold(slotLock_);
    idle_.wait(hold, [this] { return !pending_ && !busy_; });
}

EngineString MusicPlayer::CurrentName()
{
    std::lock_guard<std::recursive_mutex> music(musicLock_);
    return currentName_;
}

bool MusicPlayer::HasMusic()
{
    std::lock_guard<std::recursive_mutex> music(musicLock_);
    return current_ != nullptr;
}

bool MusicPlayer::WorkerRunning()
{
    std::lock_guard<std::mutex> hold(slotLock_);
    return worker_ != nullptr;
}

int MusicPlayer::WorkerMain(void* self)
{
    static_cast<MusicPlayer*>(self)->RunWorker();
    return 0;
}

void MusicPlayer::RunWorker()
{
    for (;;) {
        Start start;
        {
            std::unique_lock<std::mutex> hold(slotLock_);
            // Set here and not after taking a request, so WaitIdle wakes when the start has
            // finished or been dropped.
            busy_ = false;
            idle_.notify_all();
            wake_.wait(hold, [this] { return stopping_ || pending_; });
            if (stopping_)
                return;
            start = slot_;
            pending_ = false;
            busy_ = true;
        }
        std::lock_guard<std::recursive_mutex> music(musicLock_);
        bool overtaken;
        {
            std::lock_guard<std::mutex> hold(slotLock_);
            // Compared with musicLock_ held, so a Stop or PlayNow that came while this thread
            // waited for that lock is noticed.
            overtaken = start.serial != latest_;
        }
        // The handheld lowered this thread's scheduling priority for
        // priority 2; here both priorities start alike.
        if (!overtaken)
            Replace(start.name, std::min(start.volume, MIX_MAX_VOLUME), start.loops, true);
    }
}

bool MusicPlayer::Replace(const EngineString& name, int volume, int loops, bool always)
{
    FreeCurrent();
    current_ = LoadMusicFile(name.GetChars());
    if (current_) {
        currentName_ = name;
        // A loops of 0 reaches the mixer as -1, which repeats without end.
        Mix_PlayMusic(current_, loops - 1);
    }
    if (volume >= 0 && (current_ || always))
        Mix_VolumeMusic(volume);
    SDL_ClearError();
    return current_ != nullptr;
}

void MusicPlayer::FreeCurrent()
{
    if (current_)
        Mix_FreeMusic(current_);
    current_ = nullptr;
    currentName_.Clear();
}
