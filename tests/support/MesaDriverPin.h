// Mesa loads its DRI driver (llvmpipe) for the first EGL display and unloads
// it again when the last one is terminated. The leak checker then finds the
// driver's one-time allocations with frames in a module that is gone and
// reports them as leaks it cannot name. Tests that make GL contexts keep the
// driver loaded for the whole run, so that those blocks stay reachable
// through the driver's own globals.
// They also wait at exit for the driver's threads to be gone before the
// leak checker stops every thread to scan them.
#pragma once

void KeepMesaDriverLoaded();
