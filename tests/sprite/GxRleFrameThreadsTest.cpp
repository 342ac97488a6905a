// Lazy frames drawn, hit-tested and freed on the main thread while another
// thread purges their purgeable blocks: every draw shows the frame's own
// pixels, and frames let go of blocks the purge may already have freed.
// Run under ThreadSanitizer by the tests labelled threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/LoadSwitches.h"
#include "foundation/PurgeableCache.h"
#include "sprite/GxPaintTarget.h"
#include "sprite/GxSpriteResource.h"
#include "sprite/GxVault.h"
#include "support/VaultWriter.h"

namespace {

// Builds a sprite of striped frames in memory, then loads, draws and destroys it repeatedly while
// a second thread purges memory in a loop. Each round loads its own vault from the same bytes,
// takes the first drawing of each frame as its reference and compares nine later drawings with it.
// Once the purging thread is joined, a last purge must leave no purgeable blocks.
FrameImage Stripes(int w, int h, uint32_t seed)
{
    FrameImage img{w, h, std::vector<uint32_t>((size_t)w * h)};
    // With seed 1, (4, 0) sums to 5 and becomes 0, while (0, 0) becomes 0xFF010203.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            img.At(x, y) = (x + y + (int)seed) % 5 == 0 ? 0 : 0xFF000000u | (seed * 0x010203u + (uint32_t)(x * 7 + y));
    return img;
}

std::vector<uint32_t> Draw(GxRleFrame& frame)
{
    std::vector<uint32_t> buf(24 * 16, 0x01010101);
    GxPaintTarget t;
    if (!GxPaintTarget::FromBuffer(t, buf.data(), 24, 16))
        return {};
    // A scale of 2048 is full size; 4096 would double it.
    frame.Draw(t, GxTransform{GxFixedFromPixel(4), GxFixedFromPixel(3), 2048, 2048}, GxColorXform::Identity(),
               GxRect{0, 0, 23, 15}, 0);
    SDL_FreeSurface(t.surface);
    return buf;
}

TEST(GxRleFrameThreadsTest, LazyFramesAgainstAPurgingThread)
{
    constexpr int kFrames = 6;
    VaultWriter w("2.1.5");
    std::vector<FrameRecord> frames;
    for (int i = 0; i < kFrames; i++) {
        FrameRecord f = FrameRecord::FromImage(Stripes(12, 9, (uint32_t)i + 1), 1, 1);
        f.flags |= kGxFrameLazy;
        frames.push_back(f);
    }
    w.Add("Lazy", kGxTagSprite, w.SpriteBody("Lazy", 1, {SpriteActionRecord{"a", 1, frames}}));
    // SDL reads this memory in place, so it must outlive every vault loaded below.
    const std::vector<uint8_t> bytes = w.Build(0, {});

    std::atomic<bool> stop{false};
    std::atomic<int> purges{0};
    std::thread purger([&] {
        // Relaxed order is enough, as the flag and counter publish no other data.
        while (!stop.load(std::memory_order_relaxed)) {
            PurgeMemory(0x1000);
            purges.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    });

    int mismatches = 0;
    for (int round = 0; round < 20; round++) {
        GxVault vault;
        ASSERT_TRUE(vault.LoadLone(SDL_RWFromConstMem(bytes.data(), (int)bytes.size())));
        GxSpriteResource* sprite = vault.GetResource(kGxTagSprite, "Lazy")->ToSpriteResource();
        ASSERT_NE(sprite, nullptr);
        GxSpriteAction* action = sprite->ActionAt(0);
        std::vector<std::vector<uint32_t>> first;
        for (int pass = 0; pass < 10; pass++) {
            for (int i = 0; i < kFrames; i++) {
                std::vector<uint32_t> drawn = Draw(action->frames[i]);
                // Only the main thread touches the references and the mismatch count, so they need
                // no lock.
                if (pass == 0)
                    first.push_back(drawn);
                else if (drawn != first[(size_t)i])
                    mismatches++;
                action->frames[i].HitTest(0, 0);
            }
        }
        // The vault goes with its frames, some blocks purged, some not.
    }
    // Purges made during the rounds count too, so this waits only for the remainder of 50.
    while (purges.load() < 50)
        std::this_thread::yield();
    stop.store(true);
    // Joining first means no other purge can overlap the final purge and count.
    purger.join();
    EXPECT_EQ(mismatches, 0);
    PurgeMemory(INT32_MAX / 4);
    EXPECT_EQ(PurgeableBlockCount(), 0);
}

} // namespace
