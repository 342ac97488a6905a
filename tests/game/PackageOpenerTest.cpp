// The package opener: both package shapes with 0, 1 and many embedded files,
// the candidate order, the trailer search span, a missing file, a file
// without trailer, a game for a newer player, the remembered path, and
// damaged trailers and directories.
#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "sprite/GxResource.h"
#include "sprite/GxVaultStream.h"
#include "support/GameFileWriter.h"
#include "support/PackageWriter.h"

namespace {

// Each byte is seed plus seven times its index, modulo 256. Seven is odd, so no value returns
// within 256 bytes, and a read from the wrong offset cannot match by chance in a shorter file.
std::vector<uint8_t> Filler(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// Builds a package that loads: one text resource in the vault, a game file with the title and one
// actor, and the embedded files. The title is how a test tells which of several packages was
// opened.
PackageDescription Package(const std::string& title, size_t embedded = 2)
{
    PackageDescription p;
    p.vault.Add("readme", kGxTagTextData, p.vault.TextDataBody("readme", 1, "hello"));
    GameDescription g;
    g.version = 55;
    g.properties.gameTitle = title;
    g.actors = {{"hero", {1, 2, 3}}};
    p.gameFile = WriteGameFile(g, {p.vault.MinorVersion(), false});
    // File i is 100 + 31 * i bytes long and starts with the byte i: file0 has 100 bytes, file1
    // 131, file4 224. Different lengths and first bytes show up any mix-up between directory
    // entries.
    for (size_t i = 0; i < embedded; i++)
        p.files.push_back({"media\\file" + std::to_string(i) + ".bin", Filler(100 + i * 31, static_cast<uint8_t>(i))});
    return p;
}

class PackageOpener : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Bare names passed to Open are looked up in the scratch folder, where Write puts its
        // packages.
        engine->gameFolder = EngineString(dir.path.c_str());
    }
    void Write(const std::string& name, const PackageDescription& p) { WriteFileBytes(dir / name, WritePackage(p)); }
    int Open(const std::string& name) { return engine->OpenGame(EngineString(name.c_str())); }
    std::string Title() const { return engine->gameTitle.GetChars(); }
    // SDL keeps its last error until it is replaced or cleared, so the text is to be read together
    // with Open's result, not as a sign of failure by itself.
    std::string Error() const { return SDL_GetError(); }

    ScratchFolder dir;
};

} // namespace

TEST_F(PackageOpener, BothShapesWithTheirEmbeddedFiles)
{
    std::vector<uint8_t> executable = ReadFileBytes("/bin/true");
    ASSERT_FALSE(executable.empty());
    // The data file shape must come first: the remembered path checked below is that of the first
    // package opened, so it stays shape.dat even in the passes that open shape.exe.
    for (bool appended : {false, true}) {
        for (size_t count : {size_t(0), size_t(1), size_t(5)}) {
            SCOPED_TRACE(std::string(appended ? "appended" : "data file") + ", files " + std::to_string(count));
            PackageDescription p = Package("Shapes", count);
            std::string file = appended ? "shape.exe" : "shape.dat";
            if (appended)
                p.prefix = executable;
            Write(file, p);
            std::string previous = pack_table_installed() ? "installed" : "";
            ASSERT_EQ(Open("shape"), 1) << Error();
            EXPECT_EQ(Title(), "Shapes");
            EXPECT_EQ(engine->fromPackage, 1);
            EXPECT_EQ(engine->running, 1);
            EXPECT_NE(engine->actorIndex.Find(EngineString("hero")), nullptr);
            EXPECT_NE(engine->vault->GetResource(kGxTagTextData, "readme"), nullptr);
            EXPECT_STREQ(RememberedPackagePath().GetChars(), (dir / "shape.dat").c_str()) << "first success only";
            for (size_t i = 0; i < count; i++) {
                // The directory stores these names with a backslash, so each open also checks that
                // the two separators match each other.
                SDL_RWops* f = pack_open(("media/file" + std::to_string(i) + ".bin").c_str(), "rb");
                ASSERT_NE(f, nullptr);
                // Asks for five bytes more than the file holds: for file0 the read of 105 must
                // give 100, stopping at the entry's end instead of running on into the package.
                std::vector<uint8_t> got(p.files[i].bytes.size() + 5);
                EXPECT_EQ(SDL_RWread(f, got.data(), 1, static_cast<int>(got.size())),
                          static_cast<int>(p.files[i].bytes.size()));
                got.resize(p.files[i].bytes.size());
                EXPECT_EQ(got, p.files[i].bytes);
                SDL_RWclose(f);
            }
            // The .dat candidate comes before .exe, so a data file left behind would be opened
            // again in the appended passes.
            std::filesystem::remove(dir / file);
            // Cleared so that the running check of the next pass can only be met by that pass's
            // own open.
            engine->running = 0;
        }
    }
}

