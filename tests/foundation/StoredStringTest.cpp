// Stored strings: every form the player reads round-trips through the fixture
// writer, the version switches pick the form, the player's own writer
// round-trips every text (one-character texts included), and damaged lengths
// are refused before anything is allocated.
#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/EngineString.h"
#include "foundation/LoadSwitches.h"
#include "foundation/StoredString.h"
#include "support/StoredStringWriter.h"

namespace {

using Opt = StoredStringOptions;

// The load switches are globals, so they are cleared before and after every test; a test sets only
// what it needs and leaves nothing behind for the next one.
class StoredString : public ::testing::Test {
protected:
    void SetUp() override { Set(0, 0, 0); }
    void TearDown() override { Set(0, 0, 0); }
    static void Set(uint32_t version, uint32_t vaultMinor, uint8_t scrambled) {
        GameFileVersion = version;
        VaultMinorVersion = vaultMinor;
        StringsScrambled = scrambled;
    }
    // Reads one string from the start of bytes. The target begins with other text, so a successful
    // read must replace it and a failed one must empty it. left, when asked for, is what the
    // reader still holds after the read.
    static EngineString ReadOne(const std::vector<uint8_t>& bytes, bool force = false, bool* ok = nullptr,
                                uint64_t* left = nullptr) {
        ByteReader in(bytes.data(), bytes.size());
        EngineString s("previous contents");
        bool result = s.Read(in, force);
        if (ok)
            *ok = result;
        if (left)
            *left = in.BytesLeft();
        return s;
    }
};

}  // namespace

TEST_F(StoredString, EveryFormRoundTripsUnderTheSwitchesThatSelectIt) {
    // The rows stand on both sides of each change of form: version 25 is narrow, 26 and 27 wide,
    // 28 and later flagged. With version 0 the vault number decides, 3 giving wide and 4 flagged.
    // Under the flagged form the byte before the characters picks narrow or wide, hence two rows
    // for version 28.
    struct FormCase {
        uint32_t version, vaultMinor;
        Opt::Chars chars;
    } forms[] = {
        {25, 0, Opt::Chars::Narrow},        {26, 0, Opt::Chars::Wide},          {27, 0, Opt::Chars::Wide},
        {0, 3, Opt::Chars::Wide},           {28, 0, Opt::Chars::FlaggedNarrow}, {28, 0, Opt::Chars::FlaggedWide},
        {0, 4, Opt::Chars::FlaggedWide},    {55, 0, Opt::Chars::FlaggedNarrow}, {15, 2, Opt::Chars::Narrow},
    };
    const std::u16string texts[] = {u"", u"a", u"Enemy.12", u"caf\xE9", u"\u4E2D\u6587 text",
                                    std::u16string(40, u'z')};
    for (const FormCase& f : forms)
        for (Opt::Length length : {Opt::Length::Short, Opt::Length::Long})
            for (bool scrambled : {false, true})
                for (bool terminator : {false, true})
                    for (const std::u16string& text : texts) {
                        bool wideForm = f.chars == Opt::Chars::Wide || f.chars == Opt::Chars::FlaggedWide;
                        // A narrow form stores one byte per character: U+00E9 fits, the two
                        // Chinese characters do not. Only those two are looked for, so a new text
                        // with other characters above 0xFF has to be added to this search too.
                        bool fits = wideForm || text.find_first_of(u"\u4E2D\u6587") == std::u16string::npos;
                        if (!fits)
                            continue;
                        std::vector<uint8_t> bytes;
                        StoredStringWriter(bytes).Write(text, {length, f.chars, scrambled, terminator, {}});
                        // With this byte behind the string, exactly 1 must be left after the read:
                        // 0 would mean it ran into the next field, more that it left a terminator
                        // or characters behind.
                        bytes.push_back(0x77);  // the next field
                        Set(f.version, f.vaultMinor, scrambled);
                        bool ok = false;
                        uint64_t left = 0;
                        EngineString s = ReadOne(bytes, false, &ok, &left);
                        SCOPED_TRACE(testing::Message() << "version " << f.version << " vault " << f.vaultMinor
                                                        << " scrambled " << scrambled << " term " << terminator
                                                        << " length " << text.size());
                        ASSERT_TRUE(ok);
                        EXPECT_EQ(left, 1u);
                        EngineString want = wideForm ? EngineString::FromWide(text.c_str())
                                                     : EngineString::FromWide(std::u16string(text).c_str());
                        // For a narrow form the expected string is built from single bytes, as the
                        // form stores them.
                        if (!wideForm) {
                            std::string narrow;
                            for (char16_t c : text)
                                narrow.push_back(static_cast<char>(c));
                            want = EngineString(narrow.c_str());
                        }
                        EXPECT_TRUE(s.Equals(want));
                        // The length never counts the stored terminator, so both terminator
                        // settings must give the same number.
                        EXPECT_EQ(s.Length(), static_cast<int32_t>(text.size()));
                        // Strings serve as hash map keys, so equal text must hash alike whichever
                        // form it was loaded from.
                        EXPECT_EQ(s.GetHash(), want.GetHash());
                    }
}

