/*
 * Keeps a name pointer and a down byte for each key code in two arrays indexed by the code itself.
 * Names come from SDL for the low codes and from a fixed table for codes from 400 up; codes 323 to
 * 399 stay null. key_names_init wipes everything and fills what it can, and key_name tries the SDL
 * part again while it is still unfilled.
 */
#include "device/KeyNames.h"

#include <SDL/SDL.h>

#include <cstring>

namespace {

const char* names[kKeyCodeCount];
uint8_t states[kKeyCodeCount];
uint32_t modifiers = 0;
bool sdlNamesFilled = false;

// The handheld names 400 to 407 are padded to 12 characters so that they
// line up in the authoring tool's key lists.
const char* const extendedNames[kKeyCodeCount - 400] = {
    "Pocket Up   ",
    "Pocket Down ",
    "Pocket Left ",
    "Pocket Right",
    "Pocket A    ",
    "Pocket B    ",
    "Pocket C    ",
    "Pocket Start",
    "Pocket Auxiliary Key 1",
    "Pocket Auxiliary Key 2",
    "Pocket Auxiliary Key 3",
    "Pocket Auxiliary Key 4",
    "Pocket Auxiliary Key 5",
    "Pocket Auxiliary Key 6",
    "Pocket Auxiliary Key 7",
    "Pocket Auxiliary Key 8",
    "any key",
    "All keys are pressed",
    "Keys are pressed in order",
    "At least one key is pressed",
    "GP2X Joystick Up",
    "GP2X Joystick Down",
    "GP2X Joystick Left",
    "GP2X Joystick Right",
    "GP2X Joystick Up Left",
    "GP2X Joystick Up Right",
    "GP2X Joystick Down Left",
    "GP2X Joystick Down Right",
    "GP2X Joystick Click",
    "GP2X Button A",
    "GP2X Button B",
    "GP2X Button X",
    "GP2X Button Y",
    "GP2X Button L",
    "GP2X Button R",
    "GP2X Start",
    "GP2X Select",
    "GP2X Volume Up",
    "GP2X Volume Down",
};

// SDL answers "unknown key" for a code it has no name for (and for every
// code before its video start); that text is not a name.
void FillSdlNames()
{
    // Without video the flag stays false, so a later key_name call tries again; once filled, the
    // loop is not repeated until key_names_init clears the flag.
    if (sdlNamesFilled || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    for (int code = 0; code < kSdlKeyCount; ++code) {
        const char* n = SDL_GetKeyName((SDLKey)code);
        names[code] = (n && std::strcmp(n, "unknown key") != 0) ? n : nullptr;
    }
    sdlNamesFilled = true;
}

bool InTable(int code) { return code >= 0 && code < kKeyCodeCount; }

}  // namespace

int key_names_init()
{
    modifiers = 0;
    std::memset(names, 0, sizeof(names));
    std::memset(states, 0, sizeof(states));
    sdlNamesFilled = false;
    FillSdlNames();
    for (int code = 400; code < kKeyCodeCount; ++code)
        names[code] = extendedNames[code - 400];
    return 0;
}

const char* key_name(int code)
{
    if (!InTable(code))
        return nullptr;
    if (code < kSdlKeyCount)
        FillSdlNames();
    // Covers a lookup made before key_names_init, when the array is still all null: code 404 then
    // reads entry 4, "Pocket A".
    if (code >= 400 && names[code] == nullptr)
        return extendedNames[code - 400];
    return names[code];
}

void key_state_set(int code, bool down)
{
    if (InTable(code))
        states[code] = down ? 1 : 0;
}

uint8_t key_state_get(int code) { return InTable(code) ? states[code] : 0; }

// Hands out the live array, not a copy, so later key_state_set calls show through the same
// pointer.
const uint8_t* key_state_array() { return states; }

void key_modifiers_set(uint32_t m) { modifiers = m; }

uint32_t key_modifiers_get() { return modifiers; }