TEST_F(PackageOpener, CandidateOrder)
{
    // Every candidate exists, each with its own title: the earliest wins.
    const char* names[] = {"game.dat", "game.exe", "game.pelx", "game.plx", "game", "game.xyz"};
    for (const char* n : names)
        Write(n, Package(n, 0));
    for (const char* n : names) {
        engine->running = 0;
        // The same name is asked for in each pass and only the files left differ. The literal
        // game.xyz is last in line: it opens in the sixth pass, once the five others are gone.
        ASSERT_EQ(Open("game.xyz"), 1) << n;
        EXPECT_EQ(Title(), n);
        std::filesystem::remove(dir / n);
    }
    // Several dots: only the last extension goes.
    Write("my.game.pelx", Package("dots", 0));
    // The extension .dat gives way to .pelx while "my.game" stays whole; cutting at the first dot
    // would look for files named "my", and there are none.
    ASSERT_EQ(Open("my.game.dat"), 1);
    EXPECT_EQ(Title(), "dots");
}

TEST_F(PackageOpener, NoFileGivesTheEmptyGameAndThenTheRememberedPackage)
{
    // A result of 1 does not mean that a package was opened: a missing file also gives 1, with the
    // empty game. The running and fromPackage fields tell the two apart.
    EXPECT_EQ(Open("nothing.dat"), 1);
    EXPECT_EQ(engine->running, 0);
    EXPECT_EQ(engine->fromPackage, 0);
    EXPECT_FALSE(Logged("start"));

    Write("first.dat", Package("first"));
    ASSERT_EQ(Open("first.dat"), 1);
    engine->running = 0;
    // Renamed rather than deleted, so that the same package can return to the remembered path at
    // the end of the test.
    std::filesystem::rename(dir / "first.dat", dir / "moved.dat");
    Write("second.plx", Package("second"));
    // This success must not replace the remembered path: the last open below has to give "first",
    // not "second".
    ASSERT_EQ(Open("second"), 1);
    EXPECT_EQ(Title(), "second");
    engine->running = 0;
    // A name that opens nothing falls back to the first package's path,
    // which is gone now: the empty game again.
    EXPECT_EQ(Open("nothing"), 1);
    std::filesystem::rename(dir / "moved.dat", dir / "first.dat");
    engine->running = 0;
    ASSERT_EQ(Open("nothing"), 1);
    EXPECT_EQ(Title(), "first");
}

