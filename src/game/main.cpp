// The player's executable.
#include "game/PlayerMain.h"

int main(int argc, char** argv)
{
    console_main(argc, argv);
}
