// Writes the demo game's package (tests/support/DemoGame.cpp describes it).
#include <cstdio>

#include "support/DemoGame.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PACKAGE\n", argc > 0 ? argv[0] : "make_demo");
        return 2;
    }
    if (!WriteFileBytes(argv[1], DemoPackageBytes())) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
