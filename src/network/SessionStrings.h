// The string table and the string coder of the network session. Every
// machine of a session must code names alike, so the code of language 0 is
// built from fixed byte weights, tuned for actor names (lower-case letters
// first, then capitals, digits, spaces and underscores); every byte value
// has a code. No operation adds texts to the table, so names travel coded.
#pragma once
#include <cstdint>

// The limits that texts are coded with (at most limit - 1 characters): the
// names of messages and script variables, the names in actor state
// records, and the game identity.
inline constexpr int32_t kNameLimit = 33;
inline constexpr int32_t kStateNameLimit = 34;
inline constexpr int32_t kIdentityLimit = 36;

class HuffmanStringCoder;
class StringTable;

// The byte weights the code of language 0 is built from.
const uint32_t* SessionNameWeights();
HuffmanStringCoder& SessionStringCoder();
const StringTable& SessionStringTable();
