// Resource vault: every version string of the format table, lazy loading by
// name and type with the stream put back, the cache rules, plain vaults, and
// damaged vaults and records refused without a crash.
#include "sprite/GxVault.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "sprite/GxBinaryDataResource.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxCollisionBits.h"
#include "sprite/GxSpriteResource.h"
#include "sprite/GxTextDataResource.h"
#include "sprite/GxVaultStream.h"
#include "support/PackedBlockWriter.h"
#include "support/StoredStringWriter.h"
#include "support/VaultWriter.h"
#include "CountingStream.h"

namespace {

const std::vector<uint8_t> kPrefix = {'E', 'X', 'E', 1, 2, 3, 4};
const std::vector<uint8_t> kTrailing = {'G', 'A', 'M', 'E'};

// A package in memory: some bytes of "player", the vault, then the game file.
// Its stream counts how often it is closed; a stream handed to a vault is
// the vault's, any other one the package closes itself.
struct Package {
    CountingStream file;
    SDL_RWops* rw = nullptr;
    bool given = false;

    explicit Package(const VaultWriter& w)
    {
        file.bytes = kPrefix;
        auto v = w.Build((uint32_t)kPrefix.size(), kTrailing);
        file.bytes.insert(file.bytes.end(), v.begin(), v.end());
        Open();
    }
    explicit Package(std::vector<uint8_t> raw) { file.bytes = std::move(raw); Open(); }
    void Open() { rw = file.Open((int)std::min(kPrefix.size(), file.bytes.size())); }
    SDL_RWops* Give()
    {
        given = true;
        return rw;
    }
    bool LoadInto(GxVault& vault) { return vault.LoadIndex(Give()); }
    int Closes() const { return file.closes; }
    size_t Size() const { return file.bytes.size(); }
    ~Package()
    {
        if (!given)
            SDL_RWclose(rw);
    }
};

struct SwitchGuard : ::testing::Test {
    void SetUp() override { GameFileVersion = 0; }
    void TearDown() override
    {
        GameFileVersion = 0;
        VaultMinorVersion = 0;
        CountedStrings = 0;
        StringsScrambled = 0;
    }
};

using GxVaultTest = SwitchGuard;

SpriteActionRecord OneFrameAction(const std::string& name, uint32_t id)
{
    FrameImage img{3, 2, {0xFFFF0000, 0, 0xFF00FF00, 0x800000FF, 0xFF123456, 0}};
    return SpriteActionRecord{name, id, {FrameRecord::FromImage(img, 1, 1)}};
}

TEST_F(GxVaultTest, EveryVersionStringSetsItsSwitchesAndReadsBack)
{
    struct Case {
        const char* version;
        uint8_t counted, scrambled;
        uint32_t minor;
    } cases[] = {
        {"2.1.1", 1, 1, 0}, {"2.1.2", 1, 1, 2}, {"2.1.3", 1, 1, 3}, {"2.1.4", 1, 1, 4}, {"2.1.5", 1, 1, 5},
        {"2.0.2", 0, 0, 0}, {"2.0.4", 0, 0, 0}, {"3.0", 1, 0, 0},   {"", 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        VaultWriter w(c.version);
        w.Add("Greeting", kGxTagTextData, w.TextDataBody("Greeting", 11, "Hello, vault"));
        w.Add("Icon", kGxTagBinaryData, w.BinaryDataBody("Icon", 12, {1, 2, 3, 0, 255}));
        w.Add("Hero", kGxTagSprite, w.SpriteBody("Hero", 13, {OneFrameAction("walk", 4), OneFrameAction("run", 5)}));
        Package p(w);
        GxVault vault;
        ASSERT_TRUE(p.LoadInto(vault));
        EXPECT_EQ(CountedStrings, c.counted);
        EXPECT_EQ(StringsScrambled, c.scrambled);
        EXPECT_EQ(VaultMinorVersion, c.minor);
        EXPECT_EQ(vault.index.count, 3);
        // The stream waits at the continue offset: the game file comes next.
        char next[4];
        int here = SDL_RWtell(p.rw);
        ASSERT_EQ(SDL_RWread(p.rw, next, 1, 4), 4);
        EXPECT_EQ(memcmp(next, "GAME", 4), 0);
        SDL_RWseek(p.rw, here, RW_SEEK_SET);

        GxResource* text = vault.GetResource(kGxTagTextData, "Greeting");
        ASSERT_NE(text, nullptr);
        ASSERT_NE(text->ToTextDataResource(), nullptr);
        EXPECT_TRUE(text->ToTextDataResource()->text.EqualsChars("Hello, vault"));
        EXPECT_EQ(text->id, 11u);
        EXPECT_EQ(SDL_RWtell(p.rw), here);

        GxBinaryDataResource* icon = vault.GetResource(kGxTagBinaryData, "Icon")->ToBinaryDataResource();
        ASSERT_NE(icon, nullptr);
        ASSERT_EQ(icon->size, 5u);
        EXPECT_EQ(icon->data[4], 255);

        GxSpriteResource* hero = vault.GetResource(kGxTagSprite, "Hero")->ToSpriteResource();
        ASSERT_NE(hero, nullptr);
        ASSERT_EQ(hero->ActionCount(), 2);
        GxSpriteAction* run = nullptr;
        ASSERT_TRUE(hero->GetAction(EngineString("run"), run));
        EXPECT_EQ(run->id, 5u);
        EXPECT_EQ(hero->FindActionById(4), hero->ActionAt(0));
        ASSERT_EQ(run->frameCount, 1);
        EXPECT_EQ(run->frames[0].width, 3);
        // Pixel data exists from minor version 2 on.
        EXPECT_EQ(run->frames[0].HasData(), c.minor >= 2);
        EXPECT_EQ(SDL_RWtell(p.rw), here);
    }
}

TEST_F(GxVaultTest, LazyLoadsRestoreThePositionAndUnknownNamesGiveNone)
{
    VaultWriter w("2.1.5");
    w.Add("Note", kGxTagTextData, w.TextDataBody("notes\\Note", 1, "text"));
    w.Add("Empty", kGxTagNone, {});
    w.Add("Strange", 9, {1, 2, 3, 4});
    w.Add("dir/Hidden", kGxTagTextData, w.TextDataBody("Hidden", 2, "never"));
    Package p(w);
    GxVault vault;
    ASSERT_TRUE(p.LoadInto(vault));
    SDL_RWseek(p.rw, 3, RW_SEEK_SET); // wherever another reader left it
    EXPECT_EQ(vault.GetResource(kGxTagTextData, "Missing"), nullptr);
    EXPECT_EQ(vault.GetResource(kGxTagTextData, "Empty"), nullptr);
    EXPECT_EQ(vault.GetResource(9, "Strange"), nullptr);
    // An index name with a directory part is never found.
    EXPECT_EQ(vault.GetResource(kGxTagTextData, "dir/Hidden"), nullptr);
    EXPECT_EQ(SDL_RWtell(p.rw), 3);
    // A request's directory part is cut ('\' before '/'); the record's stored
    // name is cut too.
    GxResource* note = vault.GetResource(kGxTagTextData, "a/b\\Note");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->name.EqualsChars("Note"));
    EXPECT_EQ(vault.GetResource(kGxTagTextData, "x/Note"), note);
    EXPECT_EQ(SDL_RWtell(p.rw), 3);
    EXPECT_EQ(vault.cache.count, 1);
}

TEST_F(GxVaultTest, ATypeAskedWrongIsLoadedAsStoredAndCachedOnce)
{
    VaultWriter w("2.1.4");
    w.Add("Doc", kGxTagTextData, w.TextDataBody("Doc", 1, "abc"));
    Package p(w);
    GxVault vault;
    ASSERT_TRUE(p.LoadInto(vault));
    GxResource* first = vault.GetResource(kGxTagSprite, "Doc");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ToSpriteResource(), nullptr);
    EXPECT_EQ(first->TypeId(), kGxTagTextData);
    EXPECT_TRUE(first->TypeName().EqualsChars("TextData"));
    // Loaded again under the sprite tag, found cached as text data.
    EXPECT_EQ(vault.GetResource(kGxTagSprite, "Doc"), first);
    EXPECT_EQ(vault.GetResource(kGxTagTextData, "Doc"), first);
    EXPECT_EQ(vault.cache.count, 1);
    EXPECT_EQ(vault.owners.count, 1);
}

