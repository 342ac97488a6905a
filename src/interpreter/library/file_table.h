// The open-file table of script stdio: nine slots (1 to 9; slot 0 is never
// used), each a host stream, the path as the script wrote it, and the
// stream handle that scripts hold (a script never sees a host pointer).
//
// Script files live in the game folder, a setting of the embedder (the
// current directory until it is set). A path names the file of its last
// component (after its last `/` or `\`) there, whatever folders it names
// before, as games for the handheld write "\My Documents\save.txt"; a last
// component that is empty, `.` or `..` is refused, and the file is opened so
// that no symbolic link can lead out of the folder. A file opened for
// writing is written to a temporary file in the folder, which replaces the
// file only when the stream is closed: a script that stops half-way, a
// refused open or a failed write never leaves a file replaced in part. A
// run that ends abnormally (any fault, its time limit, a stop request) may
// have been half-way through: the files used for writing since it began,
// by it or by the runs nested in it, are dropped as it ends. Files that
// runs which ended normally left open are put in place when the table is
// closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

enum { FILE_SLOTS = 10, FILE_NAME_LIMIT = 255 };

// The folder script files live in; NULL or "" is the current directory.
// Streams already open keep their folder.
void file_table_set_folder(const char* folder);
const std::string& file_table_folder();

// The name in the game folder that a script's path stands for (its last
// component), or false when the path is refused. Backslashes count as
// slashes.
bool game_file_name(std::string_view path, std::string& name);

// fopen: a slot whose path equals `path` gives its stream again, whatever
// the mode; else the file is opened into the first free slot. Returns the
// stream handle, or 0 when the path or mode is refused, no slot is free
// (nothing is opened then) or the open fails.
uint32_t file_table_open(std::string_view path, std::string_view mode);

// freopen: closes the stream of a slot and opens `path` into the same slot
// under the same handle; the slot is emptied (and 0 returned) when that
// fails or the handle names no slot.
uint32_t file_table_reopen(uint32_t handle, std::string_view path, std::string_view mode);

// The host stream of a handle that names an open slot, else NULL.
FILE* file_table_stream(uint32_t handle);

// fclose: flushes and closes, puts a written file in place of the old one,
// and empties the slot. 0, or -1 when the handle names no slot or a written
// file could not be put in place: the old file then stays, and a run-time
// message says which file and why, as file_table_close_all does. freopen
// closes a slot's stream the same way.
int file_table_close(uint32_t handle);

// Closes every open stream as file_table_close does (the engine's shutdown,
// and the start of the first compile), then says of each written file that
// could not be put in place which it is and why, one run-time message each
// (the old file stays whole).
void file_table_close_all();

int file_table_open_count();

// Tests: false makes opens check what they opened by hand, as on kernels
// without openat2.
void file_table_use_openat2(bool use);
