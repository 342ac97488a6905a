// Writes pictures as PNG files so that a person can look at what a test
// drew: 8-bit RGBA, one IDAT chunk deflated by zlib, no filtering. Pixels
// come as 0xAARRGGBB words or as RGB565 rows of an SDL surface.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Surface;

bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& argb);
bool WritePng565(const std::string& path, const SDL_Surface* surface);
// The folder of the pictures tests write, made on first use: "pictures"
// beside the test program (build/<type>/tests/pictures).
std::string PictureFolder();
