// The player's main and the frame around the event loop. Every end of the
// process reports its own cause: the out-of-memory report belongs to real
// allocation failures only, so every other exit clears its flag first.
#include "game/PlayerMain.h"

#include <SDL/SDL_mixer.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "actions/ActionServices.h"
#include "actors/ScenePort.h"
#include "device/ConfinedFiles.h"
#include "device/DisplayDriver.h"
#include "device/KeyNames.h"
#include "device/MessageBox.h"
#include "device/PauseClock.h"
#include "device/PauseScreen.h"
#include "device/TimerService.h"
#include "device/WindowCloseWatch.h"
#include "foundation/Allocation.h"
#include "foundation/Calendar.h"
#include "foundation/LeakChecked.h"
#include "foundation/ProcessLimits.h"
#include "foundation/PurgeableCache.h"
#include "game/GameEngine.h"
#include "game/GamePaths.h"
#include "game/GameServices.h"
#include "game/GameWorkers.h"
#include "game/Launcher.h"
#include "game/PackageOpener.h"
#include "game/PackedFileStreams.h"
#include "game/PlayerServices.h"
#include "interpreter/driver/compile_driver.h"
#include "interpreter/library/file_table.h"
#include "sprite/GxNodeTree.h"
#include "interpreter/machine/run_limit.h"
#include "network/NetworkSession.h"
#include "sprite/GxRenderEngine.h"

#if PEL_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;

