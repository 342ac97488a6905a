// Counted holder of the vault stream.
#include "sprite/GxVaultStream.h"

GxVaultStream* GxVaultStream::Open(SDL_RWops* rw)
{
    GxVaultStream* s = new GxVaultStream;
    s->rw = rw;
    return s;
}

void GxVaultStream::Release()
{
    if (--refs == 0)
        delete this;
}

GxVaultStream::~GxVaultStream()
{
    // Open stores any pointer it is given, null included, and a null stream leaves nothing to
    // close.
    if (rw)
        SDL_RWclose(rw);
}