// One rule for the stream in every outcome: the vault takes it and closes
// it when it lets go (a plain vault included), at once for a refused header.
TEST_F(GxVaultTest, PlainVaultHasNoIndexAndClosesTheStreamItWasGiven)
{
    VaultWriter w("2.1.5", false);
    Package p(w);
    {
        GxVault vault;
        ASSERT_TRUE(p.LoadInto(vault));
        EXPECT_FALSE(vault.IsIndexed());
        EXPECT_TRUE(vault.HasStream());
        EXPECT_EQ(SDL_RWtell(p.rw), (int)(kPrefix.size() + 4 + 6 + 12));
        EXPECT_EQ(vault.GetResource(kGxTagTextData, "anything"), nullptr);
        EXPECT_EQ(p.Closes(), 0);
    }
    EXPECT_EQ(p.Closes(), 1);
}

TEST_F(GxVaultTest, EmptyIndexedVaultKeepsItsStream)
{
    VaultWriter w("2.1.2");
    Package p(w);
    GxVault vault;
    ASSERT_TRUE(p.LoadInto(vault));
    EXPECT_TRUE(vault.IsIndexed());
    EXPECT_EQ(SDL_RWtell(p.rw), (int)(p.Size() - kTrailing.size()));
}

TEST_F(GxVaultTest, ASecondVaultKeepsResourcesLoadedFromTheFirst)
{
    VaultWriter w1("2.1.5");
    w1.Add("One", kGxTagTextData, w1.TextDataBody("One", 1, "first"));
    VaultWriter w2("2.1.5");
    w2.Add("Two", kGxTagTextData, w2.TextDataBody("Two", 2, "second"));
    Package p1(w1), p2(w2);
    GxVault vault;
    ASSERT_TRUE(p1.LoadInto(vault));
    GxResource* one = vault.GetResource(kGxTagTextData, "One");
    ASSERT_NE(one, nullptr);
    ASSERT_TRUE(p2.LoadInto(vault)); // nothing of the first holds its stream
    EXPECT_EQ(p1.Closes(), 1);
    EXPECT_EQ(vault.index.count, 1);
    EXPECT_EQ(vault.GetResource(kGxTagTextData, "One"), one);
    EXPECT_NE(vault.GetResource(kGxTagTextData, "Two"), nullptr);
}