namespace {

// The position of the last mouse-motion event the loop passed on.
int32_t previousMotionX = -1, previousMotionY = -1;

// Raised by SIGINT and SIGTERM: the process is asked to end, which the
// untitled game's quit rule must not hold up. Never cleared: a stop asked
// for during start-up ends the player as soon as its loop begins.
volatile sig_atomic_t stopRequested = 0;

// Whether the player runs the empty game (no package opened), which a quit
// ends.
bool emptyGame = false;

// Also stops the running script, and every later one, at once (the
// interpreter's stop request is one atomic store, safe in a handler), so
// neither a script nor a long compile holds the player up.
void RequestStop(int)
{
    stopRequested = 1;
    vm_request_stop();
}

// A close of the window is the stop that SIGTERM is, raised as the X
// connection brings it in (WindowCloseWatch.h): inside Xlib, where only
// what a signal handler may do is safe. SDL throws away the events it reads
// while it sets a video mode: a close left for the pump to find in SDL's
// queue would be lost when it comes as the window is mapped, or before the
// game's own mode.
void StopForTheClose()
{
    RequestStop(0);
}

// How often long work looks at the window: a close is answered within this
// much of its coming, plus the unwinding of the stop. The look at the stop
// that every long step takes once a period (run_limit.h) pumps the window's
// events, so no step holds a close until its end.
constexpr uint32_t kWindowLookMs = 20;

// The player's own handlers, in place before SDL starts: SDL then leaves
// them alone, so no signal of the start-up becomes a quit event that the
// untitled game would ignore. The launcher held the signals back while the
// player's libraries loaded: one that came meanwhile arrives here. A write
// past the file size limit fails as on a full disk (ProcessLimits.h; the
// program's start did this already, a player run in another process may
// not have).
void InstallStopHandlers()
{
    IgnoreFileSizeSignal();
    struct sigaction action = {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

// A thread's end unwinds its stack (SDL's threads end by pthread_exit), and
// the first end in the process loads the unwinder, which takes memory. The
// out-of-memory end waits for the audio thread's end: an unwinder loaded
// then would ask the spent allocator for memory on a thread that holds none
// yet, and the allocator crashes there instead of failing, so the player
// ended by a signal rather than with its message. It is loaded at the start.
void LoadTheUnwinder()
{
    void* frame[1];
    backtrace(frame, 1);
}

// The file the user started when a launcher started the player: the
// player's own file to every rule that names it.
std::string& LauncherPath()
{
    static std::string path;
    return path;
}

// Takes the launcher's path out of the environment, which the player's
// children do not need. A symbolic link there counts as the file it points
// to, as it does when the link itself is run (the system names the running
// file by its target); a path that cannot be resolved is taken as it is.
void TakeLauncherPath()
{
    if (const char* path = std::getenv(kLauncherPathVariable)) {
        char resolved[PATH_MAX];
        LauncherPath() = realpath(path, resolved) ? resolved : path;
        unsetenv(kLauncherPathVariable);
    }
}

// Audio and video as the out-of-memory end closes them, and the surfaces the
// purgeable cache frees: the media libraries are the player's, so the
// foundation reaches them through these.
void CloseAudioAndVideo()
{
    Mix_CloseAudio();
    SDL_QuitSubSystem(0xFFFF);
}

void InstallMediaHooks()
{
    SetMediaShutdown(CloseAudioAndVideo);
    SetPurgeableSurfaceRelease(SDL_FreeSurface);
}

// The player's start path split at its last '/': a path of the user's file
// system, taken as it is. A bare name lies in the current folder.
void SplitStartPath(const char* path, EngineString& fileName, EngineString& folder)
{
    const char* slash = std::strrchr(path, '/');
    fileName = EngineString(slash ? slash + 1 : path);
    if (!slash)
        folder = EngineString(".");
    else
        folder = slash == path ? EngineString("/") : EngineString(std::string(path, slash).c_str());
}

// Why the file at path cannot be a game: there is none, it is a folder or
// something else than a regular file, or the system's reason.
std::string WhyNotAGame(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? "there is no such file" : std::strerror(errno);
    struct stat st;
    int error = fstat(fd, &st) == 0 ? 0 : errno;
    close(fd);
    if (error)
        return std::strerror(error);
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    return "it cannot be read";
}

// The end of a start whose game cannot be opened: its message, then
// everything torn down.
int EndUnopened(GameEngine* engine, const std::string& message)
{
    run_limit_set_look(nullptr, 0);
    window_close_watch_set(nullptr);
    Mix_CloseAudio();
    // A load that a stop request cut short is no failure: the player ends as
    // it was asked to.
    bool stopped = stopRequested != 0;
    if (!stopped)
        ShowMessageBox(message.c_str(), "Error", kMessageBoxStop);
    engine->network->Shutdown();
    delete engine;
    TheEngine = nullptr;
    delete GxRenderEngine::Instance();
    cevideo_quit();
    SDL_QuitSubSystem(SDL_INIT_EVERYTHING);
    return kExitLoadFailed;
}

// The browser launch: one opener at a time, each reaped by a thread of its
// own as soon as it ends, whatever the game does meanwhile. The state is
// never destroyed: a waiter may still run while the process exits.
struct LaunchState {
    std::mutex lock; // guards the fields
    std::condition_variable ended;
    std::string launcher = "xdg-open";
    bool running = false;
    pid_t unwaited = 0; // an opener that got no waiter: reaped by the next launch
};

LaunchState& Launches()
{
    static auto* state = new LaunchState;
    return *state;
}

void WaitForOpener(pid_t child)
{
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    LaunchState& s = Launches();
    std::lock_guard<std::mutex> guard(s.lock);
    s.running = false;
    s.ended.notify_all();
}

void CleanupOutput()
{
    std::fflush(stdout);
    std::fflush(stderr);
}

// An end that is not an allocation failure: its own message, its own code.
[[noreturn]] void EndWith(int code, const char* format, const char* detail)
{
    ClearOutOfMemoryExitFlag();
    std::printf(format, detail);
    std::fflush(stdout);
    std::exit(code);
}

bool IsWebUrl(const char* url)
{
    if (!url)
        return false;
    size_t scheme = strncasecmp(url, "http://", 7) == 0 ? 7 : strncasecmp(url, "https://", 8) == 0 ? 8 : 0;
    if (scheme == 0 || url[scheme] == '\0')
        return false;
    // Printable ASCII without blanks: nothing an opener could read as an
    // option or a second argument.
    for (const char* p = url; *p; p++)
        if (static_cast<unsigned char>(*p) <= ' ' || static_cast<unsigned char>(*p) >= 0x7F)
            return false;
    return std::strlen(url) <= 2048;
}

// The local date and time in seconds, as the calendar counts them.
uint32_t LocalSeconds()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    BrokenDownTime t{};
    t.sec = local.tm_sec;
    t.min = local.tm_min;
    t.hour = local.tm_hour;
    t.mday = local.tm_mday;
    t.mon = local.tm_mon;
    t.year = local.tm_year;
    return tm_to_seconds(t);
}

} // namespace

EngineString& TitlePrefix()
{
    static EngineString prefix("Pelmora -");
    return prefix;
}

EngineString PlayerOwnPath(const char* argv0)
{
    if (!LauncherPath().empty())
        return EngineString(LauncherPath().c_str());
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n > 0) {
        buffer[n] = '\0';
        return EngineString(buffer);
    }
    return EngineString(argv0 ? argv0 : "");
}

