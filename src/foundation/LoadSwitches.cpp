// Storage of the load switches; see LoadSwitches.h.
#include "foundation/LoadSwitches.h"

// Keeps four load switches as globals that start at zero; Current copies them into a set and Apply
// writes one back, so a caller can save and restore them.
uint32_t GameFileVersion = 0;
uint32_t VaultMinorVersion = 0;
uint8_t CountedStrings = 0;
uint8_t StringsScrambled = 0;

// The braces fill the set by position, so a reordering of its members must be matched here.
LoadSwitchSet LoadSwitchSet::Current() {
    return LoadSwitchSet{GameFileVersion, VaultMinorVersion, CountedStrings, StringsScrambled};
}

// Overwrites all four globals, so changes made to them since the set was taken are lost.
void LoadSwitchSet::Apply() const {
    GameFileVersion = gameFileVersion;
    VaultMinorVersion = vaultMinorVersion;
    CountedStrings = countedStrings;
    StringsScrambled = stringsScrambled;
}
