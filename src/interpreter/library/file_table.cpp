// The open-file table. Files are opened relative to a descriptor of the game
// folder through the confined opener, which refuses a symbolic link that
// leads out of the folder.
//
// Writing (modes w, a and r+): the stream is a new temporary file in the
// folder (a copy of the old file for a and r+) and closing renames it over
// the file, after flushing it to the disk, unless a write to it was ever
// refused. The temporary file carries the old file's permissions.
#include "interpreter/library/file_table.h"

#include "device/ConfinedFiles.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/library/script_pointer.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/script_handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct FileSlot {
  bool in_use = false;
  uint32_t handle = 0;
  FILE* stream = nullptr;
  char name[FILE_NAME_LIMIT + 1] = {};
  int folder = -1;     // a written file's folder, else -1
  int fd = -1;         // its temporary file, open
  std::string temp;    // the temporary file's name
  std::string target;  // the name the temporary file replaces
  std::string shown;   // the file as messages name it
  bool write_failed = false;
  int write_error = 0;  // the errno of the first refused write
  uint64_t used = 0;    // the number of the latest run begun at its last use
};

FileSlot slots[FILE_SLOTS];
std::string folder_path = ".";

struct Mode {
  char kind = 0;  // r, w or a
  bool update = false;
  bool exclusive = false;
};

// The C mode letters: r, w or a first, then any of + b t x (others are
// ignored, as the host's fopen ignores them).
bool parse_mode(std::string_view text, Mode& mode) {
  if (text.empty() || (text[0] != 'r' && text[0] != 'w' && text[0] != 'a'))
    return false;
  mode.kind = text[0];
  for (char c : text.substr(1)) {
    if (c == '+')
      mode.update = true;
    else if (c == 'x')
      mode.exclusive = mode.kind == 'w';
  }
  return true;
}

const char* stream_mode(const Mode& mode) {
  switch (mode.kind) {
    case 'r': return mode.update ? "r+" : "r";
    case 'w': return mode.update ? "w+" : "w";
    default: return mode.update ? "a+" : "a";
  }
}

int open_folder() {
  return confined_folder_open(folder_path.c_str());
}

// Copies in pieces; gives up when the running script's time limit passes
// (a script can ask for copies of a large file over and over).
bool copy_file(int from, int to) {
  char buffer[65536];
  for (uint32_t pieces = 1;; pieces++) {
    if (pieces % (LIBRARY_STEP / sizeof buffer) == 0 && vm_time_expired())
      return false;
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got == 0)
      return true;
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno != EINTR)
        return false;
      if (put > 0)
        done += put;
    }
  }
}

// A written file's stream reaches its temporary file through these, so that
// a write refused at any flush (a full disk, a file size limit), whichever
// call of the script made the flush, is known when the stream closes: the
// host's stream drops what it held then, and a later flush may succeed.
ssize_t temp_read(void* cookie, char* buffer, size_t size) {
  int fd = static_cast<FileSlot*>(cookie)->fd;
  for (;;) {
    ssize_t got = read(fd, buffer, size);
    if (got >= 0 || errno != EINTR)
      return got;
  }
}

ssize_t temp_write(void* cookie, const char* buffer, size_t size) {
  auto* slot = static_cast<FileSlot*>(cookie);
  size_t done = 0;
  while (done < size) {
    ssize_t put = write(slot->fd, buffer + done, size - done);
    if (put > 0) {
      done += size_t(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      if (!slot->write_failed) {
        slot->write_failed = true;
        slot->write_error = put < 0 ? errno : EIO;
      }
      break;
    }
  }
  // Fewer bytes than asked marks the host's stream as failed.
  return ssize_t(done);
}

int temp_seek(void* cookie, off64_t* offset, int whence) {
  off_t at = lseek(static_cast<FileSlot*>(cookie)->fd, *offset, whence);
  if (at < 0)
    return -1;
  *offset = at;
  return 0;
}

int temp_close(void* cookie) {
  auto* slot = static_cast<FileSlot*>(cookie);
  int fd = slot->fd;
  slot->fd = -1;
  return close(fd);
}

// The stream of a written file's temporary file in the slot, in the
// script's mode (a: every write at the end, as the host's fdopen makes it).
FILE* open_temp_stream(FileSlot& slot, int fd, const Mode& mode) {
  if (mode.kind == 'a')
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND);
  slot.fd = fd;
  slot.write_failed = false;
  slot.write_error = 0;
  FILE* stream = fopencookie(&slot, stream_mode(mode), {temp_read, temp_write, temp_seek, temp_close});
  if (stream == nullptr)
    slot.fd = -1;
  return stream;
}