// A sprite whose frame is damaged is named once on standard error however
// often it is freed and loaded again, and named again once the vault loads
// another game's index.
TEST_F(GxVaultTest, ADamagedSpriteIsNamedOnceAGame)
{
    VaultWriter w("2.1.5");
    FrameImage img{4, 2, std::vector<uint32_t>(8, 0xFF808080)};
    FrameRecord broken = FrameRecord::FromImage(img, 1, 1);
    std::vector<uint8_t> cut = PackNrv2b(broken.block);
    broken.fullSizeOverride = uint32_t(broken.block.size());
    cut.resize(cut.size() / 2);
    broken.block = cut;
    w.Add("Hero", kGxTagSprite, w.SpriteBody("Hero", 3, {SpriteActionRecord{"walk", 1, {broken}}}));
    const std::string line =
        "Sprite \"Hero\": 1 frame with damaged data shown without pixels (first: frame 0 of action \"walk\")\n";
    Package first(w), second(w);
    GxVault vault;
    ASSERT_TRUE(first.LoadInto(vault));
    auto loadAndFree = [&] {
        ::testing::internal::CaptureStderr();
        GxResource* hero = vault.GetResource(kGxTagSprite, "Hero");
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(hero, nullptr);
        if (hero)
            vault.FreeResource(hero);
        return said;
    };
    EXPECT_EQ(loadAndFree(), line);
    for (int again = 0; again < 3; again++)
        EXPECT_EQ(loadAndFree(), "") << again;
    ASSERT_TRUE(second.LoadInto(vault));
    EXPECT_EQ(loadAndFree(), line);
    EXPECT_EQ(loadAndFree(), "");
}

