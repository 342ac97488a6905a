// The player's executable.
#include "foundation/ProcessLimits.h"
#include "game/PlayerMain.h"
#include "interpreter/memory/stack_room.h"

namespace {

// Before any library's constructor: a write past the file size limit fails
// as on a full disk, and a stack too small for the player ends it with a
// message rather than a fault (ProcessLimits.h).
void MeetTheLimits(int, char**, char**)
{
    IgnoreFileSizeSignal();
    SecureStackLimit(STACK_ROOM_NEEDED, "the player");
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const kMeetTheLimits)(int, char**, char**) = MeetTheLimits;

} // namespace

int main(int argc, char** argv)
{
    console_main(argc, argv);
}
