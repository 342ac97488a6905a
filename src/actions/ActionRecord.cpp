// The action record's block: typed access to its fields and the reader of
// its stored form, raw or packed, with the fix-ups of older files.
#include "actions/ActionRecord.h"

#include <SDL/SDL_error.h>

#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/Decompressor.h"
#include "foundation/LoadSwitches.h"

double ActionRecord::F64(int32_t at) const
{
    // The half at the lower offset is the low one, and the cast comes before the shift so that the
    // high half is moved in 64 bits. The result does not depend on the host's byte order.
    uint64_t bits = uint64_t(U32(at)) | uint64_t(U32(at + 4)) << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void ActionRecord::SetU16(int32_t at, uint16_t v)
{
    bytes[at] = uint8_t(v);
    bytes[at + 1] = uint8_t(v >> 8);
}

void ActionRecord::SetU32(int32_t at, uint32_t v)
{
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01, which U32 puts together again.
    for (int i = 0; i < 4; i++)
        bytes[at + i] = uint8_t(v >> (8 * i));
}

void ActionRecord::SetF64(int32_t at, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    SetU32(at, uint32_t(bits));
    SetU32(at + 4, uint32_t(bits >> 32));
}

int32_t ActionRecord::TextLength(int32_t at, int32_t width) const
{
    int32_t n = 0;
    // The width is tested before the byte, so a field without a terminator gives its full width
    // and its neighbour is not read.
    while (n < width && bytes[at + n] != 0)
        n++;
    return n;
}

EngineString ActionRecord::Text(int32_t at, int32_t width) const
{
    // One byte more than the whole block, so that even the widest field leaves room for the
    // terminator added below.
    char buffer[kSize + 1];
    int32_t n = TextLength(at, width);
    std::memcpy(buffer, bytes + at, static_cast<size_t>(n));
    buffer[n] = 0;
    return EngineString(buffer);
}

bool ActionRecord::TextEquals(int32_t at, int32_t width, const char* text) const
{
    size_t n = std::strlen(text);
    // Equal lengths are required first: a mere prefix does not match, and a text longer than the
    // field never reaches memcmp.
    return static_cast<int32_t>(n) == TextLength(at, width) && std::memcmp(bytes + at, text, n) == 0;
}

void ActionRecord::SetText(int32_t at, int32_t width, const char* text)
{
    // Clearing first supplies both the padding and the terminator; a null text leaves the field
    // empty.
    std::memset(bytes + at, 0, static_cast<size_t>(width));
    if (!text)
        return;
    // The width must be at least 1. A field of 32 takes 31 characters and keeps its last byte 0.
    size_t n = strnlen(text, static_cast<size_t>(width) - 1);
    std::memcpy(bytes + at, text, n);
}

int32_t ActionRecord::FrameCount() const
{
    int32_t n = bytes[kFrameCount];
    // The count is a byte from the file: 200 gives 10, which keeps Frame inside its array.
    return n > kMaxFrames ? kMaxFrames : n;
}

int32_t ActionRecord::KeyCount() const
{
    int32_t n = 0;
    // The twelve keys fill bytes 46 to 69, just short of the arguments at 72; the limit is tested
    // before the key is read.
    while (n < kMaxKeys && Key(n) != 0)
        n++;
    return n;
}

bool ActionRecord::Read(ActionRecord& record, ByteReader& in, uint32_t version, uint16_t storedSize)
{
    std::memset(record.bytes, 0, sizeof record.bytes);
    // A record stored shorter than its execution kind runs at once.
    record.bytes[kExecutionKind] = 2;
    record.next = nullptr;
    record.script = nullptr;

    uint16_t packed = 0;
    // Files before version 17 have no packed length, so it stays 0 and the raw branch reads them.
    if (version >= 17 && !in.ReadU16(packed))
        return false;
    if (packed > 0) {
        // Tested before the allocation, so a false length fails without reserving memory for it.
        if (packed > in.BytesLeft())
            return false;
        std::vector<uint8_t> source(packed + size_t(kPackedBlockSlack), 0);
        if (!in.Read(source.data(), packed))
            return false;
        // The body unpacks under the codec of the file's version, never to
        // more than the record holds.
        LoadSwitchSet switches = LoadSwitchSet::Current();
        switches.gameFileVersion = version;
        LoadSwitchScope scope(switches);
        Decompressor d;
        if (!d.DecodeWithSlack(source.data(), packed, record.bytes, kSize, true)) {
            SDL_SetError("The game file is damaged: an action record does not unpack");
            return false;
        }
    } else {
        // A size above the record's is read up to the record and skipped.
        uint16_t keep = storedSize < kSize ? storedSize : uint16_t(kSize);
        // With a stored size of 700, 672 bytes are kept and 28 skipped, which leaves the stream at
        // the next record. With 600, the last 72 bytes keep the defaults set above.
        if (!in.Read(record.bytes, keep) || !in.Skip(storedSize - keep))
            return false;
    }
    std::memset(record.bytes + kReservedPointer, 0, 4);
    // Older key records hold one key as 32 bits at offset 40. Its low half is copied to the first
    // entry of the key list, where Key and KeyCount look; offset 40 itself stays, since the set
    // files the record under it.
    if (version < 33 && record.EventKind() == kEventKeyDown)
        record.SetU16(46, static_cast<uint16_t>(record.U32(kEventData)));
    // Only the low 16 bits count in these files: 0x000203E8 becomes 0x03E8, or 1000.
    if (version < 48 && record.ActionType() == kActionCreateTimer)
        record.SetU32(104, record.U32(104) & 0xFFFF);
    return true;
}