TEST_F(StoredString, VersionWordDecidesWhetherAFlagBytePrecedesTheCharacters) {
    std::vector<uint8_t> bytes;
    // The bytes are 02 00 61 00 62 00: a count in characters, then two bytes for each.
    StoredStringWriter(bytes).Write(u"ab", {Opt::Length::Short, Opt::Chars::Wide, false, false, {}});
    Set(27, 0, 0);
    EXPECT_TRUE(ReadOne(bytes).EqualsChars("ab"));
    Set(28, 0, 0);
    // Read as flagged, the first character's low byte becomes the flag.
    EXPECT_FALSE(ReadOne(bytes).EqualsChars("ab"));
    // force selects the newest form whatever the version says.
    std::vector<uint8_t> flagged;
    StoredStringWriter(flagged).Write(u"ab", {Opt::Length::Short, Opt::Chars::FlaggedNarrow, false, false, {}});
    Set(10, 0, 0);
    EXPECT_TRUE(ReadOne(flagged, true).EqualsChars("ab"));
}

TEST_F(StoredString, TheWritersFormRoundTripsEveryTextNarrowAndWide) {
    // The reader unscrambles only while this switch is set, even when forced to the newest form;
    // the writer scrambles without consulting it. Version 0 alone would not select the flagged
    // form, so the reads below pass force.
    Set(0, 0, 1);
    auto roundTrip = [](const EngineString& s) {
        std::vector<uint8_t> bytes;
        ByteWriter out(&bytes);
        EXPECT_TRUE(s.Write(out));
        // The writer uses the long length even for short texts: two 0xFF bytes, then the length in
        // 32 bits.
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xFF);
        ByteReader in(bytes.data(), bytes.size());
        EngineString back;
        EXPECT_TRUE(back.Read(in, true));
        EXPECT_EQ(in.BytesLeft(), 0u);
        return back;
    };
    // Every one-character text, the seed's own value among them: a text whose
    // last scrambled byte is 0 must keep its last character.
    for (int c = 1; c < 256; ++c) {
        // For c = 0xA7 the stored byte is 0xA7 ^ 0xA7 = 0, so a zero among the scrambled bytes
        // cannot be taken for the end of the text.
        char text[2] = {static_cast<char>(c), 0};
        EngineString s(text);
        EXPECT_TRUE(roundTrip(s).Equals(s)) << c;
    }
    for (char16_t c : {char16_t(0x100), char16_t(kStoredStringSeed16), char16_t(0xFFFF), char16_t(0x4E2D)}) {
        // The leading x makes the tested character depend on the chain: 0x0078 ^ 0x5C3B = 0x5C43
        // is stored first and becomes the key for c.
        char16_t text[3] = {u'x', c, 0};
        EngineString s = EngineString::FromWide(text);
        EXPECT_TRUE(roundTrip(s).Equals(s)) << int(c);
    }
    // 70000 characters do not fit a 16-bit length. The different last character would expose a
    // text cut or filled wrongly at its end.
    std::string big(70000, 'q');
    big[69999] = 'r';
    EngineString s(big.c_str());
    EXPECT_TRUE(roundTrip(s).Equals(s));

    std::vector<uint8_t> empty;
    ByteWriter out(&empty);
    EngineString().Write(out);
    // An empty text is the marker and a zero length alone, with neither flag byte nor terminator.
    EXPECT_EQ(empty, (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0}));
    bool ok = false;
    EngineString back = ReadOne(empty, true, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(back.Equals(EngineString()));
}