TEST_F(PackageOpener, AGamesOwnLoadOpensNoPackageOutsideTheFolder)
{
    ScratchFolder outside;
    ASSERT_TRUE(WriteFileBytes(outside / "other.dat", WritePackage(Package("outside", 0))));
    // Three ways out of the folder by links: a linked folder, a linked file, and a link to the
    // parent folder.
    ASSERT_EQ(symlink(outside.path.c_str(), (dir / "levels").c_str()), 0);
    ASSERT_EQ(symlink((outside / "other.dat").c_str(), (dir / "linked.dat").c_str()), 0);
    ASSERT_EQ(symlink("..", (dir / "up").c_str()), 0);
    // Goes up through the link and down into the other scratch folder, which works only while both
    // scratch folders have the same parent. Dropping the first three characters, "up/", leaves the
    // rest for the plain "../" form.
    std::string climbing = "up/" + std::filesystem::path(outside.path).filename().string() + "/other";
    for (const std::string& name : {std::string("levels/other"), std::string("levels\\other.dat"),
                                    std::string("linked"), climbing, "../" + climbing.substr(3), outside / "other"}) {
        // A refused name ends as a missing one does, with result 1 and the empty game, so the
        // empty title is what shows that the outside package was not loaded.
        EXPECT_EQ(Open(name), 1) << name;
        EXPECT_EQ(engine->fromPackage, 0) << name;
        EXPECT_EQ(Title(), "") << name;
    }
    // A folder is no package: it is passed over, as a missing file is.
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(Open("folder"), 1);
    EXPECT_EQ(OpenStartGame(*engine, EngineString("folder")), 1);
    EXPECT_EQ(engine->fromPackage, 0);
    EXPECT_EQ(Error(), "");
    // Folders and links inside the game folder are the game's own.
    std::filesystem::create_directory(dir / "inner");
    Write("inner/level.dat", Package("inner", 0));
    // The link's target is relative and stays within the game folder, so alias/level leads to
    // inner/level.dat and is allowed.
    ASSERT_EQ(symlink("inner", (dir / "alias").c_str()), 0);
    ASSERT_EQ(Open("alias/level"), 1) << Error();
    EXPECT_EQ(Title(), "inner");
    // The game the player starts with is the user's: opened as named.
    engine->running = 0;
    // The very name that Open refused above: the difference lies in the entry point, not in the
    // path.
    ASSERT_EQ(OpenStartGame(*engine, EngineString("levels/other")), 1) << Error();
    EXPECT_EQ(Title(), "outside");
}

TEST_F(PackageOpener, AFileWithoutTrailerEndsSilently)
{
    WriteFileBytes(dir / "plain.dat", ReadFileBytes("/bin/true"));
    // A file that exists but has no trailer gives 0, where a missing file gives 1; neither leaves
    // a message.
    EXPECT_EQ(Open("plain"), 0);
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(engine->fromPackage, 0);
    // Two bytes are fewer than the four of the trailer's magic, so the search must cope with a
    // file shorter than what it looks for.
    WriteFileBytes(dir / "tiny.dat", {'P', 'E'});
    EXPECT_EQ(Open("tiny"), 0);
}

TEST_F(PackageOpener, AGameForANewerPlayerSaysSo)
{
    // The required version holds one number a byte, highest first: 0x01030901 reads 1.3.9.1. The
    // second case has an old file version and is still refused for its required player; the third
    // is refused for the file version itself.
    struct Case {
        uint32_t version, required;
        const char* why;
    } cases[] = {
        {55, 0x01030901, "player version 1.3.9.1 required"},
        {30, 0x02000000, "player version 2.0.0.0 required"},
        {56, 0x01030900, "game file version 56"},
    };
    for (const Case& c : cases) {
        PackageDescription p;
        GameDescription g;
        g.version = c.version;
        g.requiredPlayerVersion = c.required;
        p.gameFile = WriteGameFile(g, {p.vault.MinorVersion(), false});
        Write("newer.dat", p);
        engine->running = 0;
        EXPECT_EQ(Open("newer"), 0) << c.why;
        EXPECT_EQ(Error(), std::string("This game was made with a newer version of the player (") + c.why + ")");
        EXPECT_EQ(engine->running, 0) << c.why;
    }
}

