#include "support/MesaDriverPin.h"

#include <dlfcn.h>

#include <string>

void KeepMesaDriverLoaded()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/dri/", "/usr/lib/aarch64-linux-gnu/dri/", "/usr/lib64/dri/",
                            "/usr/lib/dri/"}) {
        const std::string path = std::string(dir) + "swrast_dri.so";
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
            return;
    }
}