// The scrambled bytes of a known text, worked out by hand from the chained
// XOR: 'A' ^ 0xA7 = 0xE6, 'B' ^ 0xE6 = 0xA4, 'C' ^ 0xA4 = 0xE7; and the wide
// u'\u4E2D' ^ 0x5C3B = 0x1216. The player's writer and the fixture writer
// both produce them, and the player reads them back.
TEST_F(StoredString, ScrambledBytesOfAKnownText) {
    // The length 4 counts three characters and the terminator; then come the flag 0 for narrow,
    // the scrambled characters, and a terminator stored as a plain 0 outside the XOR chain.
    const std::vector<uint8_t> narrow = {0xFF, 0xFF, 4, 0, 0, 0, 0, 0xE6, 0xA4, 0xE7, 0};
    // Here the length 2 counts characters, not bytes, the flag is 1 for wide, and 0x1216 is stored
    // low byte first.
    const std::vector<uint8_t> wide = {0xFF, 0xFF, 2, 0, 0, 0, 1, 0x16, 0x12, 0, 0};
    std::vector<uint8_t> own;
    ByteWriter out(&own);
    // StringsScrambled is still 0 from SetUp, yet the expected bytes are scrambled.
    EngineString("ABC").Write(out);
    EXPECT_EQ(own, narrow);
    own.clear();
    EngineString::FromWide(u"\u4E2D").Write(out);
    EXPECT_EQ(own, wide);
    std::vector<uint8_t> fixture;
    StoredStringWriter(fixture).Write(u"ABC", {Opt::Length::Long, Opt::Chars::FlaggedNarrow, true, true, {}});
    EXPECT_EQ(fixture, narrow);
    fixture.clear();
    StoredStringWriter(fixture).Write(u"\u4E2D", {Opt::Length::Long, Opt::Chars::FlaggedWide, true, true, {}});
    EXPECT_EQ(fixture, wide);
    // Reading does depend on the switch, so it is set before the same bytes are read back.
    Set(0, 0, 1);
    EXPECT_TRUE(ReadOne(narrow, true).EqualsChars("ABC"));
    EXPECT_TRUE(ReadOne(wide, true).EqualsWide(u"\u4E2D"));
}

TEST_F(StoredString, ALastStoredZeroIsATerminator) {
    Set(15, 0, 0);
    // The stored length 4 includes the zero, which is dropped to leave three characters; the next
    // case stores 3 and loses nothing.
    std::vector<uint8_t> withZero{4, 0, 'a', 'b', 'c', 0};
    EXPECT_TRUE(ReadOne(withZero).EqualsChars("abc"));
    std::vector<uint8_t> withoutZero{3, 0, 'a', 'b', 'c'};
    EXPECT_TRUE(ReadOne(withoutZero).EqualsChars("abc"));
    // A zero length consumes only its own two bytes, so the x stays for the next field.
    std::vector<uint8_t> zeroLength{0, 0, 'x'};
    uint64_t left = 0;
    EXPECT_EQ(ReadOne(zeroLength, false, nullptr, &left).Length(), 0);
    EXPECT_EQ(left, 1u);
}

