// KeyActionMap: an action set's key-down or key-up handler lists by key code.
#pragma once
#include <SDL/SDL_keysym.h>
#include "foundation/ActionRecordList.h"
#include "foundation/HashMap.h"

class KeyActionMap : public HashMap<SDLKey, ActionRecordList> {};