// Opens a file of the game folder into a slot (not yet marked in use); false
// when the open fails.
bool open_into(FileSlot& slot, std::string_view path, std::string_view mode_text) {
  Mode mode;
  std::string name;
  if (!parse_mode(mode_text, mode) || !game_file_name(path, name))
    return false;
  int folder = open_folder();
  if (folder < 0)
    return false;
  std::string target = confined_existing_name(folder, name);

  if (mode.kind == 'r' && !mode.update) {
    struct stat status;
    int fd = confined_open_regular(folder, target, status);
    close(folder);
    if (fd < 0)
      return false;
    FILE* stream = fdopen(fd, "r");
    if (stream == nullptr) {
      close(fd);
      return false;
    }
    slot.stream = stream;
    return true;
  }

  struct stat status;
  int old_file = confined_open_regular(folder, target, status);
  bool exists = old_file >= 0;
  if ((!exists && errno != ENOENT) || (!exists && mode.kind == 'r') || (exists && mode.exclusive)) {
    if (exists)
      close(old_file);
    close(folder);
    return false;
  }
  std::string temp;
  int fd = confined_create_temp(folder, temp);
  bool ready = fd >= 0;
  if (ready && exists) {
    if (mode.kind != 'w')
      ready = copy_file(old_file, fd);
    if (ready)
      fchmod(fd, status.st_mode & 07777);
  }
  if (exists)
    close(old_file);
  FILE* stream = nullptr;
  if (ready) {
    lseek(fd, 0, mode.kind == 'a' ? SEEK_END : SEEK_SET);
    stream = open_temp_stream(slot, fd, mode);
  }
  if (stream == nullptr) {
    if (fd >= 0) {
      close(fd);
      unlinkat(folder, temp.c_str(), 0);
    }
    close(folder);
    return false;
  }
  slot.stream = stream;
  slot.folder = folder;
  slot.temp = temp;
  slot.target = target;
  slot.shown = folder_path == "." ? target : folder_path + "/" + target;
  return true;
}

// Closes the slot's stream; a written file replaces its target only when
// every byte reached the disk. When it does not, *error (if given) is the
// errno of the first step that failed.
int close_stream(FileSlot& slot, int* error = nullptr) {
  int result = 0, failure = 0;
  auto fail = [&](int code) {
    if (result == 0)
      failure = code;
    result = EOF;
  };
  if (slot.folder >= 0) {
    // A write refused at an earlier flush lost what the stream held then.
    bool flushed = std::fflush(slot.stream) == 0;
    if (slot.write_failed)
      fail(slot.write_error);
    else if (!flushed || fsync(slot.fd) != 0)
      fail(errno);
  }
  if (std::fclose(slot.stream) != 0)
    fail(errno);
  slot.stream = nullptr;
  if (slot.folder >= 0) {
    if (result != 0) {
      unlinkat(slot.folder, slot.temp.c_str(), 0);
    } else if (!confined_replace(slot.folder, slot.temp, slot.target)) {
      fail(errno);
    }
    close(slot.folder);
    slot.folder = -1;
    slot.temp.clear();
    slot.target.clear();
  }
  slot.write_failed = false;
  slot.write_error = 0;
  if (error != nullptr)
    *error = failure;
  return result;
}

// Says of a written file that could not be put in place which it is and
// why (its old file stays whole).
void say_unwritten(const std::string& shown, int error) {
  message_forward("Couldn't write %s: %s\n", shown.c_str(), error != 0 ? std::strerror(error) : "a write to it failed");
}

// Closes the slot's stream as close_stream does and names a written file
// that could not be put in place.
int close_and_say(FileSlot& slot) {
  bool written = slot.folder >= 0;
  int error = 0;
  int result = close_stream(slot, &error);
  if (result != 0 && written)
    say_unwritten(slot.shown, error);
  return result;
}

// Closes the stream without putting what it wrote in place: the old file
// stays as it was, and the temporary file goes.
void drop_stream(FileSlot& slot) {
  std::fclose(slot.stream);
  slot.stream = nullptr;
  if (slot.folder >= 0) {
    unlinkat(slot.folder, slot.temp.c_str(), 0);
    close(slot.folder);
    slot.folder = -1;
  }
}

