// Confined opens. With openat2 the kernel resolves the whole name beneath
// the folder and refuses any step out of it, including through a link; no
// check of ours can race with a link swapped in between. The fallback opens
// first and then reads the path of what it opened from /proc, so it too
// judges the file really opened rather than a name that may change.
#include "device/ConfinedFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace {

std::atomic<bool> openat2_wanted{true};
std::atomic<uint32_t> temp_counter{0};

constexpr char kTempPrefix[] = ".pelmora-";
constexpr char kTempSuffix[] = ".tmp";
// An earlier player's save wrote NAME.pelTmpPID beside its file.
constexpr char kSaveTempMark[] = ".pelTmp";

bool real_path_of(int fd, std::string& path) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buffer[PATH_MAX];
  ssize_t length = readlink(link, buffer, sizeof buffer - 1);
  if (length <= 0)
    return false;
  path.assign(buffer, static_cast<size_t>(length));
  return true;
}

// Whether the file open as fd lies in the folder open as folder (or is it).
bool lies_beneath(int folder, int fd) {
  std::string root, path;
  if (!real_path_of(folder, root) || !real_path_of(fd, path) || root[0] != '/' || path[0] != '/')
    return false;
  if (root == "/")
    return true;
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// After an open found nothing: whether the name would still have led out,
// through a parent that lies outside or a link at its end that points to
// something missing. Such a name is refused rather than reported missing,
// since a writer would otherwise go on to create it.
bool missing_name_leads_out(int folder, const std::string& name) {
  size_t slash = name.rfind('/');
  int parent = folder;
  if (slash != std::string::npos) {
    parent = openat(folder, name.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
      return false;
    if (!lies_beneath(folder, parent)) {
      close(parent);
      return true;
    }
  }
  std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  struct stat entry;
  bool link = fstatat(parent, leaf.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode);
  if (parent != folder)
    close(parent);
  return link;
}

int open_checked(int folder, const std::string& name, int flags, mode_t mode) {
  if (!name.empty() && name[0] == '/') {
    errno = EXDEV;
    return -1;
  }
  if (flags & O_CREAT) {
    // A file made before the check could lie outside already: creation
    // takes a name of the folder itself and never a link.
    if (name.find('/') != std::string::npos) {
      errno = EXDEV;
      return -1;
    }
    flags |= O_NOFOLLOW;
  }
  // Truncation waits for the check: the file opened may lie outside.
  int fd = openat(folder, name.c_str(), flags & ~O_TRUNC, mode);
  if (fd < 0) {
    if (errno == ENOENT && missing_name_leads_out(folder, name))
      errno = EXDEV;
    return -1;
  }
  if (!lies_beneath(folder, fd)) {
    close(fd);
    errno = EXDEV;
    return -1;
  }
  if ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY) {
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0) {
      int error = errno;
      close(fd);
      errno = error;
      return -1;
    }
  }
  return fd;
}

// The number written in the digits at p (end: the first character after
// them), or -1 when there are none or it is no process id.
long process_id_at(const char* p, const char** end) {
  long value = 0;
  const char* start = p;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    if (value > INT_MAX)
      return -1;
    p++;
  }
  *end = p;
  return p == start || value <= 0 ? -1 : value;
}

// The process id in the name of a temporary file, or -1 for any other name.
long temp_writer(const char* name) {
  const char* end = nullptr;
  if (std::strncmp(name, kTempPrefix, sizeof kTempPrefix - 1) == 0) {
    long pid = process_id_at(name + sizeof kTempPrefix - 1, &end);
    if (pid < 0 || *end != '-')
      return -1;
    const char* counter = end + 1;
    const char* after = counter;
    while (*after >= '0' && *after <= '9')
      after++;
    return after > counter && std::strcmp(after, kTempSuffix) == 0 ? pid : -1;
  }
  const char* mark = nullptr;
  for (const char* p = std::strstr(name, kSaveTempMark); p; p = std::strstr(p + 1, kSaveTempMark))
    mark = p;
  if (mark == nullptr || mark == name)
    return -1;
  long pid = process_id_at(mark + sizeof kSaveTempMark - 1, &end);
  return pid >= 0 && *end == 0 ? pid : -1;
}

