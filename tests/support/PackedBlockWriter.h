// Packed blocks for test fixtures: NRV2B and LZO1X made by the libraries' own
// compressors, and the engine's adaptive binary arithmetic code made by an
// encoder written for the tests from the decoder's rules.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

std::vector<uint8_t> PackNrv2b(const std::vector<uint8_t>& data);
// best: lzo1x_999_compress, else lzo1x_1_compress.
std::vector<uint8_t> PackLzo1x(const std::vector<uint8_t>& data, bool best);
// The arithmetic code of data, ended the way a packer ends it: no flush bits
// and no padding, the stop bit itself closes the code. When data ends in zero
// bytes the stream stops early (the decoder's end rule writes the last 1 bit
// and the block's zero tail is implied), so it ends before the destination
// is full. Empty for data that this encoder cannot express (rare: a first bit
// followed by a long run of the other value, or a code whose last source
// byte would carry).
std::optional<std::vector<uint8_t>> PackArithmetic(const std::vector<uint8_t>& data);
// The source bytes whose bit input yields bits (least significant first per
// byte, with the byte transform undone) followed by the stop bit; empty when
// the last byte would carry, which moves the stop bit into one byte more.
std::vector<uint8_t> ArithmeticSourceFromBits(const std::vector<int>& bits);