SDL_Surface* OpenVideoMode(int width, int height, int /*bitsPerPixel*/, uint32_t flags)
{
    return cevideo_set_mode(width, height, 0, flags & ~static_cast<uint32_t>(SDL_OPENGL));
}

void console_main(int argc, char** argv)
{
    InstallStopHandlers();
    TakeLauncherPath();
    InstallMediaHooks();
    SDL_ClearError();
    if (SDL_Init(SDL_INIT_NOPARACHUTE) < 0)
        EndWith(kExitSdlInit, "Couldn't initialize SDL: %s\n", SDL_GetError());
    // Run in reverse: the out-of-memory report first, SDL_Quit, the output.
    std::atexit(CleanupOutput);
    std::atexit(SDL_Quit);
    std::atexit(OutOfMemoryExitHandler);
    EndPlayerProcess(PlayerMain(argc, argv));
}

void InitPlayer()
{
    InstallStopHandlers();
    LoadTheUnwinder();
    // A stop ends the player: a game text whose compile it cuts short is
    // left to the process's end rather than undone piece by piece.
    script_set_stop_ends_process(true);
    InstallMediaHooks();
    CreateHeapLock();
    const SDL_version* linked = SDL_Linked_Version();
    if (SDL_MAJOR_VERSION < 1 || (SDL_MAJOR_VERSION == 1 && SDL_MINOR_VERSION < 2) ||
        (linked && linked->major == 1 && linked->minor < 2))
        EndWith(kExitSdlVersion, "%s\n", "SDL version must be at least 1.2.0");
    SDL_ClearError();
    if (SDL_Init(SDL_INIT_NOPARACHUTE | SDL_INIT_VIDEO) < 0)
        EndWith(kExitSdlInit, "Couldn't initialize SDL: %s\n", SDL_GetError());
    // A machine without sound plays the game silently.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0)
        std::fprintf(stderr, "No sound: %s\n", SDL_GetError());
    SDL_ClearError();
    ticks_start();
    key_names_init();

    // The actors reach the action sets and the scene objects through their
    // ports.
    InstallActionSets();
    static ScenePort scene;
    InstallActorScenePort(&scene);

    auto* engine = new GameEngine(new PlayerServices);
    // From the first mode on, which maps the window.
    window_close_watch_set(StopForTheClose);
    SDL_Surface* screen =
        OpenVideoMode(engine->screenWidth, engine->screenHeight, 0, SDL_FULLSCREEN | SDL_HWSURFACE);
    if (!screen)
        EndWith(kExitVideoMode, "Couldn't set the video mode: %s\n", SDL_GetError());
    GxRenderEngine::updateRectsHook = display_update_rects;
    GxNodeTree::stopHook = vm_stop_requested;
    // The window is this thread's: the looks at it are too.
    run_limit_set_look(PumpWindowEvents, kWindowLookMs);

    EngineString& prefix = TitlePrefix();
    if (!(screen->flags & SDL_OPENGL))
        prefix.AppendChar('-');
    prefix.AppendChar(' ');

    SDL_ClearError();
    auto* render = new GxRenderEngine(screen);
    engine->vault = render->vault;
    engine->ApplyDisplayProperties();
    engine->CreateRootView();
    engine->InstallPauseSeam();

    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    std::srand(LocalSeconds() + ticks_get() + static_cast<uint32_t>(mx) + static_cast<uint32_t>(my));
}

