// ByteReader and ByteWriter: the little-endian byte streams that the stored
// strings, the packed blocks and the readers of game files, vaults and saved
// variables work on. A reader knows how many bytes are left before its end,
// so every length read from a file can be checked before anything is
// allocated; a read that cannot be satisfied whole delivers nothing and
// leaves the reader failed, and a failed reader refuses every later read.
// A reader over an SDL stream keeps the end as an absolute position and asks
// the stream where it is, so the caller may seek the stream in between.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct SDL_RWops;

class ByteReader {
public:
    // A reader over a memory block; the block must outlive the reader.
    ByteReader(const void* data, size_t size);
    // A reader over an SDL stream from its current position to its end, or
    // to at most limit bytes further.
    explicit ByteReader(SDL_RWops* stream);
    ByteReader(SDL_RWops* stream, uint64_t limit);

    bool Read(void* dst, size_t size);
    bool Skip(uint64_t size);
    // Absolute positions: from the start of the memory block, or of the stream.
    uint64_t Tell() const;
    bool Seek(uint64_t position);
    bool ReadU8(uint8_t& value);
    bool ReadU16(uint16_t& value);
    bool ReadU32(uint32_t& value);
    bool ReadI32(int32_t& value);

    uint64_t BytesLeft() const;
    bool Failed() const { return failed_; }
    void Fail() { failed_ = true; }

private:
    const uint8_t* data_ = nullptr;
    SDL_RWops* stream_ = nullptr;
    uint64_t position_ = 0;  // memory blocks only
    uint64_t end_ = 0;       // the block's size, or the stream's end position
    bool failed_ = false;
};

class ByteWriter {
public:
    explicit ByteWriter(SDL_RWops* stream) : stream_(stream) {}
    explicit ByteWriter(std::vector<uint8_t>* sink) : sink_(sink) {}

    bool Write(const void* src, size_t size);
    bool WriteU8(uint8_t value) { return Write(&value, 1); }
    bool WriteU16(uint16_t value);
    bool WriteU32(uint32_t value);

    bool Failed() const { return failed_; }

private:
    SDL_RWops* stream_ = nullptr;
    std::vector<uint8_t>* sink_ = nullptr;
    bool failed_ = false;
};
