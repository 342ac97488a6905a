// Byte streams over memory blocks and SDL streams. The end of an SDL stream
// is found once, by seeking to it and back; the bytes left are measured from
// where the stream stands, and a short read from it fails the reader as well.
#include "foundation/ByteStream.h"

#include <SDL/SDL_rwops.h>

#include <algorithm>
#include <cstring>

ByteReader::ByteReader(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data)), end_(data ? size : 0) {}

// A null stream, or one that cannot tell or seek, leaves the reader failed with an end of 0.
ByteReader::ByteReader(SDL_RWops* stream) : stream_(stream) {
    int here = stream ? SDL_RWtell(stream) : -1;
    int end = here >= 0 ? SDL_RWseek(stream, 0, RW_SEEK_END) : -1;
    // The stream has to come back to where it stood, because reading starts from there and not
    // from the end just measured.
    if (here < 0 || end < here || SDL_RWseek(stream, here, RW_SEEK_SET) != here) {
        failed_ = true;
        return;
    }
    end_ = static_cast<uint64_t>(end);
}

ByteReader::ByteReader(SDL_RWops* stream, uint64_t limit) : ByteReader(stream) {
    // The limit can only shorten the reader: at position 100 of a 1000-byte stream, a limit of 50
    // puts the end at 150, while a limit of 5000 leaves it at 1000.
    if (!failed_)
        end_ = std::min(end_, Tell() + limit);
}

uint64_t ByteReader::Tell() const {
    if (!stream_)
        return position_;
    int here = SDL_RWtell(stream_);
    // A stream that cannot tell its position counts as standing at the end, so BytesLeft answers 0
    // and no byte is read from it.
    return here < 0 ? end_ : static_cast<uint64_t>(here);
}

uint64_t ByteReader::BytesLeft() const {
    if (failed_)
        return 0;
    uint64_t here = Tell();
    // The caller may have moved the stream beyond end_; the comparison keeps the unsigned
    // subtraction from wrapping to a huge count.
    return here < end_ ? end_ - here : 0;
}

bool ByteReader::Seek(uint64_t position) {
    if (failed_ || position > end_) {
        failed_ = true;
        return false;
    }
    // The casts lose nothing: end_ came from an int, and position has been checked against it.
    if (stream_ && SDL_RWseek(stream_, static_cast<int>(position), RW_SEEK_SET) != static_cast<int>(position)) {
        failed_ = true;
        return false;
    }
    position_ = position;
    return true;
}

bool ByteReader::Read(void* dst, size_t size) {
    if (failed_ || size > BytesLeft()) {
        failed_ = true;
        return false;
    }
    // A zero-length read succeeds without touching dst or data_, either of which may be null here.
    if (size == 0)
        return true;
    if (!stream_) {
        std::memcpy(dst, data_ + position_, size);
        position_ += size;
        return true;
    }
    // SDL counts in ints; large reads go in pieces.
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < size) {
        // A read of 1.5 GiB goes as one piece of 1 GiB and one of 0.5 GiB.
        int piece = static_cast<int>(std::min<size_t>(size - done, 1u << 30));
        if (SDL_RWread(stream_, out + done, 1, piece) != piece) {
            failed_ = true;
            return false;
        }
        done += static_cast<size_t>(piece);
    }
    return true;
}

bool ByteReader::Skip(uint64_t size) {
    if (failed_ || size > BytesLeft()) {
        failed_ = true;
        return false;
    }
    return Seek(Tell() + size);
}

bool ByteReader::ReadU8(uint8_t& value) { return Read(&value, 1); }

bool ByteReader::ReadU16(uint16_t& value) {
    uint8_t b[2];
    if (!Read(b, 2))
        return false;
    // The low byte comes first: 34 12 in the stream gives 0x1234.
    value = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool ByteReader::ReadU32(uint32_t& value) {
    uint8_t b[4];
    if (!Read(b, 4))
        return false;
    // Each byte is widened before its shift; a byte of 0x80 or more shifted by 24 as an int would
    // reach the sign bit.
    value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool ByteReader::ReadI32(int32_t& value) {
    uint32_t u;
    if (!ReadU32(u))
        return false;
    value = static_cast<int32_t>(u);
    return true;
}

bool ByteWriter::Write(const void* src, size_t size) {
    if (failed_)
        return false;
    if (size == 0)
        return true;
    if (sink_) {
        auto* p = static_cast<const uint8_t*>(src);
        sink_->insert(sink_->end(), p, p + size);
        return true;
    }
    // SDL takes the length as an int, so a larger block is refused whole before anything is
    // written. A short write fails the writer for good, though part of the block may already be in
    // the stream.
    if (!stream_ || size > INT32_MAX ||
        SDL_RWwrite(stream_, src, 1, static_cast<int>(size)) != static_cast<int>(size)) {
        failed_ = true;
        return false;
    }
    return true;
}

bool ByteWriter::WriteU16(uint16_t value) {
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return Write(b, 2);
}

bool ByteWriter::WriteU32(uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 24)};
    return Write(b, 4);
}
