// Packed-file streams: sub-streams on a shared package stream (mapped and
// stdio), checked against the bytes sliced from the package; the name rules
// of pack_open; memory streams; the openers; sounds loaded by SDL_mixer
// from embedded files equal the same files loaded from disk by SDL itself.
#include <SDL/SDL_mixer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "GameTestSupport.h"
#include "PackTableFixture.h"
#include "PackageFixture.h"
#include "game/PackedFileStreams.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"

namespace {

// Each of the stream kinds the package can be read through.
enum class Shared { Mapped, Stdio, Memory };

// The caller owns copy and must keep it alive as long as the stream, since the memory kind reads
// from it; the two other kinds leave it untouched.
SDL_RWops* OpenShared(Shared kind, const PackageFixture& pkg, std::vector<uint8_t>& copy)
{
    switch (kind) {
    case Shared::Mapped:
        return open_mapped_or_packed(pkg.path.c_str());
    case Shared::Stdio:
        return rw_from_fp(fopen(pkg.path.c_str(), "rb"));
    case Shared::Memory:
        copy = pkg.bytes;
        return rw_from_mem(copy.data(), static_cast<int>(copy.size()));
    }
    return nullptr;
}

class SubStreams : public ::testing::TestWithParam<Shared> {
protected:
    // GoogleTest runs this even after a failed ASSERT has left the test early, so no table stays
    // behind for the next test.
    void TearDown() override { pack_table_uninstall(); }
};

} // namespace

// Runs 3000 random reads and seeks over four sub-streams and the shared stream itself, and
// compares each result with a plain model: a position per stream and the package's bytes in
// memory. A sub-stream that relied on the shared position would soon differ.
TEST_P(SubStreams, InterleavedOperationsMatchTheSlicedBytes)
{
    ScratchFolder dir;
    PackageFixture pkg(dir, "game.dat");
    std::vector<uint8_t> copy;
    SDL_RWops* shared = OpenShared(GetParam(), pkg, copy);
    ASSERT_NE(shared, nullptr);
    pack_table_install(shared, pkg.layout.packedBase, pkg.TableEntries());

    // The first two names use the other separator than the directory does, and the empty file
    // takes part as well: its seeks all give 0 and its reads no items.
    const char* names[] = {"sounds/hit.wav", "music\\theme.ogg", "empty.bin", "img/a.png"};
    SDL_RWops* sub[4];
    int64_t model[4] = {};
    for (int i = 0; i < 4; i++) {
        sub[i] = pack_open(names[i], "rb");
        ASSERT_NE(sub[i], nullptr) << names[i];
    }
    // The direct user of the shared stream reads the prefix in pieces.
    ASSERT_EQ(SDL_RWseek(shared, 10, RW_SEEK_SET), 10);
    int64_t direct = 10;

    // The fixed seed makes the same sequence in each run, so the step printed with a failure can
    // be reached again.
    std::mt19937 rng(77);
    for (int step = 0; step < 3000; step++) {
        int which = static_cast<int>(rng() % 5);
        if (which == 4) {
            uint8_t buf[16];
            int n = static_cast<int>(rng() % 16);
            ASSERT_EQ(SDL_RWread(shared, buf, 1, n), n);
            ASSERT_EQ(0, std::memcmp(buf, pkg.bytes.data() + direct, static_cast<size_t>(n))) << step;
            direct += n;
            // The prefix is 300 bytes long. A read starts at 250 at the latest and takes at most
            // 15 bytes, ending by 265, so direct reads stay within the prefix and are never short.
            if (direct > 250) {
                direct = 10;
                ASSERT_EQ(SDL_RWseek(shared, 10, RW_SEEK_SET), 10);
            }
            continue;
        }
        const int64_t size = static_cast<int64_t>(pkg.files[which].bytes.size());
        if (rng() % 3 == 0) {
            int whence = static_cast<int>(rng() % 3);
            int offset = static_cast<int>(rng() % 600) - 300;
            int64_t reference = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? model[which] : size;
            // Seeks stop at the ends of the entry instead of failing: in the 77-byte image, 10
            // past the end gives 77, and 300 before the start gives 0.
            int64_t expect = std::clamp<int64_t>(reference + offset, 0, size);
            ASSERT_EQ(SDL_RWseek(sub[which], offset, whence), expect) << step;
            model[which] = expect;
        } else {
            int itemSize = 1 + static_cast<int>(rng() % 4);
            int count = static_cast<int>(rng() % 200);
            // The extra byte keeps data() a usable pointer when count is 0.
            std::vector<uint8_t> buf(static_cast<size_t>(itemSize * count) + 1);
            // Only whole items count: at position 70 of 77 with items of 4 bytes, one item is read
            // and the position becomes 74, not 77.
            int64_t items = std::min<int64_t>(count, (size - model[which]) / itemSize);
            ASSERT_EQ(SDL_RWread(sub[which], buf.data(), itemSize, count), items) << step;
            buf.resize(static_cast<size_t>(items * itemSize));
            ASSERT_EQ(buf, pkg.Slice(which, model[which], items * itemSize)) << step;
            model[which] += items * itemSize;
        }
    }
    for (SDL_RWops* s : sub)
        SDL_RWclose(s);
    SDL_RWclose(shared);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SubStreams, ::testing::Values(Shared::Mapped, Shared::Stdio, Shared::Memory));

