// Reads larger than the piece the stream lock is taken for: whole, in items
// that straddle the pieces, and with a partial last item, on mapped, stdio
// and memory streams and on sub-streams of both package kinds; and a thread
// streaming an embedded file in small reads while the main thread reads the
// package directly in large ones, each getting exactly its own bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "GameTestSupport.h"
#include "game/PackedFileStreams.h"
#include "support/PackageWriter.h"

namespace {

// A fixed seed gives the same bytes on every run, so a failure can be repeated; each byte is the
// low eight bits of one generator output.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

class LargeReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        PackageDescription p;
        p.gameFile = RandomBytes(40, 1);
        // The tests rely on this order: index 0 is "small", 5000 bytes or fifty pieces of 100, and
        // index 1 is "big", 3145728 + 17 = 3145745 bytes, an odd length that leaves a remainder
        // after large blocks.
        p.files = {{"small", RandomBytes(5000, 2)}, {"big", RandomBytes((3 << 20) + 17, 3)}};
        // Kept beyond the local description, as Install needs the names and sizes and the tests
        // compare against the contents.
        files = p.files;
        bytes = WritePackage(p, &layout);
        path = dir / "big.dat";
        ASSERT_TRUE(WriteFileBytes(path, bytes));
    }
    void TearDown() override { pack_table_uninstall(); }
    SDL_RWops* Shared(bool mapped) const
    {
        // Both branches give a stream over the same file on disk, so a test can run the same
        // checks on either kind.
        return mapped ? open_mapped_or_packed(path.c_str()) : rw_from_fp(fopen(path.c_str(), "rb"));
    }
    void Install(SDL_RWops* shared)
    {
        PackedFileEntry* list = nullptr;
        // Walks backwards because each entry is put in front of the list: "big" goes in first,
        // then "small" before it, which leaves the list in package order.
        for (size_t i = files.size(); i-- > 0;)
            list = new PackedFileEntry{layout.fileOffsets[i] - layout.packedBase,
                                       static_cast<uint32_t>(files[i].bytes.size()), files[i].name, list};
        pack_table_install(shared, layout.packedBase, list);
    }
    // Reads count items of size; the items read and their bytes.
    static std::pair<int, std::vector<uint8_t>> Read(SDL_RWops* rw, int size, int count)
    {
        std::vector<uint8_t> out(static_cast<size_t>(size) * count);
        int items = SDL_RWread(rw, out.data(), size, count);
        // A negative result counts as no items, and the buffer is cut to the whole items, so bytes
        // of a partial last item never reach a comparison.
        out.resize(static_cast<size_t>(std::max(items, 0)) * size);
        return {items, out};
    }

    ScratchFolder dir;
    std::vector<EmbeddedFile> files;
    std::vector<uint8_t> bytes;
    PackageLayout layout;
    std::string path;
};

} // namespace

TEST_F(LargeReads, SubStreamsOfBothPackageKinds)
{
    const std::vector<uint8_t>& big = files[1].bytes;
    for (bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "mapped" : "stdio");
        SDL_RWops* shared = Shared(mapped);
        Install(shared);
        // Closed before anything is opened from the table, so the sub-streams below have to work
        // without the caller's stream.
        SDL_RWclose(shared);

        SDL_RWops* f = pack_open("big", "rb");
        ASSERT_NE(f, nullptr);
        // Asks for 100 bytes more than the file holds; the read has to stop at the end of the
        // embedded file, not run on into the package.
        auto [all, whole] = Read(f, 1, static_cast<int>(big.size()) + 100);
        EXPECT_EQ(all, static_cast<int>(big.size()));
        EXPECT_EQ(whole, big);

        // Items of 7 bytes straddle every piece boundary; the last partial
        // item is not read, and the position stays after the last whole one.
        SDL_RWseek(f, 3, RW_SEEK_SET);
        // From offset 3 there are 3145742 bytes left: 449391 whole items and 5 bytes over. One
        // item more is requested, so the read meets that partial item.
        int wanted = static_cast<int>((big.size() - 3) / 7) + 1;
        auto [items, sevens] = Read(f, 7, wanted);
        EXPECT_EQ(items, wanted - 1);
        EXPECT_TRUE(std::equal(sevens.begin(), sevens.end(), big.begin() + 3));
        EXPECT_EQ(SDL_RWtell(f), 3 + 7 * items);
        // The position is now 3 + 7 * 449391 = 3145740, so this read gets the 5 bytes that the
        // item read left behind.
        auto [rest, tail] = Read(f, 1, 100);
        EXPECT_EQ(static_cast<size_t>(3 + 7 * items + rest), big.size());
        SDL_RWclose(f);
    }
}

