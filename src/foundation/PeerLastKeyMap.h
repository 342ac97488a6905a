// PeerLastKeyMap: each peer's last reported key.
#pragma once
#include <SDL/SDL_keysym.h>
#include "foundation/NetAddress.h"

class PeerLastKeyMap : public HashMap<NetAddress, SDLKey> {};
