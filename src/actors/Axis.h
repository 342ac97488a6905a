// Axis: the root actor of the scene, made once at start-up before any game
// loads; every actor without a parent hangs under it. Moving it scrolls the
// game world and its scale is the game's zoom. It also holds the screen and
// game sizes, the edit grid and the activation-events canvas.
#pragma once
#include <cstdint>

#include "actors/Actor.h"

class ActivationEventsCanvas;
struct ViewGridSettings;

class Axis : public Actor {
public:
    Axis();
    ~Axis();

    // The screen size after the display was made again: the axis's and the
    // two full-screen nodes' (its own and the canvas's).
    void SetScreenSize(int32_t w, int32_t h);
    // A new zoom (at least 1/32), keeping the game point under the screen
    // centre in place.
    void SetZoom(double z);
    // Edit mode: snaps a dragged point to the grid when the grid is on and
    // snapping is asked for.
    void SnapToGrid(int32_t& x, int32_t& y) const;
    // The grid values and the last two grid colours of the game file.
    void ApplyGridSettings(const ViewGridSettings& grid);

    double zoom = 1.0;
    // Red, green, blue, alpha.
    uint8_t gridColours[4][4] = {{255, 255, 255, 255}, {200, 200, 200, 255}, {100, 100, 100, 255},
                                 {150, 150, 150, 255}};
    int32_t screenWidth = 0, gameWidth = 0, screenHeight = 0, gameHeight = 0;
    uint8_t gridOn = 0, snapToGrid = 1;
    int32_t gridSpacingX = 20, gridSpacingY = 20;
    ActivationEventsCanvas* eventsCanvas = nullptr; // owned
};

inline constexpr double kMinimumZoom = 1.0 / 32;

// The one Axis while it exists.
extern Axis* TheAxis;