// A vault read on its own loads its resources under its own format, in one
// call, even after other readers changed every switch.
TEST_F(GxVaultTest, ALoneVaultReadsUnderItsOwnSwitches)
{
    for (const char* version : {"2.1.1", "2.1.3", "2.1.5", "2.0.4", "9.9"}) {
        SCOPED_TRACE(version);
        VaultWriter w(version);
        w.Add("Packed", kGxTagTextData, w.TextDataBody("Packed", 1, "unpacked with NRV2B"), true);
        w.Add("Hero", kGxTagSprite, w.SpriteBody("Hero", 2, {OneFrameAction("walk", 4)}));
        Package p(w);
        GameFileVersion = 40;
        GxVault vault;
        ASSERT_TRUE(vault.LoadLone(p.Give()));
        // Another reader sets the switches its own way.
        const LoadSwitchSet other{10, 4, 1, 0};
        other.Apply();
        GxResource* packed = vault.GetResource(kGxTagTextData, "Packed");
        ASSERT_NE(packed, nullptr);
        EXPECT_TRUE(packed->ToTextDataResource()->text.EqualsChars("unpacked with NRV2B"));
        GxSpriteResource* hero = vault.GetResource(kGxTagSprite, "Hero")->ToSpriteResource();
        ASSERT_NE(hero, nullptr);
        EXPECT_TRUE(hero->ActionAt(0)->name.EqualsChars("walk"));
        EXPECT_EQ(hero->ActionAt(0)->frames[0].HasData(), w.MinorVersion() >= 2);
        // and finds them as it left them.
        const LoadSwitchSet now = LoadSwitchSet::Current();
        EXPECT_EQ(now.gameFileVersion, 10u);
        EXPECT_EQ(now.vaultMinorVersion, 4u);
        EXPECT_EQ(now.countedStrings, 1);
        EXPECT_EQ(now.stringsScrambled, 0);
    }
}

// The version string is bounded only by the stream: a long one is "any
// other text"; one that runs to the end of the stream is refused.
TEST_F(GxVaultTest, VersionStringsOfAnyLengthRead)
{
    for (size_t length : {6u, 257u, 5000u}) {
        SCOPED_TRACE(length);
        VaultWriter w(std::string(length, '2'));
        w.Add("Note", kGxTagTextData, w.TextDataBody("Note", 1, "text"));
        Package p(w);
        GxVault vault;
        ASSERT_TRUE(p.LoadInto(vault));
        EXPECT_EQ(CountedStrings, 1);
        EXPECT_EQ(StringsScrambled, 0);
        EXPECT_EQ(VaultMinorVersion, 0u);
        EXPECT_NE(vault.GetResource(kGxTagTextData, "Note"), nullptr);
    }
    std::vector<uint8_t> endless = kPrefix;
    endless.insert(endless.end(), {'P', 'E', 'L', 'I'});
    endless.insert(endless.end(), 3000, '7');
    Package p(endless);
    GxVault vault;
    EXPECT_FALSE(p.LoadInto(vault));
}

TEST_F(GxVaultTest, AVaultInAFileLoadsLazily)
{
    VaultWriter w("2.1.5");
    w.Add("Hero", kGxTagSprite, w.SpriteBody("Hero", 1, {OneFrameAction("a", 1)}));
    std::vector<uint8_t> bytes = kPrefix;
    auto v = w.Build((uint32_t)kPrefix.size(), kTrailing);
    bytes.insert(bytes.end(), v.begin(), v.end());
    std::string path = ::testing::TempDir() + "vault_file_test.pel";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    ASSERT_NE(rw, nullptr);
    SDL_RWseek(rw, (int)kPrefix.size(), RW_SEEK_SET);
    {
        GxVault vault;
        ASSERT_TRUE(vault.LoadIndex(rw));
        int here = SDL_RWtell(rw);
        GxResource* hero = vault.GetResource(kGxTagSprite, "Hero");
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(hero->ToSpriteResource()->ActionAt(0)->frames[0].height, 2);
        EXPECT_EQ(SDL_RWtell(rw), here);
    } // the vault closes the file
    remove(path.c_str());
}

TEST_F(GxVaultTest, TheHeldStreamHandedInAgainStaysOpen)
{
    VaultWriter w("2.1.5");
    w.Add("One", kGxTagTextData, w.TextDataBody("One", 1, "first"));
    Package p(w);
    GxVault vault;
    ASSERT_TRUE(p.LoadInto(vault));
    SDL_RWseek(p.rw, (int)kPrefix.size(), RW_SEEK_SET);
    ASSERT_TRUE(vault.LoadIndex(p.rw));
    EXPECT_EQ(p.Closes(), 0);
    EXPECT_NE(vault.GetResource(kGxTagTextData, "One"), nullptr);
}