TEST_F(StoredString, LengthsBeyondTheBytesLeftAreRefusedWithoutAllocating) {
    // The wide length 0x80000000 needs 2^32 bytes, which becomes 0 in 32-bit arithmetic and would
    // pass a check made after the doubling. The wide length 3 needs 6 bytes where 4 are left. The
    // cut cases end inside the length or before the flag.
    struct Damage {
        const char* what;
        uint32_t version;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"u32 length 0xFFFFFFFF", 55, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 'a'}},
        {"wide u32 length near 2^31", 55, {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x01, 'a', 0}},
        {"wide length doubles past the end", 27, {0x03, 0x00, 'a', 0, 'b', 0}},
        {"short length one past the end", 15, {0x04, 0x00, 'a', 'b', 'c'}},
        {"missing flag byte", 55, {0x02, 0x00}},
        {"cut long length", 55, {0xFF, 0xFF, 0x02, 0x00}},
        {"cut short length", 55, {0x02}},
        {"nothing at all", 55, {}},
    };
    for (const Damage& d : cases) {
        Set(d.version, 0, 1);
        // Both start with values the test does not expect, so the checks show that the read really
        // reported them.
        bool ok = true;
        uint64_t left = 99;
        EngineString s = ReadOne(d.bytes, false, &ok, &left);
        EXPECT_FALSE(ok) << d.what;
        EXPECT_EQ(s.Length(), 0) << d.what;
        EXPECT_STREQ(s.GetChars(), "") << d.what;
        // A refused read leaves nothing to read, so a caller that goes on cannot take the rest of
        // the damaged string for the next field.
        EXPECT_EQ(left, 0u) << d.what;
    }
}

TEST_F(StoredString, ReadsThroughSdlStreamsWithinTheirLimit) {
    std::vector<uint8_t> bytes;
    StoredStringWriter w(bytes);
    w.WriteNarrow("first", {Opt::Length::Long, Opt::Chars::FlaggedNarrow, true, false, {}});
    w.WriteNarrow("second", {Opt::Length::Long, Opt::Chars::FlaggedNarrow, true, false, {}});
    Set(55, 0, 1);
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_NE(rw, nullptr);
    {
        ByteReader in(rw);
        // Without a limit the reader takes its size from the stream.
        EXPECT_EQ(in.BytesLeft(), bytes.size());
        EngineString a, b, c;
        EXPECT_TRUE(a.Read(in, false));
        EXPECT_TRUE(b.Read(in, false));
        EXPECT_TRUE(a.EqualsChars("first"));
        EXPECT_TRUE(b.EqualsChars("second"));
        // The stream is used up, so a third read must fail, not return an empty string as a
        // success.
        EXPECT_FALSE(c.Read(in, false));
        EXPECT_TRUE(in.Failed());
    }
    // A limit that ends inside the second string refuses it.
    SDL_RWseek(rw, 0, RW_SEEK_SET);
    {
        // The strings take 12 and 13 bytes: marker and length 6, flag 1, then 5 or 6 characters. A
        // limit of 24 leaves the second one 5 bytes for 6 characters, though the stream itself
        // holds them all.
        ByteReader in(rw, bytes.size() - 1);
        EngineString a, b;
        EXPECT_TRUE(a.Read(in, false));
        EXPECT_FALSE(b.Read(in, false));
    }
    SDL_RWclose(rw);
}

// While shutting down the heap refuses with NULL: a read whose storage is
// refused fails and leaves the string empty, never writes through NULL.
// Exits 0 when every read was refused so.
[[noreturn]] static void ReadWithStorageRefused() {
    // Nothing here takes this state back, so the function must run in a process of its own, which
    // it ends itself.
    SetShuttingDown();
    const std::pair<std::u16string, Opt::Chars> cases[] = {
        {u"\u4E2D\u6587 wide text", Opt::Chars::FlaggedWide},
        {u"a narrow text of more than thirty-two characters", Opt::Chars::FlaggedNarrow}};
    for (const auto& [text, chars] : cases) {
        std::vector<uint8_t> bytes;
        Opt o;
        o.chars = chars;
        StoredStringWriter(bytes).Write(text, o);
        StringsScrambled = 1;
        ByteReader in(bytes.data(), bytes.size());
        EngineString s;
        // Armed directly before the read, so that the read's own request is the one refused.
        engine_alloc_fail_next(1);
        bool ok = s.Read(in, true);
        // A failure still pending means the read never asked the heap for storage and the case
        // proved nothing, so that counts as an error as well.
        if (ok || s.Length() != 0 || !in.Failed() || engine_alloc_failures_pending())
            _exit(2);
    }
    _exit(0);
}

TEST_F(StoredString, RefusedStorageWhileShuttingDownFailsTheRead) {
    // EXPECT_EXIT runs the call in a child process, so neither the shutdown state nor an armed
    // failure reaches the other tests.
    EXPECT_EXIT(ReadWithStorageRefused(), ::testing::ExitedWithCode(0), "");
}
