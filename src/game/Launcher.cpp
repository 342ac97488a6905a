// The program the user starts. Before anything else it holds SIGINT and
// SIGTERM back, then becomes the player program beside it by exec. The
// player's libraries take a long time to load, and a stop signal that came
// meanwhile would end the process by default before the player could catch
// it; held back, it stays pending through the exec, and the player takes it
// as soon as its handlers are in place. The launcher is linked statically
// with nothing but the C library, so it holds the signals back within a few
// instructions of its start.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/Launcher.h"

int main(int argc, char** argv)
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, nullptr);

    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0 && argc > 0 && std::strlen(argv[0]) < sizeof self) {
        std::strcpy(self, argv[0]);
        n = ssize_t(std::strlen(self));
    }
    self[n > 0 ? n : 0] = '\0';
    char player[PATH_MAX + 32];
    const char* slash = std::strrchr(self, '/');
    if (slash)
        std::snprintf(player, sizeof player, "%.*s/%s", int(slash - self), self, kPlayerProgramName);
    else
        std::snprintf(player, sizeof player, "%s", kPlayerProgramName);
    if (self[0] != '\0')
        setenv(kLauncherPathVariable, self, 1);
    if (slash)
        execv(player, argv);
    else
        execvp(player, argv);
    std::fprintf(stderr, "Error: The player %s cannot be started: %s\n", player, std::strerror(errno));
    return kExitNoPlayer;
}
