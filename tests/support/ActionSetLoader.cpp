/*
 * Writes a description out as record bytes for the given version, then parses them with the
 * engine's reader under load switches set for that same version.
 */
#include "support/ActionSetLoader.h"

#include <vector>

#include "actions/ActionSet.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"

ActionSet* LoadActionSetRecord(const ActionSetDesc& d, uint32_t version)
{
    std::vector<uint8_t> bytes = WriteActionSetRecord(d, GameStrings(version));
    LoadSwitchSet switches;
    switches.gameFileVersion = version;
    switches.countedStrings = version >= 15;
    switches.stringsScrambled = version >= 16;
    LoadSwitchScope scope(switches);
    ByteReader in(bytes.data(), bytes.size());
    auto* set = new ActionSet;
    if (ActionSet::Load(set, in, version))
        return set;
    // Unregister only when the name maps to this very object, so another set registered under that
    // name stays.
    if (ActionSet** s = AllActionSets.Find(set->name); s && *s == set)
        AllActionSets.Remove(set->name);
    delete set;
    return nullptr;
}