void empty_slot(FileSlot& slot) {
  script_handle_release(slot.handle);
  slot = FileSlot();
}

FileSlot* slot_of(uint32_t handle) {
  auto* slot = static_cast<FileSlot*>(script_handle_get(handle, SCRIPT_HANDLE_STREAM));
  if (slot == nullptr || !slot->in_use || slot->handle != handle)
    return nullptr;
  return slot;
}

// Stamps a use of the slot's stream (vm_run_number).
void mark_used(FileSlot& slot) {
  slot.used = vm_run_number();
}

// A run that ended abnormally may have been half-way through writing: the
// files used for writing since it began, by it or by the runs it nested,
// are dropped, old files staying as they were. Files that no part of it
// touched stay open, to be put in place when closed.
void drop_abandoned_writes(uint64_t run) {
  for (int i = 1; i < FILE_SLOTS; i++) {
    FileSlot& slot = slots[i];
    if (!slot.in_use || slot.folder < 0 || slot.used < run)
      continue;
    drop_stream(slot);
    empty_slot(slot);
  }
}

void keep_name(FileSlot& slot, std::string_view path) {
  std::memcpy(slot.name, path.data(), path.size());
  slot.name[path.size()] = 0;
}

}  // namespace

void file_table_set_folder(const char* folder) {
  folder_path = folder != nullptr && folder[0] != 0 ? folder : ".";
}

const std::string& file_table_folder() {
  return folder_path;
}

bool game_file_name(std::string_view path, std::string& name) {
  return path.size() <= FILE_NAME_LIMIT && confined_name_part(path, name);
}

uint32_t file_table_open(std::string_view path, std::string_view mode) {
  if (path.size() > FILE_NAME_LIMIT)
    return 0;
  for (int i = 1; i < FILE_SLOTS; i++)
    if (slots[i].in_use && path == slots[i].name)
      return slots[i].handle;
  int free_slot = 1;
  while (free_slot < FILE_SLOTS && slots[free_slot].in_use)
    free_slot++;
  if (free_slot == FILE_SLOTS)
    return 0;
  FileSlot& slot = slots[free_slot];
  if (!open_into(slot, path, mode))
    return 0;
  vm_set_abandon_listener(drop_abandoned_writes);
  slot.handle = script_handle_new(SCRIPT_HANDLE_STREAM, &slot);
  if (slot.handle == 0) {
    // The call fails: a file opened for writing keeps its old contents.
    drop_stream(slot);
    slot = FileSlot();
    return 0;
  }
  slot.in_use = true;
  mark_used(slot);
  keep_name(slot, path);
  return slot.handle;
}

uint32_t file_table_reopen(uint32_t handle, std::string_view path, std::string_view mode) {
  FileSlot* slot = slot_of(handle);
  if (slot == nullptr)
    return 0;
  close_and_say(*slot);
  if (path.size() > FILE_NAME_LIMIT || !open_into(*slot, path, mode)) {
    empty_slot(*slot);
    return 0;
  }
  mark_used(*slot);
  keep_name(*slot, path);
  return handle;
}

FILE* file_table_stream(uint32_t handle) {
  FileSlot* slot = slot_of(handle);
  if (slot == nullptr)
    return nullptr;
  mark_used(*slot);
  return slot->stream;
}

int file_table_close(uint32_t handle) {
  FileSlot* slot = slot_of(handle);
  if (slot == nullptr)
    return EOF;
  int result = close_and_say(*slot);
  empty_slot(*slot);
  return result;
}

void file_table_close_all() {
  // Every file is put in place or dropped before a word is said: the
  // messages may allocate, which the player's shutdown may refuse.
  std::string unwritten[FILE_SLOTS];
  int reasons[FILE_SLOTS];
  int failures = 0;
  for (int i = 1; i < FILE_SLOTS; i++) {
    FileSlot& slot = slots[i];
    if (!slot.in_use)
      continue;
    bool written = slot.folder >= 0;
    int error = 0;
    if (close_stream(slot, &error) != 0 && written) {
      unwritten[failures].swap(slot.shown);
      reasons[failures++] = error;
    }
    empty_slot(slot);
  }
  for (int i = 0; i < failures; i++)
    say_unwritten(unwritten[i], reasons[i]);
}

int file_table_open_count() {
  int count = 0;
  for (int i = 1; i < FILE_SLOTS; i++)
    count += slots[i].in_use ? 1 : 0;
  return count;
}

void file_table_use_openat2(bool use) {
  confined_use_openat2(use);
}