void SetWindowCaption()
{
    if (TheEngine && !TheEngine->fromPackage) {
        EngineString caption = TitlePrefix().PlusChars("Untitled");
        cevideo_set_caption(caption.GetChars());
        SDL_EnableKeyRepeat(500, 30);
    }
    ReadyFlag.store(1);
}

int PlayerMain(int argc, char** argv)
{
    InitPlayer();
    int opened = OpenPlayerGame(argc, argv);
    if (opened != kExitNormal)
        return opened == kExitLoadFailed && stopRequested ? kExitNormal : opened;
    while (PlayerLoopStep()) {
    }
    int result = kExitNormal;
    if (TheEngine->loadFailed && !stopRequested) {
        // A load-game event of a packaged game failed: the player ends.
        const char* message = SDL_GetError();
        if (message && *message)
            ShowMessageBox(message, "Error", kMessageBoxStop);
        result = kExitLoadFailed;
    }
    ClosePlayerForExit();
    return result;
}

int OpenPlayerGame(int argc, char** argv)
{
    GameEngine* engine = TheEngine;
    // The game: the argument, else the player's own file.
    bool named = argc == 2;
    EngineString fileName, folder;
    SplitStartPath(named ? argv[1] : PlayerOwnPath(argc > 0 ? argv[0] : nullptr).GetChars(), fileName, folder);
    engine->gameFolder = folder;
    std::string folderPath = NormalizedPath(folder.GetChars());
    file_table_set_folder(folderPath.c_str());

    if (named && fileName.IsEmpty()) // "games/": a folder, or nothing at all
        return EndUnopened(engine, std::string("The game ") + argv[1] + " cannot be opened: " + WhyNotAGame(argv[1]));
    std::string shown = fileName.GetChars();
    if (!OpenStartGame(*engine, fileName)) {
        std::string message = SDL_GetError();
        if (!named && message.empty() && !engine->fromPackage) {
            // The player's own file carries no game: the empty game runs.
            SDL_ClearError();
        } else {
            if (message.empty())
                message = NotAGamePackage(shown.c_str());
            return EndUnopened(engine, message);
        }
    } else if (named && !engine->fromPackage) {
        // No candidate of the name opened.
        return EndUnopened(engine, "The game " + shown + " cannot be opened: " + WhyNotAGame(argv[1]));
    }
    emptyGame = !engine->fromPackage;

    // What a player killed outright left in the folder.
    int directory = confined_folder_open(folderPath.c_str());
    if (directory >= 0) {
        confined_remove_stale_temps_once(directory);
        close(directory);
    }

    // The empty game ticks as a stopped game does.
    if (!engine->Ticker().Running()) {
        FrameInterval.store(kStoppedFrameInterval);
        engine->Ticker().Restart();
    }
    SetWindowCaption();
    previousMotionX = previousMotionY = -1;
    return kExitNormal;
}

bool PassesMotionFilter(const SDL_Event& event)
{
    if (event.type != SDL_MOUSEMOTION)
        return true;
    if (event.motion.x == previousMotionX && event.motion.y == previousMotionY)
        return false;
    previousMotionX = event.motion.x;
    previousMotionY = event.motion.y;
    return true;
}