TEST_F(PackTable, NameRulesAndModes)
{
    SDL_RWops* hit = pack_open("sounds/hit.wav", "rb");
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(ReadAll(hit), pkg.files[0].bytes);
    SDL_RWclose(hit);
    EXPECT_EQ(pack_open("Sounds/hit.wav", "rb"), nullptr);
    EXPECT_EQ(pack_open("sounds/hit.wav", "wb"), nullptr);
    // A packed file opens for "rb" and "rb+" only; the mode without the b is refused, just as
    // writing is.
    EXPECT_EQ(pack_open("sounds/hit.wav", "r"), nullptr);
    SDL_RWops* plus = pack_open("sounds//hit.wav", "rb");
    EXPECT_EQ(plus, nullptr); // separators are compared one for one
    SDL_RWops* rbplus = pack_open("sounds/hit.wav", "rb+");
    ASSERT_NE(rbplus, nullptr);
    uint8_t b = 0;
    // The mode "rb+" opens the file but does not make it writable: a write gives 0 items and a put
    // gives -1.
    EXPECT_EQ(SDL_RWwrite(rbplus, &b, 1, 1), 0);
    EXPECT_EQ(rw_putc(rbplus, 'x'), -1);
    SDL_RWclose(rbplus);

    // "wb" through the opener writes a real file.
    std::string out = dir / "sounds_hit.out";
    SDL_RWops* w = rw_from_file(out.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SDL_RWwrite(w, "abc", 1, 3), 3);
    SDL_RWclose(w);
    EXPECT_EQ(ReadFileBytes(out).size(), 3u);
}

TEST_F(PackTable, SeeksClampToTheEntryAndGetcEnds)
{
    SDL_RWops* a = pack_open("img\\a.png", "rb");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SDL_RWseek(a, -5, RW_SEEK_SET), 0);
    EXPECT_EQ(SDL_RWseek(a, 10, RW_SEEK_END), 77);
    // An unknown whence fails and leaves the position at the end, where the seek before put it, so
    // the next getc finds nothing.
    EXPECT_EQ(SDL_RWseek(a, 0, 7), -1);
    EXPECT_EQ(rw_getc(a), -1);
    EXPECT_EQ(SDL_RWseek(a, 76, RW_SEEK_SET), 76);
    EXPECT_EQ(rw_getc(a), pkg.files[3].bytes[76]);
    EXPECT_EQ(rw_getc(a), -1);
    uint8_t buf[4];
    // An item size of zero must return 0 and not be used as a divisor.
    EXPECT_EQ(SDL_RWread(a, buf, 0, 4), 0);
    SDL_RWclose(a);
}

TEST_F(PackTable, EmbeddedFileWinsOverADiskFileOfTheSameName)
{
    // A disk file of the same name but another length: the embedded bytes
    // come back, never a mapping of the disk file cut to the packed length.
    std::string onDisk = dir / "img/a.png";
    std::filesystem::create_directories(dir / "img");
    WriteFileBytes(onDisk, Noise(10, 9));
    SDL_RWops* r = open_mapped_or_packed("img/a.png");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ReadAll(r), pkg.files[3].bytes);
    SDL_RWclose(r);
    // The full path is not a name in the table, so this open reaches the disk file and gives its
    // 10 bytes.
    SDL_RWops* disk = open_mapped_or_packed(onDisk.c_str());
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(ReadAll(disk).size(), 10u);
    SDL_RWclose(disk);
}

