// The program the user starts. Before anything else it holds SIGINT and
// SIGTERM back and meets the file size and stack limits
// (foundation/ProcessLimits.h), then becomes the player program beside it by exec
// (foundation/ExecBeside.h), telling it its own path.
#include <limits.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/ExecBeside.h"
#include "foundation/ProcessLimits.h"
#include "game/Launcher.h"
#include "interpreter/memory/stack_room.h"

namespace {

// Static: the launcher's frames stay small enough for whatever stack limit
// it starts under, until it has looked at that limit.
char self[PATH_MAX];
ProgramBeside player;

} // namespace

int main(int argc, char** argv)
{
    HoldStopSignals();
    IgnoreFileSizeSignal();
    SecureStackLimit(STACK_ROOM_NEEDED, "the player");

    if (!ReadOwnPath(self) && argc > 0 && std::strlen(argv[0]) < sizeof self)
        std::strcpy(self, argv[0]);
    player = FindProgramBeside(self, kPlayerProgramName);
    if (self[0] != '\0')
        setenv(kLauncherPathVariable, self, 1);
    ExecProgramBeside(player, argv);
    std::fprintf(stderr, "Error: The player %s cannot be started: %s\n", player.path, std::strerror(errno));
    return kExitNoPlayer;
}
