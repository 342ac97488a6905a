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
// The arithmetic code of data, padded so that the decoder fills its
// destination before the stream runs out. Empty for data that this encoder
// cannot express (a first bit followed by a very long run of the other bit
// value, which drives the code below the decoder's starting half).
std::optional<std::vector<uint8_t>> PackArithmetic(const std::vector<uint8_t>& data);
// The source bytes whose bit input yields bits (least significant first per
// byte, with the byte transform undone) followed by the stop bit.
std::vector<uint8_t> ArithmeticSourceFromBits(const std::vector<int>& bits);
