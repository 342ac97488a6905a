// Decompressor: unpacks the packed blocks of a game package. The codec follows
// the game file's version word for versioned blocks (below 19 the engine's own
// adaptive binary arithmetic code, 19 LZO1X, from 20 NRV2B); unversioned
// blocks (frame data) are always NRV2B. A library block succeeds only when it
// decodes cleanly to exactly the expected number of bytes. An arithmetic
// stream may end by its own end condition before the destination is full (old
// packers ended blocks so); the bytes it did not produce are then zero. A
// symbol decoded past the stream's end is refused, but the code carries no
// check of its own: a stream cut short mostly meets the end condition at the
// cut and decodes as a block with a zero tail, and flipped bits inside a
// stream decode to different bytes. Every refusal that has a destination leaves it zero-filled,
// so callers that do not look at the result never see stale or partial bytes.
#pragma once
#include <cstdint>

class ByteReader;
struct SDL_RWops;

// Zeroed bytes that a caller of DecodeWithSlack keeps behind its packed
// block: UCL's NRV2B decoder reads one byte past the end of some cut blocks.
inline constexpr uint32_t kPackedBlockSlack = 8;

// One end of a bit stream over a memory block. Input bits come least
// significant first from bytes transformed on the way in (byte + carry + 1);
// the highest set bit of the last byte is the stop bit. Output bits fill bytes
// from the most significant bit down.
struct BitPort {
    int kind = 0;  // 0 closed, 3 memory block
    const uint8_t* source = nullptr;
    uint8_t* sink = nullptr;
    uint32_t capacity = 0;
    uint32_t position = 0;  // kept when the port closes: bytes delivered
    int current = 0;
    int mask = 0;
    int lookAhead = 0;
    int carry = 0;
    int zeroTail = 0;
};

void BitInput_Open(BitPort& port, const uint8_t* source, uint32_t size);
void BitOutput_Open(BitPort& port, uint8_t* sink, uint32_t size);
// 0 or 1; -1 for the stop bit (the port closes); -2 on a closed port.
int BitInput_GetBit(BitPort& port);
// The next source byte, or -1 when there is none.
int BitInput_GetByte(BitPort& port);
// bit 0 or 1: 0, or -3 when the completed byte filled the sink; bit -1 puts a
// 1 and finishes (-1); bit -2 finishes (-2); -2 on a port without a sink.
int BitOutput_PutBit(BitPort& port, int bit);
// 1 when the byte filled a memory sink, else 0.
int BitOutput_PutByte(BitPort& port, int byte);

class Decompressor {
public:
    Decompressor();
    virtual ~Decompressor() = default;

    // 1 on success, 0 when the block is refused. The library codecs decode
    // a copy of src with the slack behind it.
    int Decode(const void* src, uint32_t srclen, void* dst, uint32_t dstlen, bool versioned);
    // Decode for a src that is followed by kPackedBlockSlack readable bytes
    // (zero), so no copy is needed.
    int DecodeWithSlack(const void* src, uint32_t srclen, void* dst, uint32_t dstlen, bool versioned);
    // Reads packedSize bytes from the stream and decodes them as NRV2B. Refused
    // without reading when packedSize is not below unpackedSize, and when the
    // stream holds fewer than packedSize bytes.
    int DecodeFromStream(ByteReader& stream, uint32_t packedSize, void* dst, uint32_t unpackedSize);
    int DecodeFromStream(SDL_RWops* stream, uint32_t packedSize, void* dst, uint32_t unpackedSize);

    // Decodes the whole input port into the output port; stops early when
    // the stream runs past its end.
    void arith_decode_block();
    int arith_decode_bit(uint64_t ones, uint64_t total);

    BitPort input;
    BitPort output;

private:
    struct Context {
        uint64_t ones;
        uint64_t total;
    };

    bool DecodeArithmetic(const void* src, uint32_t srclen, void* dst, uint32_t dstlen);
    // Whether the codec that decodes such a block may read past its input.
    static bool ReadsPastItsInput(bool versioned);
    int NextCodeBit();

    int32_t treePosition_ = 0;
    bool overran_ = false;  // the last block ran past the end of its stream
    uint64_t code_ = 0, low_ = 0, high_ = 0;
    bool exhausted_ = false;
    bool settled_ = false;
    int invert_ = 0;
    int lowAtZero_ = 0;
    Context contexts_[255] = {};
};

// Whether UCL's initialisation has succeeded (NRV2B blocks can be decoded).
bool nrv2b_usable();