TEST_F(PackTable, ASubStreamOutlivesTheTable)
{
    // Counted after SetUp closed its own share, so the package stream is included and only the
    // table holds it.
    int before = OpenStreamCount();
    SDL_RWops* theme = pack_open("music/theme.ogg", "rb");
    ASSERT_NE(theme, nullptr);
    // The table's share goes here; the open sub-stream holds the last one and can still read the
    // whole file.
    pack_table_uninstall();
    EXPECT_EQ(pack_open("music/theme.ogg", "rb"), nullptr);
    EXPECT_EQ(ReadAll(theme), pkg.files[1].bytes);
    SDL_RWclose(theme);
    EXPECT_EQ(OpenStreamCount(), before - 1); // the package stream went with its last share
}

TEST(MemoryStreams, GrowableAndFixed)
{
    // A null buffer of size 0 asks for a stream that owns its memory and grows as it is written.
    SDL_RWops* g = rw_from_mem(nullptr, 0);
    ASSERT_NE(g, nullptr);
    std::vector<uint8_t> data = Noise(100, 3);
    EXPECT_EQ(SDL_RWwrite(g, data.data(), 1, 100), 100);
    const uint8_t* contents = nullptr;
    size_t size = 0;
    ASSERT_TRUE(rw_mem_contents(g, &contents, &size));
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(0, std::memcmp(contents, data.data(), 100));
    // A growable stream may be placed past its end. The size follows with the next write: one byte
    // at 150 makes it 151.
    EXPECT_EQ(SDL_RWseek(g, 150, RW_SEEK_SET), 150);
    EXPECT_EQ(rw_putc(g, 'z'), 'z');
    // Asked for again, since the write may have moved the memory that contents pointed to.
    ASSERT_TRUE(rw_mem_contents(g, &contents, &size));
    EXPECT_EQ(size, 151u);
    SDL_RWclose(g);

    uint8_t fixed[64];
    SDL_RWops* f = rw_from_mem(fixed, sizeof fixed);
    // A stream over the caller's array never grows: of 100 bytes 64 fit, and seeks stop at 64.
    EXPECT_EQ(SDL_RWwrite(f, data.data(), 1, 100), 64);
    EXPECT_EQ(SDL_RWseek(f, 1000, RW_SEEK_SET), 64);
    EXPECT_EQ(rw_putc(f, 1), -1);
    EXPECT_EQ(SDL_RWseek(f, -3, RW_SEEK_END), 61);
    // Three bytes are left from 61, so of three items of two bytes only one fits whole.
    EXPECT_EQ(SDL_RWwrite(f, data.data(), 2, 3), 1); // whole items only
    SDL_RWclose(f);
}

TEST(Openers, EmptyFileFallsBackToStdioAndMissingFileFails)
{
    ScratchFolder dir;
    WriteFileBytes(dir / "empty.bin", {});
    SDL_RWops* r = open_mapped_or_packed((dir / "empty.bin").c_str());
    // A file of no bytes cannot be mapped, yet it exists: the open must succeed and the first read
    // meet the end.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rw_getc(r), -1);
    SDL_RWclose(r);
    // Cleared so that the message found below can only come from the failed open.
    SDL_ClearError();
    EXPECT_EQ(open_mapped_or_packed((dir / "none.bin").c_str()), nullptr);
    EXPECT_NE(std::string(SDL_GetError()).find("Couldn't open"), std::string::npos);
    std::string longName(5000, 'a');
    EXPECT_EQ(rw_from_file(longName.c_str(), "rb"), nullptr);
}

