// The player's executable.
#include "foundation/ProcessLimits.h"
#include "game/PlayerMain.h"
#include "interpreter/memory/stack_room.h"

namespace {

// The room the libraries' constructors need, with a margin: up to 9 MiB
// under a data limit (Debian 12; most of it the allocator's first chunks).
// A player with less could not play anyway: it needs about 80 MiB.
constexpr size_t kStartRoom = size_t(16) << 20;

// Before any library's constructor: a write past the file size limit fails
// as on a full disk, and a stack too small for the player, or too little
// memory for the libraries' start, ends it with a message rather than a
// fault (ProcessLimits.h).
void MeetTheLimits(int, char**, char**)
{
    IgnoreFileSizeSignal();
    SecureStackLimit(STACK_ROOM_NEEDED, "the player");
    SecureStartRoom(kStartRoom);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const kMeetTheLimits)(int, char**, char**) = MeetTheLimits;

} // namespace

int main(int argc, char** argv)
{
    console_main(argc, argv);
}
