// The PNG format in its plainest form: the signature, IHDR (colour type 6,
// depth 8), one zlib stream of filter byte 0 plus the row bytes in IDAT, and
// IEND, each chunk closed by the CRC-32 of its type and data.
#include "support/PngWriter.h"

#include <SDL/SDL.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>

namespace {

// PNG integers are big-endian: 0x01020304 goes out as 01 02 03 04.
void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back((uint8_t)(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    PutBE32(out, (uint32_t)data.size());
    // Marks where the type begins, because the CRC leaves out the length field before it.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBE32(out, (uint32_t)crc32(0, out.data() + start, (uInt)(out.size() - start)));
}

} // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& argb)
{
    // Surplus pixels are accepted and ignored; the cast makes the product a size_t, so it is not
    // computed as int.
    if (width <= 0 || height <= 0 || argb.size() < (size_t)width * height)
        return false;
    std::vector<uint8_t> raw;
    raw.reserve((size_t)(width * 4 + 1) * height);
    for (int y = 0; y < height; y++) {
        // The filter byte makes each row width * 4 + 1 bytes long.
        raw.push_back(0);
        for (int x = 0; x < width; x++) {
            uint32_t p = argb[(size_t)y * width + x];
            // Moves alpha from first to last: 0x80FF0010 becomes FF 00 10 80.
            raw.insert(raw.end(), {(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p, (uint8_t)(p >> 24)});
        }
    }
    // Room for the worst case; compress2 replaces packedSize with the length really used, hence
    // the resize.
    uLongf packedSize = compressBound((uLong)raw.size());
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), (uLong)raw.size(), 9) != Z_OK)
        return false;
    packed.resize(packedSize);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBE32(header, (uint32_t)width);
    PutBE32(header, (uint32_t)height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose stands first so that the file is closed even after a short write, and its result
    // counts because buffered bytes may only reach the disk here.
    return std::fclose(f) == 0 && ok;
}

bool WritePng565(const std::string& path, const SDL_Surface* s)
{
    if (!s || s->format->BytesPerPixel != 2)
        return false;
    std::vector<uint32_t> argb;
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++) {
            // pitch is in bytes and may exceed w * 2, so the row is found in bytes before the cast
            // to 16-bit pixels.
            uint16_t p = ((const uint16_t*)((const uint8_t*)s->pixels + y * s->pitch))[x];
            uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
            // Scales each channel so that its maximum becomes 255: red 31 gives 255, red 16 gives
            // 131. Alpha is set opaque.
            argb.push_back(0xFF000000u | (r * 255 / 31) << 16 | (g * 255 / 63) << 8 | (b * 255 / 31));
        }
    return WritePng(path, s->w, s->h, argb);
}

std::string PictureFolder()
{
    // Next to the test program, wherever it is run from.
    char exe[4096];
    // readlink adds no terminator, so the string is built from the returned length; on failure the
    // folder falls back to the working directory.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = ".";
    if (n > 0) {
        std::string path(exe, (size_t)n);
        dir = path.substr(0, path.find_last_of('/'));
    }
    std::string folder = dir + "/pictures";
    mkdir(folder.c_str(), 0755);
    return folder + "/";
}
