// ConfinedFiles: the one road by which the player opens a file on a game's
// behalf (script files, saved variables, media, games loaded by a game). A
// name is opened relative to a folder and stays beneath it: an absolute
// name, a ".." that climbs out and a symbolic link that leads out are all
// refused with EXDEV, so a link planted in a game folder reaches nothing
// outside it. Links that stay inside are followed. The kernel enforces the
// rule (openat2 with RESOLVE_BENEATH); where openat2 is missing, the file is
// opened and the path it really has is checked against the folder's.
//
// Files are written whole: into a temporary file of the target's folder,
// which is flushed and then renamed over the target. A temporary file's name
// carries its writer's process id; those of processes that no longer run
// are what a killed player left behind.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

// The file that a name a game gives for a file of its own (saved variables,
// a script's fopen) stands for in the game folder: part is what follows the
// name's last '/' or '\', whatever folders it names before; false when that
// is empty, "." or "..".
bool confined_name_part(std::string_view name, std::string& part);

// A descriptor of folder for the calls below (null or "" is the current
// folder), or -1.
int confined_folder_open(const char* folder);

// openat of name (a relative path, '/' separated) beneath folder; -1 with
// errno set, EXDEV for a name that leads out of the folder.
int confined_open(int folder, const std::string& name, int flags, mode_t mode = 0);

// name itself when it exists (as any kind of entry), else the entry of its
// folder that matches its last component without regard to case, else name.
std::string confined_existing_name(int folder, const std::string& name);

// A regular file beneath folder opened for reading, with its status; -1
// otherwise (errno EISDIR for a folder, a pipe or a device, which is never
// waited on).
int confined_open_regular(int folder, const std::string& name, struct stat& status);

// A new, empty temporary file in folder (a name without folder parts, for
// confined_replace), opened for reading and writing.
int confined_create_temp(int folder, std::string& name);

// Removes this process's temporary files from every folder it made one in:
// for the ends that skip the normal teardown (an allocation that cannot be
// met, a refused network peer). Allocates nothing and takes no lock; the
// files being written are lost, the files they were to replace stay whole.
void confined_remove_own_temps();

// Puts the written and flushed temporary file in place of target, both in
// folder, and flushes the folder; false (the temporary file removed, the
// target untouched, errno the rename's) when the rename fails.
bool confined_replace(int folder, const std::string& temp, const std::string& target);

// Removes from folder the temporary files of processes that no longer run:
// this module's and those a save of an earlier player left beside its file
// (NAME.pelTmpPID). Returns how many went.
int confined_remove_stale_temps(int folder);
// The same, once a run for each folder (the first look takes what killed
// players left there; one that dies later is swept by the next run). 0 when
// the folder was swept already.
int confined_remove_stale_temps_once(int folder);
// Tests: every folder is swept again.
void confined_forget_swept_folders();

// Tests: false makes opens check their result by hand, as on kernels
// without openat2.
void confined_use_openat2(bool use);