TEST_F(LargeReads, DirectReadsOfMappedStdioAndMemoryStreams)
{
    // The memory stream gets its own copy, which leaves the expected bytes independent of the
    // buffer being read.
    std::vector<uint8_t> copy = bytes;
    SDL_RWops* streams[] = {Shared(true), Shared(false), rw_from_mem(copy.data(), static_cast<int>(copy.size()))};
    for (SDL_RWops* rw : streams) {
        ASSERT_NE(rw, nullptr);
        int from = 11;
        SDL_RWseek(rw, from, RW_SEEK_SET);
        int size = 1000;
        int count = static_cast<int>((bytes.size() - from) / size) + 1;
        auto [items, got] = Read(rw, size, count);
        EXPECT_EQ(items, count - 1);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + from));
        SDL_RWclose(rw);
    }
}

TEST_F(LargeReads, AThreadStreamsWhileTheMainThreadReadsInLargeBlocks)
{
    for (bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "mapped" : "stdio");
        SDL_RWops* shared = Shared(mapped);
        Install(shared);
        // Shared by both threads, hence atomic; the worker only counts mismatches, and the main
        // thread checks the total after the join.
        std::atomic<bool> done{false};
        std::atomic<int> threadErrors{0};
        std::thread music([&] {
            SDL_RWops* f = pack_open("small", "rb");
            const std::vector<uint8_t>& small = files[0].bytes;
            while (!done) {
                SDL_RWseek(f, 0, RW_SEEK_SET);
                for (size_t at = 0; at < small.size(); at += 100) {
                    uint8_t piece[100];
                    int n = SDL_RWread(f, piece, 1, 100);
                    size_t expect = std::min<size_t>(100, small.size() - at);
                    // The count is compared first, so a failed read with a negative count never
                    // forms the range up to piece + n.
                    if (n != static_cast<int>(expect) || !std::equal(piece, piece + n, small.begin() + at))
                        threadErrors++;
                }
            }
            SDL_RWclose(f);
        });
        std::mt19937 rng(11);
        for (int round = 0; round < 20; round++) {
            int from = static_cast<int>(rng() % (bytes.size() / 2));
            // The shift and the remainder bind tighter than the |, and the remainder is below
            // 1048576, so this gives 1048576 to 1148575 bytes. Starting in the first half of a
            // package of over 3 MB, the read still fits before its end.
            int n = static_cast<int>(std::min<size_t>(1u << 20 | rng() % 100000, bytes.size() - from));
            ASSERT_EQ(SDL_RWseek(shared, from, RW_SEEK_SET), from);
            auto [items, got] = Read(shared, 1, n);
            ASSERT_EQ(items, n);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + from)) << round;
            // The sub-stream's seeks and reads in the other thread must not move the position that
            // the main thread sees.
            EXPECT_EQ(SDL_RWtell(shared), from + n);
        }
        // Has to be set before the join, as the worker loops until it sees the flag; it looks only
        // between full passes over the file.
        done = true;
        music.join();
        EXPECT_EQ(threadErrors.load(), 0);
        // By now the worker has closed its sub-stream, so the table is removed with no reader
        // left, and the shared stream is closed last.
        pack_table_uninstall();
        SDL_RWclose(shared);
    }
}