bool PlayerLoopStep()
{
    SDL_Event event;
    for (;;) {
        // A stop the wait's pump raised (a close of the window) comes
        // before the event it brings.
        if (stopRequested || !GameWaitEvent(&event) || stopRequested)
            return false;
        if (PassesMotionFilter(event))
            break;
    }
    // The untitled game ignores a quit; the empty game has nothing to keep
    // the window for, and closing it ends the player.
    if (event.type == SDL_QUIT && emptyGame)
        return false;
    return TheEngine->HandleEvent(event) != 0;
}

void ShutdownPlayer()
{
    SetShuttingDown();
    // The window goes with SDL's video below.
    run_limit_set_look(nullptr, 0);
    window_close_watch_set(nullptr);
    // The files the game left open are put in place before anything else:
    // a heap request refused later, which ends the process, finds them done.
    file_table_close_all();
    if (GameEngine* engine = TheEngine) {
        engine->StartGame(0);
        engine->network->Shutdown();
        delete engine;
        TheEngine = nullptr;
    }
    timers_clear();
    file_table_close_all();
    pack_table_uninstall();
    delete GxRenderEngine::Instance();
    Mix_CloseAudio();
    cevideo_quit();
    SDL_QuitSubSystem(SDL_INIT_EVERYTHING);
}

void ClosePlayerForExit()
{
    SetShuttingDown();
    run_limit_set_look(nullptr, 0);
    window_close_watch_set(nullptr);
    file_table_close_all();
    if (GameEngine* engine = TheEngine) {
        engine->Quiesce();
        // The mixer reads the music it plays: the music goes first.
        engine->StopMusic();
        if (engine->audioOpen) {
            Mix_CloseAudio();
            engine->audioOpen = 0;
        }
    }
    Mix_CloseAudio();
    cevideo_quit();
    SDL_QuitSubSystem(SDL_INIT_EVERYTHING);
}

void EndPlayerProcess(int code)
{
    ClearOutOfMemoryExitFlag();
    // What exit would still do that leaves a trace: the output written out,
    // SDL's own end, no temporary file left behind.
    std::fflush(nullptr);
    SDL_Quit();
    confined_remove_own_temps();
#if PEL_LEAK_CHECKED
    // The leak check that exit would run. What the player still holds is
    // reachable from the engine's and the sprite engine's pointers and the
    // tables of the process, so only blocks that nothing holds are leaks.
    __lsan_do_leak_check();
#endif
    _exit(code);
}

int LaunchBrowser(const char* url)
{
    if (!IsWebUrl(url))
        return 0;
    LaunchState& s = Launches();
    std::unique_lock<std::mutex> guard(s.lock);
    if (s.unwaited && waitpid(s.unwaited, nullptr, WNOHANG) != 0) {
        s.unwaited = 0;
        s.running = false;
    }
    if (s.running)
        return kBrowserBusy;
    std::string program = s.launcher;
    char* argv[] = {program.data(), const_cast<char*>(url), nullptr};
    pid_t child = 0;
    // The player ignores SIGXFSZ, which exec would pass on: the opener
    // starts with the signal's default action, as from a shell.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return 0;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    int spawned = posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return 0;
    s.running = true;
    try {
        std::thread(WaitForOpener, child).detach();
    } catch (const std::system_error&) {
        s.unwaited = child;
    }
    return 1;
}

void SetBrowserLauncher(const char* program)
{
    LaunchState& s = Launches();
    std::lock_guard<std::mutex> guard(s.lock);
    s.launcher = program && *program ? program : "xdg-open";
}

void WaitForBrowserLaunch()
{
    LaunchState& s = Launches();
    std::unique_lock<std::mutex> guard(s.lock);
    if (s.unwaited) {
        while (waitpid(s.unwaited, nullptr, 0) < 0 && errno == EINTR) {
        }
        s.unwaited = 0;
        s.running = false;
    }
    s.ended.wait(guard, [&s] { return !s.running; });
}
