// The process-wide switches that tell the stored-string reader and the
// decompressor which form the data being read has. The game-file reader sets
// the version word and, like the vault's index reader and the saved-variable
// reader, the two string switches; the last reader to set them wins.
#pragma once
#include <cstdint>

// Version word of the game file being played (0 before any game file).
extern uint32_t GameFileVersion;
// Vault minor version: 2 to 5 for vault versions "2.1.2" to "2.1.5", else 0.
extern uint32_t VaultMinorVersion;
// Names are stored strings (else zero-terminated bytes).
extern uint8_t CountedStrings;
// Stored-string characters are scrambled.
extern uint8_t StringsScrambled;

// The four switches as one value, for a reader that must read under a
// format of its own whatever other readers set meanwhile.
struct LoadSwitchSet {
    uint32_t gameFileVersion = 0;
    uint32_t vaultMinorVersion = 0;
    uint8_t countedStrings = 0;
    uint8_t stringsScrambled = 0;

    static LoadSwitchSet Current();
    void Apply() const;
};

// Applies a set of switches for its lifetime and then restores the ones it
// found.
class LoadSwitchScope {
public:
    explicit LoadSwitchScope(const LoadSwitchSet& set) : saved_(LoadSwitchSet::Current()) { set.Apply(); }
    ~LoadSwitchScope() { saved_.Apply(); }
    LoadSwitchScope(const LoadSwitchScope&) = delete;
    LoadSwitchScope& operator=(const LoadSwitchScope&) = delete;

private:
    LoadSwitchSet saved_;
};
