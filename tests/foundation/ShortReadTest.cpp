// Streams that deliver fewer bytes than their size says (a failing disk, a
// damaged packed sub-stream): the stored-string reader, the packed-block
// reader and the file CRC each refuse instead of using the bytes they did not
// get. Also the reader's own positioning over SDL streams.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/ByteStream.h"
#include "foundation/Crc32.h"
#include "foundation/Decompressor.h"
#include "foundation/EngineString.h"
#include "foundation/LoadSwitches.h"
#include "support/PackedBlockWriter.h"
#include "support/StoredStringWriter.h"

namespace {

// A stream over bytes that claims `claimed` bytes but delivers only the
// real ones; reads past them come back short.
struct LyingStream {
    std::vector<uint8_t> bytes;
    // Used only as the base for seeks from the end, which is how a reader learns the stream's
    // size; reads go by the real bytes.
    int claimed = 0;
    int position = 0;
};

// The new position is not clamped, so a seek may land past the real bytes and still succeed, as
// the claimed size promises.
int LyingSeek(SDL_RWops* rw, int offset, int whence) {
    auto* s = static_cast<LyingStream*>(rw->hidden.unknown.data1);
    int base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? s->position : s->claimed;
    s->position = base + offset;
    return s->position;
}

int LyingRead(SDL_RWops* rw, void* ptr, int size, int count) {
    auto* s = static_cast<LyingStream*>(rw->hidden.unknown.data1);
    int have = std::max(0, static_cast<int>(s->bytes.size()) - s->position);
    // Only whole objects are delivered, and size must not be 0. With 5 bytes left, size 4 and
    // count 2, one object is copied and the last byte stays unread.
    int whole = std::min(count, have / size);
    std::memcpy(ptr, s->bytes.data() + s->position, static_cast<size_t>(whole * size));
    s->position += whole * size;
    return whole;
}

// Frees the SDL handle only; the LyingStream belongs to the test, which may open it again.
int LyingClose(SDL_RWops* rw) {
    SDL_FreeRW(rw);
    return 0;
}

// The handle keeps a pointer to s, so s must outlive it. The position is reset so that every
// opening starts at the first byte.
SDL_RWops* OpenLying(LyingStream& s) {
    SDL_RWops* rw = SDL_AllocRW();
    rw->seek = LyingSeek;
    rw->read = LyingRead;
    rw->write = nullptr;
    rw->close = LyingClose;
    rw->hidden.unknown.data1 = &s;
    s.position = 0;
    return rw;
}

// The CRC's opener receives only a file name, so the stream to hand out travels through this
// pointer, which must be set before the CRC is asked for.
LyingStream* crcStream = nullptr;
SDL_RWops* OpenCrcStream(const char*) { return OpenLying(*crcStream); }

}  // namespace

TEST(ShortRead, StoredStringIsRefused) {
    GameFileVersion = 55;
    StringsScrambled = 1;
    LyingStream s;
    StoredStringWriter(s.bytes).WriteNarrow("a name of some length", {});
    // Taken before the cut, so the stream still promises the four bytes removed next.
    s.claimed = static_cast<int>(s.bytes.size());
    s.bytes.erase(s.bytes.end() - 4, s.bytes.end());
    SDL_RWops* rw = OpenLying(s);
    ByteReader in(rw);
    EngineString name;
    EXPECT_FALSE(name.Read(in, false));
    EXPECT_EQ(name.Length(), 0);
    EXPECT_TRUE(in.Failed());
    SDL_RWclose(rw);
    // This is a plain TEST without a fixture, so it puts the load switches back itself.
    GameFileVersion = 0;
    StringsScrambled = 0;
}

TEST(ShortRead, PackedBlockIsRefusedAndTheDestinationZeroed) {
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 / 5);
    LyingStream s;
    s.bytes = PackNrv2b(data);
    auto packed = static_cast<uint32_t>(s.bytes.size());
    s.claimed = static_cast<int>(packed);
    // Half of the packed data is gone while claimed and the packed argument keep the full size.
    s.bytes.resize(packed / 2);
    SDL_RWops* rw = OpenLying(s);
    // The 0xEE filling makes the zeros checked below proof that the decoder cleared the
    // destination.
    std::vector<uint8_t> out(data.size(), 0xEE);
    Decompressor d;
    EXPECT_EQ(d.DecodeFromStream(rw, packed, out.data(), static_cast<uint32_t>(out.size())), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(data.size(), 0));
    SDL_RWclose(rw);
}

TEST(ShortRead, FileCrcIsZero) {
    LyingStream s;
    s.bytes.assign(5000, 'x');
    s.claimed = 9000;
    crcStream = &s;
    crc32_set_file_opener(OpenCrcStream);
    EXPECT_EQ(crc32_file_from8("any"), 0u);
    s.claimed = 5000;
    // With size and contents in agreement the same stream gives a CRC, taken from byte 8 on: 5000
    // - 8 = 4992 bytes.
    EXPECT_EQ(crc32_file_from8("any"), crc32_buffer(s.bytes.data() + 8, 4992));
    // Removed before s goes out of scope, because the opener reaches s through crcStream.
    crc32_set_file_opener(nullptr);
}

TEST(ByteReader, FollowsTheStreamWhenTheCallerSeeks) {
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_RWseek(rw, 2, RW_SEEK_SET);
    ByteReader in(rw, 6);  // bytes 2 to 7
    EXPECT_EQ(in.BytesLeft(), 6u);
    uint16_t v = 0;
    EXPECT_TRUE(in.ReadU16(v));
    EXPECT_EQ(v, 0x0403);
    SDL_RWseek(rw, 6, RW_SEEK_SET);  // the caller moves the stream
    // The window ends at stream offset 8, so 2 bytes remain after the move to 6.
    EXPECT_EQ(in.BytesLeft(), 2u);
    // Seek and Tell use offsets of the stream, not of the window: offset 3 holds the value 4, so
    // the next four bytes read little-endian as 0x07060504.
    EXPECT_TRUE(in.Seek(3));
    EXPECT_EQ(in.Tell(), 3u);
    uint32_t w = 0;
    EXPECT_TRUE(in.ReadU32(w));
    EXPECT_EQ(w, 0x07060504u);
    // That read stopped at offset 7, one byte before the limit, so skipping 2 is refused although
    // the stream itself has more bytes.
    EXPECT_FALSE(in.Skip(2));
    EXPECT_TRUE(in.Failed());
    SDL_RWclose(rw);

    ByteReader mem(bytes.data(), bytes.size());
    EXPECT_TRUE(mem.Skip(9));
    EXPECT_EQ(mem.Tell(), 9u);
    uint8_t b = 0;
    EXPECT_TRUE(mem.ReadU8(b));
    EXPECT_EQ(b, 10);
    EXPECT_FALSE(mem.ReadU8(b));
    EXPECT_EQ(mem.BytesLeft(), 0u);
}
