// Packed-file streams on two threads: a thread streams an embedded file
// through its sub-stream while the main thread reads the package stream
// directly, each keeping its own position under the stream lock.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "GameTestSupport.h"
#include "PackTableFixture.h"
#include "PackageFixture.h"
#include "game/PackedFileStreams.h"
#include "support/PackageWriter.h"

TEST_F(PackTable, AThreadStreamsAnEmbeddedFileWhileTheMainThreadReadsDirectly)
{
    // The music thread's sub-stream and the vault's direct reads take turns
    // on the one stream under its lock, each keeping its own position.
    SDL_RWops* direct = open_mapped_or_packed(pkg.path.c_str());
    SDL_RWops* stdioShared = rw_from_fp(fopen(pkg.path.c_str(), "rb"));
    pack_table_install(stdioShared, pkg.layout.packedBase,
                       new PackedFileEntry{pkg.layout.fileOffsets[1] - pkg.layout.packedBase,
                                           static_cast<uint32_t>(pkg.files[1].bytes.size()), "theme"});
    bool threadOk = true;
    SDL_RWops* theme = pack_open("theme", "rb");
    std::thread music([&] {
        for (int round = 0; round < 200 && threadOk; round++) {
            SDL_RWseek(theme, 0, RW_SEEK_SET);
            threadOk = ReadAll(theme) == pkg.files[1].bytes;
        }
    });
    bool mainOk = true;
    for (int round = 0; round < 2000 && mainOk; round++) {
        int at = round % 200;
        uint8_t buf[40];
        mainOk = SDL_RWseek(stdioShared, at, RW_SEEK_SET) == at && SDL_RWread(stdioShared, buf, 1, 40) == 40 &&
                 std::memcmp(buf, pkg.bytes.data() + at, 40) == 0;
    }
    music.join();
    EXPECT_TRUE(threadOk);
    EXPECT_TRUE(mainOk);
    SDL_RWclose(theme);
    SDL_RWclose(stdioShared);
    SDL_RWclose(direct);
}