bool process_runs(long pid) {
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

bool confined_name_part(std::string_view name, std::string& part) {
  size_t cut = name.find_last_of("/\\");
  part = std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
  return !part.empty() && part != "." && part != "..";
}

int confined_folder_open(const char* folder) {
  return open(folder != nullptr && folder[0] != 0 ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int confined_open(int folder, const std::string& name, int flags, mode_t mode) {
  if (openat2_wanted.load(std::memory_order_relaxed)) {
    open_how how = {};
    how.flags = static_cast<uint64_t>(flags);
    // openat2 refuses a mode where nothing is created.
    how.mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
      return static_cast<int>(fd);
  }
  return open_checked(folder, name, flags, mode);
}

std::string confined_existing_name(int folder, const std::string& name) {
  size_t slash = name.rfind('/');
  if (slash == 0 || slash + 1 == name.size() || name.empty())
    return name;
  std::string parent = slash == std::string::npos ? "." : name.substr(0, slash);
  std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  int listing = confined_open(folder, parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0)
    return name;
  struct stat entry;
  if (fstatat(listing, leaf.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    close(listing);
    return name;
  }
  DIR* directory = fdopendir(listing);
  if (directory == nullptr) {
    close(listing);
    return name;
  }
  std::string found = leaf;
  while (dirent* item = readdir(directory)) {
    if (strcasecmp(item->d_name, leaf.c_str()) == 0) {
      found = item->d_name;
      break;
    }
  }
  closedir(directory);
  return slash == std::string::npos ? found : name.substr(0, slash + 1) + found;
}

int confined_open_regular(int folder, const std::string& name, struct stat& status) {
  int fd = confined_open(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return -1;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

namespace {

// The folders this process made temporary files in, each open on a
// descriptor of its own, for the ends that skip the normal teardown
// (confined_remove_own_temps): those read the list without a lock and
// without allocating. A game writes beneath its own folder, so a few
// places suffice; a folder past them is swept by the next player's start.
constexpr int kTempFolderPlaces = 16;
std::mutex temp_folders_lock;  // the writers of the list
struct TempFolder {
  dev_t device = 0;
  ino_t inode = 0;
};
TempFolder temp_folder_ids[kTempFolderPlaces];
std::atomic<int> temp_folder_fds[kTempFolderPlaces];
std::atomic<int> temp_folder_count{0};

void note_temp_folder(int folder) {
  struct stat status;
  if (fstat(folder, &status) != 0)
    return;
  std::lock_guard<std::mutex> hold(temp_folders_lock);
  int count = temp_folder_count.load();
  for (int i = 0; i < count; i++)
    if (temp_folder_ids[i].device == status.st_dev && temp_folder_ids[i].inode == status.st_ino)
      return;
  if (count == kTempFolderPlaces)
    return;
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  temp_folder_ids[count] = {status.st_dev, status.st_ino};
  temp_folder_fds[count].store(fd);
  temp_folder_count.store(count + 1);
}

// The layout getdents64 fills in.
struct LinuxDirent64 {
  uint64_t inode;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[];
};

}  // namespace

void confined_remove_own_temps() {
  long own = static_cast<long>(getpid());
  int count = temp_folder_count.load();
  for (int i = 0; i < count; i++) {
    int folder = temp_folder_fds[i].load();
    if (lseek(folder, 0, SEEK_SET) != 0)
      continue;
    alignas(LinuxDirent64) char buffer[4096];
    for (;;) {
      long got = syscall(SYS_getdents64, folder, buffer, sizeof buffer);
      if (got <= 0)
        break;
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
        at += entry->length;
        if (temp_writer(entry->name) != own)
          continue;
        struct stat status;
        bool regular = entry->type == DT_REG ||
                       (entry->type == DT_UNKNOWN && fstatat(folder, entry->name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISREG(status.st_mode));
        if (regular)
          unlinkat(folder, entry->name, 0);
      }
    }
  }
}

int confined_create_temp(int folder, std::string& name) {
  note_temp_folder(folder);
  for (int attempt = 0; attempt < 100; attempt++) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%ld-%u%s", kTempPrefix, static_cast<long>(getpid()), ++temp_counter,
                  kTempSuffix);
    int fd = openat(folder, text, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      name = text;
      return fd;
    }
    if (errno != EEXIST)
      return -1;
  }
  return -1;
}

bool confined_replace(int folder, const std::string& temp, const std::string& target) {
  // renameat replaces a link named target by the file; it never follows it.
  if (renameat(folder, temp.c_str(), folder, target.c_str()) != 0) {
    int error = errno;
    unlinkat(folder, temp.c_str(), 0);
    errno = error;
    return false;
  }
  // The rename itself reaches the disk with the folder.
  fsync(folder);
  return true;
}

int confined_remove_stale_temps(int folder) {
  int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0)
    return 0;
  DIR* directory = fdopendir(listing);
  if (directory == nullptr) {
    close(listing);
    return 0;
  }
  long own = static_cast<long>(getpid());
  int removed = 0;
  while (dirent* item = readdir(directory)) {
    long pid = temp_writer(item->d_name);
    if (pid < 0 || pid == own || process_runs(pid))
      continue;
    struct stat entry;
    if (fstatat(folder, item->d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(entry.st_mode) &&
        unlinkat(folder, item->d_name, 0) == 0)
      removed++;
  }
  closedir(directory);
  return removed;
}

namespace {

// The folders swept this run, by their identity on disk.
std::mutex swept_lock;
std::set<std::pair<dev_t, ino_t>> swept_folders;

}  // namespace

int confined_remove_stale_temps_once(int folder) {
  struct stat status;
  if (fstat(folder, &status) != 0)
    return 0;
  {
    std::lock_guard<std::mutex> hold(swept_lock);
    if (!swept_folders.emplace(status.st_dev, status.st_ino).second)
      return 0;
  }
  return confined_remove_stale_temps(folder);
}

void confined_forget_swept_folders() {
  std::lock_guard<std::mutex> hold(swept_lock);
  swept_folders.clear();
}

void confined_use_openat2(bool use) {
  openat2_wanted.store(use, std::memory_order_relaxed);
}
