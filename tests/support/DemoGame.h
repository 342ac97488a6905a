// The demo game: a small game described here and written with the project's
// own writers (a vault of generated sprites, a game file, a package with
// embedded media). scripts/build.sh writes it at build time with the
// make_demo program, and the README's first command starts the player on
// it; the window tests run it too.
//
// A ship flies among spinning rocks under twinkling stars on a dark sky.
// What each subsystem adds to the game is described beside its part below;
// the parts whose subsystems the player does not have yet are left out of
// the package (the game still loads and runs without them).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/PackageWriter.h"

// Game positions: the view's centre is (0, 0), as in games of the tool.
struct DemoActor {
    std::string name;  // actor name
    int32_t clone = 0;
    int32_t x = 0, y = 0;
};

struct DemoGame {
    PackageDescription package;
    uint16_t width = 320, height = 240, fps = 30;
    std::string title = "Pelmora Demo";
    uint32_t background = 0xFF101830; // 0xAARRGGBB
    std::vector<DemoActor> actors;     // where each actor starts
};

// The demo as the player reads it.
DemoGame MakeDemoGame();
// The bytes of its package, a data file (no executable in front).
std::vector<uint8_t> DemoPackageBytes();
