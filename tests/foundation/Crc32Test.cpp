// CRC-32 against zlib on random buffers of many lengths and alignments, the
// check value, and the file CRC from byte 8.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "foundation/Crc32.h"

// Compares the table-based CRC with zlib's crc32 over seeded random data, so a failure can be
// repeated, then checks that a CRC can be continued from an earlier result.
TEST(Crc32, MatchesZlibOnRandomBuffers) {
    EXPECT_EQ(crc32_buffer("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_buffer("", 0), 0u);
    // A negative length counts as empty.
    EXPECT_EQ(crc32_buffer("abc", -5), 0u);
    std::mt19937 gen(12345);
    // Leaves room for the largest case: 69990 bytes from offset 7 end at 69997.
    std::vector<uint8_t> data(70000);
    for (auto& b : data)
        b = static_cast<uint8_t>(gen());
    for (int length : {1, 2, 3, 7, 8, 9, 15, 16, 17, 63, 64, 255, 256, 1000, 4096, 65537, 69990})
        for (int offset : {0, 1, 3, 7}) {
            uLong want = crc32(0L, data.data() + offset, static_cast<uInt>(length));
            EXPECT_EQ(crc32_buffer(data.data() + offset, length), want) << length << "+" << offset;
        }
    // The finished CRC of the first 1001 bytes is the start value for the next 2000, giving the
    // CRC of all 3001.
    uint32_t split = crc32_update(crc32_buffer(data.data(), 1001), data.data() + 1001, 2000);
    EXPECT_EQ(split, crc32(0L, data.data(), 3001));
    // Building the table twice must leave it the same.
    crc32_init_table();
    crc32_init_table();
    EXPECT_EQ(crc32_table()[1], 0x77073096u);
}

TEST(Crc32, FileCrcCoversTheBytesFromOffset8) {
    std::string path = testing::TempDir() + "crc32_file_test.bin";
    auto write = [&](const std::string& bytes) {
        // Mode "wb" truncates, so each call replaces the previous contents.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    write("01234567");
    EXPECT_EQ(crc32_file_from8(path.c_str()), 0u);
    write("01234567Z");
    EXPECT_EQ(crc32_file_from8(path.c_str()), crc32_buffer("Z", 1));
    std::string body(100000, 'b');
    write("HEADER!!" + body);
    uint32_t crc = crc32_file_from8(path.c_str());
    EXPECT_EQ(crc, crc32_buffer(body.data(), static_cast<int32_t>(body.size())));
    // Another header before the same body must not change the result.
    write("other..." + body);
    EXPECT_EQ(crc32_file_from8(path.c_str()), crc);
    std::remove(path.c_str());
    // A missing file gives 0, as does one with nothing after byte 8, so 0 alone does not signal an
    // error.
    EXPECT_EQ(crc32_file_from8(path.c_str()), 0u);
    EXPECT_EQ(crc32_file_from8(""), 0u);
    EXPECT_EQ(crc32_file_from8(nullptr), 0u);
}