TEST_F(GxVaultTest, PackedBodiesFollowTheGameVersionAndFailuresLeaveTheStreamUsable)
{
    VaultWriter w("2.1.5");
    auto body = w.SpriteBody("Packed", 3, {OneFrameAction("a", 1)});
    w.Add("Packed", kGxTagSprite, body, true);
    auto broken = PackNrv2b(w.TextDataBody("Broken", 1, "some text that packs into a block"));
    broken[broken.size() / 2] ^= 0x5A;
    broken.resize(broken.size() - 2);
    w.AddRecord("Broken", kGxTagTextData, (uint32_t)broken.size(), 40, broken);
    w.Add("After", kGxTagTextData, w.TextDataBody("After", 1, "still readable"));
    Package p(w);
    GxVault vault;
    ASSERT_TRUE(p.LoadInto(vault));
    GameFileVersion = 20; // NRV2B
    int here = SDL_RWtell(p.rw);
    EXPECT_EQ(vault.GetResource(kGxTagTextData, "Broken"), nullptr);
    EXPECT_EQ(SDL_RWtell(p.rw), here);
    GxSpriteResource* packed = vault.GetResource(kGxTagSprite, "Packed")->ToSpriteResource();
    ASSERT_NE(packed, nullptr);
    EXPECT_TRUE(packed->ActionAt(0)->frames[0].HasData());
    EXPECT_NE(vault.GetResource(kGxTagTextData, "After"), nullptr);
    EXPECT_EQ(SDL_RWtell(p.rw), here);
}

TEST_F(GxVaultTest, ReplacedAndFreedResourcesAreOwnedByAddress)
{
    GxVault vault;
    auto* a = new GxSpriteResource(EngineString("dir/Same"));
    auto* b = new GxSpriteResource(EngineString("Same"));
    EXPECT_TRUE(a->name.EqualsChars("Same"));
    vault.AddResource(a);
    vault.AddResource(b); // replaces the cache entry; a stays owned
    EXPECT_EQ(vault.GetResource(kGxTagSprite, "Same"), b);
    EXPECT_TRUE(vault.HasResource(a));
    vault.FreeResource(a); // must not evict b
    EXPECT_FALSE(vault.HasResource(a));
    EXPECT_EQ(vault.GetResource(kGxTagSprite, "Same"), b);
    GxSpriteResource stranger(EngineString("x"));
    vault.FreeResource(&stranger); // not the vault's: nothing happens
    vault.AddResource(new GxSpriteResource(EngineString("Other")));
    // The destructor frees b and Other (checked by the leak sanitizer).
}

// Resources made at run time under names of their own (one a canvas
// actor, for thousands of actors) share a few dozen chain hashes: the cache
// finds them through its lookup index, of a type and a name each, after
// some of them are freed too.
TEST_F(GxVaultTest, ManyRunTimeNamesAreFoundByNameAndType)
{
    GxVault vault;
    const int n = 600;
    std::vector<GxResource*> sprites, canvases;
    for (int i = 0; i < n; i++) {
        std::string name = "own" + std::to_string(i);
        sprites.push_back(new GxSpriteResource(EngineString(name.c_str())));
        canvases.push_back(new GxCanvasResource(EngineString(name.c_str()), 1, 1));
        vault.AddResource(sprites.back());
        vault.AddResource(canvases.back());
    }
    EXPECT_TRUE(vault.cache.index.Serves());
    for (int i = 0; i < n; i += 3) {
        vault.FreeResource(sprites[size_t(i)]);
        sprites[size_t(i)] = nullptr;
    }
    for (int i = 0; i < n; i++) {
        std::string name = "own" + std::to_string(i);
        EXPECT_EQ(vault.GetResource(kGxTagSprite, EngineString(name.c_str())), sprites[size_t(i)]) << name;
        EXPECT_EQ(vault.GetResource(kGxTagCanvas, EngineString(name.c_str())), canvases[size_t(i)]) << name;
    }
    EXPECT_EQ(vault.GetResource(kGxTagSprite, EngineString("own600")), nullptr);
}