TEST_F(PackageOpener, TrailerSearchSpan)
{
    // The limit from both sides: 65531 bytes after the magic still open, one more does not. Past
    // the limit the file counts as one without a trailer, hence 0 and no message.
    struct Case {
        size_t after;
        int result;
    } cases[] = {{0, 1}, {10, 1}, {65531, 1}, {65532, 0}};
    for (const Case& c : cases) {
        PackageDescription p = Package("span");
        // Neighbouring filler bytes differ by 7 modulo 256, which 'P' and 'E' do not, so the
        // filler can never hold a second magic for the search to find.
        p.afterMagic = Filler(c.after, 3);
        Write("span.dat", p);
        engine->running = 0;
        EXPECT_EQ(Open("span"), c.result) << c.after;
        EXPECT_EQ(Error(), "") << c.after;
    }
}

TEST_F(PackageOpener, ADirectoryCountOfZeroKeepsTheTable)
{
    Write("one.dat", Package("one", 1));
    ASSERT_EQ(Open("one"), 1);
    engine->running = 0;
    // A package without embedded files leaves the installed table alone, so file0.bin of the first
    // package still opens after the second game has loaded.
    Write("two.dat", Package("two", 0));
    ASSERT_EQ(Open("two"), 1);
    EXPECT_EQ(Title(), "two");
    SDL_RWops* f = pack_open("media/file0.bin", "rb");
    EXPECT_NE(f, nullptr);
    SDL_RWclose(f);
}

TEST_F(PackageOpener, DamagedTrailersAndDirectoriesFailWithAMessage)
{
    struct Case {
        const char* what;
        void (*damage)(PackageDescription&);
    } cases[] = {
        {"directory count 2^32-1", [](PackageDescription& p) { p.directoryCount = 0xFFFFFFFFu; }},
        {"entry offset + size past 2^32",
         [](PackageDescription& p) {
             // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would pass a check against the
             // package's size; the sum has to be made in a wider type.
             p.files[0].offsetOverride = 0xFFFFFFF0u;
             p.files[0].sizeOverride = 0x20;
         }},
        {"entry past the end", [](PackageDescription& p) { p.files[1].sizeOverride = 100000; }},
        {"directory offset past the end", [](PackageDescription& p) { p.directoryOffset = 0x7FFFFFF0u; }},
        {"data offset past the end", [](PackageDescription& p) { p.dataOffset = 0xFFFFFFFFu; }},
        {"data offset on the directory", [](PackageDescription& p) { p.dataOffset = 8; }},
    };
    for (const Case& c : cases) {
        // A fresh package for each case keeps the damages from adding up. Its two default embedded
        // files are the entries that the cases alter.
        PackageDescription p = Package("damaged");
        c.damage(p);
        Write("bad.dat", p);
        engine->running = 0;
        EXPECT_EQ(Open("bad"), 0) << c.what;
        EXPECT_NE(Error(), "") << c.what;
        EXPECT_EQ(engine->running, 0) << c.what;
    }
}

TEST_F(PackageOpener, EveryTruncationFailsCleanly)
{
    std::vector<uint8_t> whole = WritePackage(Package("cut", 3));
    // Tries the lengths 0, 7, 14 and so on. The bound leaves off at least the last two bytes, so
    // the whole package, which would open, is never among them.
    for (size_t n = 0; n + 1 < whole.size(); n += 7) {
        WriteFileBytes(dir / "cut.dat", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)));
        engine->running = 0;
        EXPECT_EQ(Open("cut"), 0) << n;
    }
}

TEST_F(PackageOpener, StreamsAreReleasedWithTheirHolders)
{
    int before = OpenStreamCount();
    Write("held.dat", Package("held", 2));
    ASSERT_EQ(Open("held"), 1);
    // The vault and the pack table both read the package, yet the count rises by one: they hold
    // shares of a single stream.
    EXPECT_EQ(OpenStreamCount(), before + 1); // one package stream, shared
    delete engine->vault;
    // Set to null before the reset, so that the engine does not hold a pointer to the deleted
    // vault meanwhile.
    engine->vault = nullptr;
    engine->ResetToEmptyGame();
    // The table has the last share of the stream; only after this can the count return to where it
    // began.
    pack_table_uninstall();
    EXPECT_EQ(OpenStreamCount(), before);
    engine->vault = new GxVault;
}

