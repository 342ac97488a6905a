// Packed-file streams: the data streams through which the player reads its
// game package and every file a game opens by name. A package carries the
// game's images, sounds and music as embedded files; every open by name
// looks in the installed package's table of embedded files first and reads a
// match as a read-only window (a sub-stream) onto the one package stream,
// as if it were a file on disk. Otherwise it opens the file on disk, through
// a read-only memory mapping where it can.
//
// The streams are SDL_RWops records of our own kinds (file, memory, mapped
// file, sub-stream), so SDL, SDL_mixer and the vault read them like any
// other. The package stream is shared: the vault, the game-file reader and
// every sub-stream read it at once, each from its own position. The direct
// users (vault, game file) share the stream's own position; a sub-stream
// keeps its own and the shared stream is moved under it only when it reads.
// One process-wide lock serialises every operation on these streams, so the
// music thread can stream an embedded file while the main thread reads the
// vault; a large read takes it piece by piece (256 KiB at a time), so that
// music streamed on the mixer's thread never waits for a whole large read.
//
// Sharing is counted: RetainStream adds a share, SDL_RWclose gives one back,
// and the stream is really closed when the last share goes. Each sub-stream
// holds a share of its package stream, so it stays readable after the table
// moves on to another package.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>

// One embedded file of the installed package, in directory order.
struct PackedFileEntry {
    uint32_t offset = 0; // from the packed base
    uint32_t size = 0;
    std::string name;    // as the game names it
    PackedFileEntry* next = nullptr;
};

// Installs the embedded-file table of a package: entries (a list the table
// takes over) lie at base + offset in stream, which gets a share of its own.
// The previous table and its share are released.
void pack_table_install(SDL_RWops* stream, uint32_t base, PackedFileEntry* entries);
// Frees the entries of the table (the stream share stays).
void pack_table_free();
// Releases the whole table: entries and stream share.
void pack_table_uninstall();
bool pack_table_installed();

// A sub-stream on the embedded file of that name ('/' and '\' equal, case
// significant), or null: no table, no match, or a mode that does not begin
// with "rb".
SDL_RWops* pack_open(const char* name, const char* mode);

// The openers of the player. rw_from_file, SDL's opener by name: the
// embedded file, else the file on disk as named (separators normalised,
// case-insensitive match), else null with "Couldn't open %s". Files a game
// names go through open_confined instead.
SDL_RWops* rw_from_file(const char* name, const char* mode);
// A stream over a stdio file, which it closes when the stream closes.
SDL_RWops* rw_from_fp(FILE* file);
// A stream over [buffer, buffer + size), which stays the caller's. With a
// null buffer and size 0 the stream is growable: it owns a buffer that grows
// as it is written or sought past its end (rw_mem_contents reads it).
SDL_RWops* rw_from_mem(void* buffer, int size);
bool rw_mem_contents(SDL_RWops* stream, const uint8_t** data, size_t* size);
// The read opener of the user's own files (the package the player was
// started with, the player's file): the embedded file, else the regular
// disk file at path, mapped read-only (its own length) where it can, else
// through stdio; else null with "Couldn't open %s".
SDL_RWops* open_mapped_or_packed(const char* path);
// The read opener of a disk file a game names: name (separators normalised)
// beneath folder and confined to it (see device/ConfinedFiles.h), another
// case of its last component where the exact name is missing; a regular
// file only, read as open_mapped_or_packed reads it.
SDL_RWops* open_confined(const char* folder, const char* name);

// Byte access in the stream's own terms: the byte as 0..255, or -1 at the
// end or on error; putc answers c, or -1 when it cannot write.
int rw_getc(SDL_RWops* stream);
int rw_putc(SDL_RWops* stream, int c);

// Adds a share to one of our file or memory streams (and returns it).
SDL_RWops* RetainStream(SDL_RWops* stream);
// The number of shares of one of our streams (0 for any other stream).
int StreamShares(SDL_RWops* stream);
// Streams of our kinds open now, for leak checks.
int OpenStreamCount();

// Timing of the stream lock, for benchmarks: while on, the longest time one
// operation held the lock (nanoseconds since the measurement was turned on).
void stream_lock_measure(bool on);
uint64_t stream_lock_longest_hold_ns();