namespace {

// Makes a mono 16-bit WAV of 8000 samples at 22050 Hz, about a third of a second. The peak of
// 12000 stays within int16_t, so no sample overflows.
std::vector<uint8_t> SineWav()
{
    std::vector<uint8_t> pcm;
    for (int i = 0; i < 8000; i++) {
        auto s = static_cast<int16_t>(12000 * std::sin(i * 0.07));
        // WAV samples are little-endian, so the low byte goes first.
        pcm.push_back(static_cast<uint8_t>(s));
        pcm.push_back(static_cast<uint8_t>(s >> 8));
    }
    std::vector<uint8_t> w;
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; i++)
            w.push_back(static_cast<uint8_t>(t[i]));
    };
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field: 36 header bytes and 16000 of samples
    // give 16036 for a file of 16044.
    AppendU32(w, static_cast<uint32_t>(36 + pcm.size()));
    tag("WAVE");
    tag("fmt ");
    AppendU32(w, 16);
    AppendU16(w, 1);
    AppendU16(w, 1);
    AppendU32(w, 22050);
    // Bytes a second: 22050 samples of two bytes on one channel.
    AppendU32(w, 44100);
    AppendU16(w, 2);
    AppendU16(w, 16);
    tag("data");
    AppendU32(w, static_cast<uint32_t>(pcm.size()));
    w.insert(w.end(), pcm.begin(), pcm.end());
    return w;
}

} // namespace

class EmbeddedSounds : public EngineTest {};

TEST_F(EmbeddedSounds, MixerLoadsEmbeddedWavAndOggLikeDiskFiles)
{
    if (!engine->audioOpen)
        GTEST_SKIP() << "no audio device";
    ScratchFolder dir;
    std::vector<uint8_t> wav = SineWav();
    WriteFileBytes(dir / "tone.wav", wav);
    std::string command = "oggenc -Q -o '" + (dir / "tone.ogg") + "' '" + (dir / "tone.wav") + "' 2>/dev/null";
    std::vector<uint8_t> ogg;
    // Without oggenc the command fails and ogg stays empty; the test then goes on with the WAV
    // alone.
    if (std::system(command.c_str()) == 0)
        ogg = ReadFileBytes(dir / "tone.ogg");

    PackageDescription p;
    p.gameFile = Noise(20, 1);
    p.files = {{"snd\\tone.wav", wav}};
    if (!ogg.empty())
        p.files.push_back({"snd\\tone.ogg", ogg});
    PackageLayout layout;
    std::vector<uint8_t> bytes = WritePackage(p, &layout);
    WriteFileBytes(dir / "p.dat", bytes);
    SDL_RWops* shared = open_mapped_or_packed((dir / "p.dat").c_str());
    PackedFileEntry* list = nullptr;
    // Built from the last file back, as each new entry points to the one made before it; the
    // finished list runs first to last.
    for (size_t i = p.files.size(); i-- > 0;)
        list = new PackedFileEntry{layout.fileOffsets[i] - layout.packedBase,
                                   static_cast<uint32_t>(p.files[i].bytes.size()), p.files[i].name, list};
    pack_table_install(shared, layout.packedBase, list);
    SDL_RWclose(shared);

    for (const char* kind : {"wav", "ogg"}) {
        if (std::string(kind) == "ogg" && ogg.empty())
            continue;
        // The disk side goes through SDL's own file reader, so the two loads share only the mixer.
        // The final 1 has the mixer close the stream.
        Mix_Chunk* fromDisk = Mix_LoadWAV_RW(SDL_RWFromFile((dir / "tone." + kind).c_str(), "rb"), 1);
        Mix_Chunk* embedded = Mix_LoadWAV_RW(rw_from_file((std::string("snd/tone.") + kind).c_str(), "rb"), 1);
        ASSERT_NE(fromDisk, nullptr) << kind << ": " << SDL_GetError();
        ASSERT_NE(embedded, nullptr) << kind << ": " << SDL_GetError();
        // The lengths must agree before the bytes are compared, since the comparison runs over
        // fromDisk's length in both buffers.
        ASSERT_EQ(fromDisk->alen, embedded->alen) << kind;
        EXPECT_EQ(0, std::memcmp(fromDisk->abuf, embedded->abuf, fromDisk->alen)) << kind;
        Mix_FreeChunk(fromDisk);
        Mix_FreeChunk(embedded);
    }
    if (ogg.empty())
        GTEST_SKIP() << "oggenc is missing: only the WAV was compared";
}