TEST_F(PackageOpener, APackageEmbeddedInThePreviousPackageOpens)
{
    PackageDescription inner = Package("inner", 2);
    PackageDescription outer = Package("outer", 0);
    outer.files.push_back({"inner.dat", WritePackage(inner)});
    Write("outer.dat", outer);
    ASSERT_EQ(Open("outer"), 1);
    engine->running = 0;
    // The outer package has a "readme" too. With a fresh vault, the one found below can only come
    // from the inner package.
    delete engine->vault;
    engine->vault = new GxVault;
    engine->gameFolder.Clear(); // the candidate is the embedded file's own name
    ASSERT_EQ(Open("inner"), 1) << Error();
    EXPECT_EQ(Title(), "inner");
    EXPECT_NE(engine->vault->GetResource(kGxTagTextData, "readme"), nullptr);
    // The outer package embeds nothing but inner.dat, so this file proves that the inner directory
    // replaced the table, and that its offsets hold within a package that is itself embedded.
    SDL_RWops* f = pack_open("media/file1.bin", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> got(inner.files[1].bytes.size());
    EXPECT_EQ(SDL_RWread(f, got.data(), 1, static_cast<int>(got.size())), static_cast<int>(got.size()));
    EXPECT_EQ(got, inner.files[1].bytes);
    SDL_RWclose(f);
}

namespace {

// Stands in for the path reader: reads a u16 tag and a name, and hands back
// a marker for the path.
class PathServices : public RecordingServices {
public:
    using RecordingServices::RecordingServices;
    // Returns null when the tag or the name cannot be read. The pointer it returns otherwise is
    // only a non-null mark and must never be used as a Path.
    Path* LoadPath(ByteReader& in, EngineString& name) override
    {
        uint16_t tag = 0;
        if (!in.ReadU16(tag) || !name.Read(in, false))
            return nullptr;
        tags.push_back(tag);
        return reinterpret_cast<Path*>(&tags);
    }
    // One tag for each record read, in order, which shows how many loads reached the service and
    // from which record.
    std::vector<uint16_t> tags;
};

} // namespace

TEST(OnDemandPaths, APathLoadsFromItsIndexedRecordAndTheStreamStaysPut)
{
    std::vector<std::string> log;
    auto* services = new PathServices(&log);
    GameEngine engine(services);
    GameDescription g;
    g.version = 55;
    GameStrings s(55);
    std::vector<uint8_t> orbit, spiral;
    // Each record is a u16 tag and then the name, the order in which LoadPath above reads them.
    AppendU16(orbit, 7);
    s.Text(orbit, "orbit");
    AppendU16(spiral, 9);
    s.Text(spiral, "spiral");
    g.paths = {{"orbit", orbit}, {"spiral", spiral}};
    std::vector<uint8_t> bytes = WriteGameFile(g);
    SDL_RWops* rw = rw_from_mem(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(engine.ReadGame(rw, 0), 1);
    // The engine's gameStream is still used after this close, so the engine must hold a share of
    // its own.
    SDL_RWclose(rw);
    int here = SDL_RWtell(engine.gameStream);
    EXPECT_NE(engine.LoadPathByName(EngineString("spiral")), nullptr);
    // Loading moves the stream to the path's record; the position has to be put back for whoever
    // reads next.
    EXPECT_EQ(SDL_RWtell(engine.gameStream), here);
    EXPECT_EQ(engine.LoadPathByName(EngineString("missing")), nullptr);
    // A single load in all: reading the game loaded no path, and the missing name never reached
    // the service. The tag 9 is spiral's, so the index led past orbit, whose tag is 7.
    ASSERT_EQ(services->tags.size(), 1u);
    EXPECT_EQ(services->tags[0], 9);
    EXPECT_NE(engine.paths.Find(EngineString("spiral")), nullptr);
    // The table holds the mark from LoadPath, not a real Path, so it is emptied before the engine
    // is destroyed.
    engine.paths.Clear();
}