// Damaged vault files: the index is refused or the record yields none.
TEST_F(GxVaultTest, DamagedVaultsAreRefused)
{
    VaultWriter good("2.1.5");
    good.Add("Text", kGxTagTextData, good.TextDataBody("Text", 1, "payload"));
    const std::vector<uint8_t> base = good.Build(0, kTrailing);
    auto u32At = [](std::vector<uint8_t> v, size_t at, uint32_t value) {
        memcpy(&v[at], &value, 4);
        return v;
    };
    const size_t afterVersion = 4 + 6;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"wrong magic", [&] { auto v = base; v[3] = 'X'; return v; }()},
        {"empty stream", {}},
        {"cut inside the magic", {'P', 'E'}},
        {"version without end", {'P', 'E', 'L', 'I', '2', '.', '1'}},
        {"cut in the header words", std::vector<uint8_t>(base.begin(), base.begin() + afterVersion + 6)},
        {"huge entry count", u32At(base, afterVersion + 16, 0x7FFFFFFF)},
        {"cut in the index", std::vector<uint8_t>(base.begin(), base.begin() + afterVersion + 22)},
        {"continue offset past the end", u32At(base, afterVersion + 12, 0x7FFFFFF0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> raw = kPrefix;
        raw.insert(raw.end(), c.bytes.begin(), c.bytes.end());
        Package p(raw);
        GxVault vault;
        EXPECT_FALSE(p.LoadInto(vault));
        EXPECT_FALSE(vault.HasStream());
        EXPECT_EQ(vault.index.count, 0);
        EXPECT_EQ(p.Closes(), 1); // the refused stream is closed at once
    }
}

TEST_F(GxVaultTest, DamagedRecordsGiveNone)
{
    VaultWriter w("2.1.5");
    auto text = w.TextDataBody("T", 1, "abcdef");
    auto bin = w.BinaryDataBody("B", 1, {1, 2, 3, 4});
    auto sprite = w.SpriteBody("S", 1, {OneFrameAction("a", 1)});
    auto cut = [](std::vector<uint8_t> v, size_t n) { v.resize(v.size() - n); return v; };
    w.AddRecord("TextCut", kGxTagTextData, (uint32_t)text.size() - 3, (uint32_t)text.size() - 3, cut(text, 3));
    w.AddRecord("BinaryLies", kGxTagBinaryData, (uint32_t)bin.size() - 2, (uint32_t)bin.size() - 2, cut(bin, 2));
    w.AddRecord("SpriteCut", kGxTagSprite, (uint32_t)sprite.size() - 5, (uint32_t)sprite.size() - 5, cut(sprite, 5));
    w.AddRecord("StoredPastEnd", kGxTagTextData, 0x10000000, 0x10000000, text);
    w.AddRecord("HugeFull", kGxTagTextData, (uint32_t)text.size(), 0xFFFFFFF0, text);
    w.Add("Good", kGxTagTextData, text);
    Package p(w);
    GxVault vault;
    ASSERT_TRUE(p.LoadInto(vault));
    GameFileVersion = 20;
    for (const char* name : {"TextCut", "BinaryLies", "SpriteCut", "StoredPastEnd", "HugeFull"}) {
        SCOPED_TRACE(name);
        int here = SDL_RWtell(p.rw);
        EXPECT_EQ(vault.GetResource(kGxTagTextData, name), nullptr);
        EXPECT_EQ(SDL_RWtell(p.rw), here);
    }
    EXPECT_NE(vault.GetResource(kGxTagTextData, "Good"), nullptr);
    vault.index.Add(EngineString("Far"), 0x7FFFFF00);
    EXPECT_EQ(vault.GetResource(kGxTagTextData, "Far"), nullptr);
}

TEST_F(GxVaultTest, ZeroTerminatedNamesStopAtTheEnd)
{
    CountedStrings = 0;
    const char bytes[] = {'a', 'b', 'c'};
    ByteReader in(bytes, sizeof bytes);
    EngineString s;
    EXPECT_FALSE(ReadZeroString(in, s));
    std::string longName(600, 'n');
    std::vector<uint8_t> data(longName.begin(), longName.end());
    data.push_back(0);
    ByteReader in2(data.data(), data.size());
    ASSERT_TRUE(ReadZeroString(in2, s));
    EXPECT_EQ(s.Length(), 600);
}

