// The keys the player holds: the pressed-key map (keys down now) and the
// recent-key list (the codes of the last twelve key presses, most recent
// first), which the key combinations of key-down handlers test. The engine's
// event handling enters a key here before the actors' key events run and
// removes it on release; once per tick it delivers the held keys again.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/PressedKeyMap.h"

class Actor;

inline constexpr int32_t kRecentKeyCount = 12;

extern PressedKeyMap PressedKeys;
extern int32_t RecentKeys[kRecentKeyCount];

// A key went down: it enters the pressed-key map and the front of the
// recent-key list.
void NoteKeyPressed(int32_t key);
// A key went up: it leaves the pressed-key map.
void NoteKeyReleased(int32_t key);
// No key held and twelve zeros in the recent-key list.
void ResetKeyState();
// Twelve zeros in the recent-key list (a game is loaded); the keys held stay
// held until they are released.
void ResetRecentKeys();
// The held keys of one tick: every alive, activated actor of every name of
// the key-down registry, with its key-down event enabled, gets the key-down
// handlers of every pressed key with held index 1, 2, 3, ... in the map's
// order, each key with a new event serial and as an input event.
void DeliverHeldKeys();
void DeliverHeldKeysToActor(Actor* actor);
