// KeyNames: the player's key space of 439 codes. Codes 0 to 322 are SDL
// 1.2's own keys; 400 to 415 the handheld's hardware keys, 416 to 419 the
// key-combination modes of key actions and 420 to 438 named console
// controls. SDL's own tables stop at 322, so the names and the down state of
// the whole space live here, and every lookup is bounded: a code outside
// 0..438 reads as "no name" and "up" and is never used as an index.
#pragma once
#include <cstdint>

inline constexpr int kKeyCodeCount = 439;
// SDL 1.2's key space, 0 .. kSdlKeyCount - 1 (SDLK_LAST).
inline constexpr int kSdlKeyCount = 323;

enum ExtendedKey : int {
    KEY_POCKET_UP = 400,
    KEY_POCKET_DOWN = 401,
    KEY_POCKET_LEFT = 402,
    KEY_POCKET_RIGHT = 403,
    KEY_POCKET_A = 404,
    KEY_POCKET_B = 405,
    KEY_POCKET_C = 406,
    KEY_POCKET_START = 407,
    KEY_POCKET_AUX1 = 408,  // .. KEY_POCKET_AUX8 = 415
    KEY_POCKET_AUX8 = 415,
    KEY_ANY = 416,
    KEY_ALL_PRESSED = 417,
    KEY_PRESSED_IN_ORDER = 418,
    KEY_AT_LEAST_ONE_PRESSED = 419,
    KEY_GP2X_BUTTON_UP = 420,  // .. KEY_GP2X_BUTTON_VOLDOWN = 438
    KEY_GP2X_BUTTON_VOLDOWN = 438,
};

// The keyboard initialisation: clears the modifier state, every name and
// every key state, then fills the names. Codes 0..322 take SDL's own names,
// which SDL knows only once its video subsystem is up; called earlier, the
// SDL part is filled on the first lookup after video start. Returns 0.
int key_names_init();

// The name of a key code, or null when the code has none or lies outside
// 0..438.
const char* key_name(int code);

// Down state of the 439 keys. Setting a code outside the table does nothing;
// reading one gives 0.
void key_state_set(int code, bool down);
uint8_t key_state_get(int code);
// The whole 439-byte state array (read-only).
const uint8_t* key_state_array();

// SDL's modifier bits as the key handling last set them.
void key_modifiers_set(uint32_t modifiers);
uint32_t key_modifiers_get();
