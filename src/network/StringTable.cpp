// The string table's lookup and its two wire forms of a text.
#include "network/StringTable.h"

#include <algorithm>
#include <cstring>

#include "network/BitStream.h"
#include "network/HuffmanStringCoder.h"

// Sorts the texts once, and the other methods build on that order: Find halves its range by
// strcmp, WriteString sends the position Find returns, and ReadString uses the received position
// as a direct index. The machines of a session therefore need tables of the same texts.
StringTable::StringTable(HuffmanStringCoder& coder, std::vector<const char*> texts)
    : coder_(coder), entries_(std::move(texts)) {
    std::sort(entries_.begin(), entries_.end(),
              [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
}

int32_t StringTable::Find(const char* text, bool& found) const {
    int32_t low = 0;
    int32_t high = Count();
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        int order = std::strcmp(entries_[middle], text);
        if (order == 0) {
            found = true;
            return middle;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    // low is now the first entry not less than the text, or Count() when every entry is less.
    found = false;
    return low;
}

void StringTable::WriteString(const char* text, int32_t limit, BitStream& stream) const {
    bool found = false;
    int32_t index = text ? Find(text, found) : 0;
    // The cast below would cut position 256 to 0 and name another text.
    if (found && index < 256) {
        stream.WriteOneBit();
        stream.Write(static_cast<uint8_t>(index));
        return;
    }
    stream.WriteZeroBit();
    coder_.Encode(text, limit, stream, 0);
}

int StringTable::ReadString(char* buffer, int32_t bufferLength, BitStream& stream) const {
    int64_t start = stream.ReadPosition();
    uint8_t inTable = 0;
    if (!stream.ReadBit(inTable))
        return 0;
    if (!inTable) {
        if (coder_.Decode(buffer, bufferLength, stream, 0))
            return 1;
        // Goes back over the leading bit too, so a refused text leaves the stream where the call
        // found it.
        stream.SetReadPosition(start);
        return 0;
    }
    uint8_t index = 0;
    if (!stream.Read(index) || index >= Count()) {
        stream.SetReadPosition(start);
        return 0;
    }
    if (bufferLength > 0) {
        std::strncpy(buffer, entries_[index], static_cast<size_t>(bufferLength));
        buffer[bufferLength - 1] = 0;
    }
    return 1;
}
