// Helpers of the device-layer tests: a clean device layer over SDL's dummy
// (or X11) video driver, test frames, and the peer that turns frames:
// pixman, compositing a 16-bit image through a quarter-turn transform with
// nearest sampling.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <vector>

// Starts SDL video and puts every device-layer state back to its start.
void ResetDeviceLayer();
// Ends the video mode and SDL.
void EndDeviceLayer();

// A w x h RGB565 frame whose every pixel differs from its neighbours'.
std::vector<uint16_t> TestFrame(int w, int h, uint32_t seed = 1);
// Writes a frame into a surface's rows (its own pitch).
void WriteFrame(SDL_Surface* surface, const std::vector<uint16_t>& frame);
// The pixels of a w x h region of a 16-bit surface at (x, y).
std::vector<uint16_t> ReadRegion(const SDL_Surface* surface, int x, int y, int w, int h);

// The frame turned by pixman: the screen picture of a w x h frame under
// turn (0 none, 1 the frame's top along the left edge, 2 half a turn, 3 the
// top along the right edge).
std::vector<uint16_t> PixmanTurn(const std::vector<uint16_t>& frame, int w, int h, int turn);
