// CRC-32 of saved variable files and of the device-identifier text: the
// standard reflected CRC-32 (polynomial 0xEDB88320, initial register and final
// complement all ones), the CRC of zlib and PNG.
#pragma once
#include <cstdint>

struct SDL_RWops;

// The table is built at compile time; this initialisation entry point of the
// interface does nothing.
void crc32_init_table();
// The 256-entry byte table (entry i is the register step for byte i).
const uint32_t* crc32_table();
// CRC of length bytes at data; 0 or fewer bytes give 0.
uint32_t crc32_buffer(const void* data, int32_t length);
// Continues a CRC over more bytes: crc32_update(crc32_buffer(a), b) is the CRC
// of a followed by b.
uint32_t crc32_update(uint32_t crc, const void* data, int32_t length);
// CRC of a file's bytes from offset 8 to its end, or 0 when the path is empty,
// the file cannot be opened, holds 8 bytes or fewer, or cannot be read whole.
uint32_t crc32_file_from8(const char* path);

// The file CRC opens files through this hook (default: SDL_RWFromFile with
// mode "rb"); the game control installs its packed-file aware opener.
using Crc32FileOpener = SDL_RWops* (*)(const char* path);
void crc32_set_file_opener(Crc32FileOpener opener);
