#include "support/MesaDriverPin.h"

#include <dirent.h>
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>
#include <string>

namespace {

int ThreadsOfThisProcess()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

// Mesa's worker threads may still be on their way out when the process
// exits. The leak checker's scan at exit stops every thread and reads its
// stack and thread-local blocks; a thread half-way through its exit can
// make that scan fault ("Tracer caught signal 11"). So the exit first waits,
// for a while at most, until the main thread is the only one left.
void WaitForTheOtherThreadsToEnd()
{
    const timespec pause = {0, 1000000};
    for (int waited = 0; waited < 2000 && ThreadsOfThisProcess() > 1; waited++)
        nanosleep(&pause, nullptr);
}

} // namespace

void KeepMesaDriverLoaded()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Handlers run in the reverse order of their registration: this one
    // before the leak checker's, which the sanitizer registered at start-up.
    std::atexit(WaitForTheOtherThreadsToEnd);
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/dri/", "/usr/lib/aarch64-linux-gnu/dri/", "/usr/lib64/dri/",
                            "/usr/lib/dri/"}) {
        const std::string path = std::string(dir) + "swrast_dri.so";
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
            return;
    }
}
