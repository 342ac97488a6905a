// The program the user starts. Before anything else it holds SIGINT and
// SIGTERM back, then becomes the player program beside it by exec
// (foundation/ExecBeside.h), telling it its own path.
#include <limits.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/ExecBeside.h"
#include "game/Launcher.h"

int main(int argc, char** argv)
{
    HoldStopSignals();

    char self[PATH_MAX];
    if (!ReadOwnPath(self) && argc > 0 && std::strlen(argv[0]) < sizeof self)
        std::strcpy(self, argv[0]);
    const ProgramBeside player = FindProgramBeside(self, kPlayerProgramName);
    if (self[0] != '\0')
        setenv(kLauncherPathVariable, self, 1);
    ExecProgramBeside(player, argv);
    std::fprintf(stderr, "Error: The player %s cannot be started: %s\n", player.path, std::strerror(errno));
    return kExitNoPlayer;
}