// What the readers made of each resource of a vault, one line each; "none"
// for a resource that was refused. Sprites list their actions (found again
// by name and id) and, per frame, its geometry and collision bitmap, which
// also loads lazy frames.
std::vector<std::string> Describe(GxVault& vault, const std::vector<std::pair<uint32_t, std::string>>& names)
{
    std::vector<std::string> lines;
    for (const auto& [tag, name] : names) {
        GxResource* r = vault.GetResource(tag, name.c_str());
        if (!r) {
            lines.push_back("none");
            continue;
        }
        std::string line = std::string(r->name.GetChars()) + "#" + std::to_string(r->id);
        if (GxTextDataResource* t = r->ToTextDataResource())
            line += " text " + std::string(t->text.GetChars());
        if (GxBinaryDataResource* b = r->ToBinaryDataResource())
            for (uint32_t i = 0; i < b->size; i++)
                line += " " + std::to_string(b->data[i]);
        if (GxSpriteResource* sprite = r->ToSpriteResource()) {
            for (int32_t a = 0; a < sprite->ActionCount(); a++) {
                GxSpriteAction* action = sprite->ActionAt(a);
                GxSpriteAction* named = nullptr;
                sprite->GetAction(action->name, named);
                line += " action " + std::string(action->name.GetChars()) + "#" + std::to_string(action->id) +
                        (named == action && sprite->FindActionById(action->id) == action ? " found" : " lost");
                for (int32_t i = 0; i < action->frameCount; i++) {
                    GxRleFrame& f = action->frames[i];
                    line += " frame " + std::to_string(f.width) + "x" + std::to_string(f.height);
                    GxCollisionBits* bits = f.CollisionBits(2048, 2048);
                    uint32_t hash = 0;
                    for (int32_t w = 0; bits && w < bits->rows * bits->wordsPerRow; w++)
                        hash = hash * 31 + bits->words[w];
                    line += bits ? " bits " + std::to_string(hash) : " bits none";
                }
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// A description equals the reference but where it says "none": a resource
// or a bitmap that was refused.
bool RefusedOrSame(const std::string& got, const std::string& reference)
{
    if (got == "none")
        return true;
    std::istringstream a(got), b(reference);
    std::string x, y;
    while (true) {
        bool more = (bool)(a >> x), other = (bool)(b >> y);
        if (more != other)
            return false;
        if (!more)
            return true;
        if (x != y && x != "none")
            return false;
    }
}

// While the player shuts down, the heap's refusals come back as NULL. With
// the n-th request refused, for every n, loading a vault and its resources
// ends in refusals (a load that fails, a resource or bitmap that is none) or
// in the quiet exit, never in a crash or in data other than the file's.
TEST_F(GxVaultTest, RefusedAllocationsWhileShuttingDownEndInARefusalOrTheExit)
{
    VaultWriter w("2.1.5");
    FrameImage img{5, 3, std::vector<uint32_t>(15, 0xFF336699)};
    img.At(1, 1) = 0;
    FrameRecord eager = FrameRecord::FromImage(img, 2, 1);
    FrameRecord packed = eager;
    packed.packed = true;
    FrameRecord lazy = eager;
    lazy.flags |= kGxFrameLazy;
    w.Add("Note", kGxTagTextData, w.TextDataBody("texts\\Note", 7, "a note of some length, longer than thirty-two"));
    w.Add("Blob", kGxTagBinaryData, w.BinaryDataBody("Blob", 8, {1, 2, 3, 0, 255}));
    w.Add("Packed", kGxTagTextData, w.TextDataBody("Packed", 9, "packed text"), true);
    w.Add("Hero", kGxTagSprite,
          w.SpriteBody("Hero", 10, {SpriteActionRecord{"walk", 4, {eager, packed}}, SpriteActionRecord{"run", 5, {lazy}}}));
    w.Add("Boxed", kGxTagSprite, w.SpriteBody("Boxed", 11, {SpriteActionRecord{"idle", 1, {eager}}}), true);
    const std::vector<std::pair<uint32_t, std::string>> names = {
        {kGxTagTextData, "Note"}, {kGxTagBinaryData, "Blob"}, {kGxTagTextData, "Packed"},
        {kGxTagSprite, "Hero"},   {kGxTagSprite, "Boxed"},
    };
    Package p(w);
    const std::vector<uint8_t> bytes = p.file.bytes;
    GameFileVersion = 20;
    std::vector<std::string> reference;
    {
        GxVault vault;
        ASSERT_TRUE(p.LoadInto(vault));
        reference = Describe(vault, names);
        for (const std::string& line : reference)
            ASSERT_NE(line.find('#'), std::string::npos) << line;
    }

    constexpr int kUnused = 10, kDifferent = 2;
    int exits = 0, runs = 0;
    for (int n = 0;; n++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SetShuttingDown();
            engine_alloc_fail_next(1, n);
            GxVault vault;
            SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), (int)bytes.size());
            SDL_RWseek(rw, (int)kPrefix.size(), RW_SEEK_SET);
            std::vector<std::string> got;
            if (vault.LoadIndex(rw)) {
                // A loaded index has every entry: a missing one would be a
                // resource lost for good, not a refusal.
                if (vault.index.count != (int32_t)names.size())
                    _exit(kDifferent);
                got = Describe(vault, names);
            }
            if (engine_alloc_failures_pending())
                _exit(kUnused);
            for (size_t i = 0; i < got.size(); i++)
                if (!RefusedOrSame(got[i], reference[i]))
                    _exit(kDifferent);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "request " << n << " ended by signal " << WTERMSIG(status);
        int code = WEXITSTATUS(status);
        if (code == kUnused)
            break;
        ASSERT_TRUE(code == 0 || code == 5) << "request " << n << " gave code " << code;
        exits += code == 5;
        runs++;
    }
    EXPECT_GT(runs, 50);
    EXPECT_LT(exits, runs);
    GameFileVersion = 0;
}

} // namespace

// A long text is read whole in every form a game stores it in, a piece at a
// time: a stop probe asked between the pieces fails the read when it says
// stop, and is asked more than once for a text of several pieces.
TEST_F(GxVaultTest, LongTextsReadWholeInEveryFormAndAStopBetweenPiecesFailsThem)
{
    std::u16string text;
    for (size_t i = 0; text.size() < (size_t(5) << 19); i++)
        text += char16_t('a' + i % 26);
    std::u16string high = text;
    high[high.size() / 2] = u'\u20ac';
    std::string narrow(text.begin(), text.end()), lowBytes = narrow;
    lowBytes[high.size() / 2] = static_cast<char>(0x20ac & 0xFF);
    using Chars = StoredStringOptions::Chars;
    struct Case {
        const char* name;
        uint8_t counted, scrambled;
        Chars chars;
        const std::u16string* stored;
        const std::string* expected;
    };
    const Case cases[] = {
        {"zero-ended", 0, 0, Chars::Narrow, &text, &narrow},
        {"narrow", 1, 1, Chars::FlaggedNarrow, &text, &narrow},
        {"wide that fits in bytes", 1, 1, Chars::FlaggedWide, &text, &narrow},
        {"wide", 1, 0, Chars::FlaggedWide, &high, &lowBytes},
    };
    static int asked, stopAt;
    StopProbe probe = [] { return ++asked >= stopAt; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadSwitchSet set;
        set.gameFileVersion = 30;
        set.countedStrings = c.counted;
        set.stringsScrambled = c.scrambled;
        LoadSwitchScope scope(set);
        std::vector<uint8_t> bytes;
        if (c.counted) {
            StoredStringOptions options;
            options.chars = c.chars;
            options.scrambled = c.scrambled;
            StoredStringWriter(bytes).Write(*c.stored, options);
        } else {
            bytes.assign(narrow.begin(), narrow.end());
            bytes.push_back(0);
        }
        bytes.push_back(0x5A);
        for (int stop : {1 << 30, 2}) {
            asked = 0;
            stopAt = stop;
            ByteReader in(bytes.data(), bytes.size());
            std::string got;
            bool read = ReadZeroText(in, got, probe);
            EXPECT_GE(asked, 2);
            if (stop == 2) {
                EXPECT_FALSE(read);
                continue;
            }
            ASSERT_TRUE(read);
            EXPECT_TRUE(got == *c.expected) << got.size() << " bytes of " << c.expected->size();
            uint8_t next = 0;
            EXPECT_TRUE(in.ReadU8(next) && next == 0x5A);
        }
    }
}
