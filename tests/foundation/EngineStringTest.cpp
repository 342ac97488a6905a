// EngineString: storage policy, hash, equality across forms, aliasing, and the
// derived strings, with tables of cases where one rule has many inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/EngineString.h"

namespace {

// Checks a string class that keeps short texts inside the object and long ones on the heap, in a
// narrow or a 16-bit form. The helper here tells the two storage places apart by testing whether
// the text pointer falls within the object's own bytes. A second helper recomputes the hash
// independently, and the tests compare it with the class's result. The cases then cover equality
// between forms, sources that overlap their target, changes of form on append, and the strings and
// positions derived from a text.
bool IsInside(const EngineString& s, const void* p) {
    auto* b = reinterpret_cast<const char*>(&s);
    auto* q = static_cast<const char*>(p);
    return q >= b && q < b + sizeof s;
}

// Shifts left by one and ORs in the next unit, for at most 32 units. For "ab": 0x61 becomes 0xC2,
// and OR 0x62 gives 0xE2.
uint32_t ReferenceHash(const std::u16string& text) {
    uint32_t h = 0;
    for (size_t i = 0; i < text.size() && i < 32; ++i)
        h = (h << 1) | text[i];
    return h;
}

// Copies into a std::string so that EXPECT_EQ compares contents, not pointers.
std::string Str(const EngineString& s) { return s.GetChars(); }

}  // namespace

TEST(EngineString, ShortTextsLiveInsideWithCachedHashLongOnesOnTheHeap) {
    // 31 characters and the terminator take 32 bytes and still fit inside; one more character
    // moves the text to the heap.
    std::string t31(31, 'x'), t32(32, 'x');
    EngineString a(t31.c_str()), b(t32.c_str());
    EXPECT_TRUE(IsInside(a, a.GetChars()));
    EXPECT_FALSE(IsInside(b, b.GetChars()));
    EXPECT_EQ(a.Length(), 31);
    EXPECT_EQ(b.Length(), 32);
    EXPECT_EQ(Str(b), t32);

    // A null source makes an empty string, and GetChars still returns readable text.
    EngineString empty(static_cast<const char*>(nullptr));
    EXPECT_EQ(empty.Length(), 0);
    EXPECT_STREQ(empty.GetChars(), "");
}

TEST(EngineString, HashIsShiftOrOverTheFirst32CharactersSignExtended) {
    struct Case {
        const char* text;
        std::u16string units;
    } cases[] = {
        {"a", u"a"},
        {"ab", u"ab"},
        {"Enemy.17", u"Enemy.17"},
        {"\xE9t\xE9", std::u16string{0xFFE9, u't', 0xFFE9}},
    };
    for (const Case& c : cases) {
        EngineString s(c.text);
        EXPECT_EQ(s.GetHash(), ReferenceHash(c.units)) << c.text;
        EXPECT_EQ(EngineString::HashChars(c.text), s.GetHash()) << c.text;
    }
    // The texts differ only after character 32, where the hash no longer looks. Equal hashes
    // therefore never prove equality, and Equals must compare the rest.
    std::string a = std::string(32, 'k') + "AAAAAAAA", b = std::string(32, 'k') + "BBBBBBBB";
    EngineString la(a.c_str()), lb(b.c_str());
    EXPECT_EQ(la.GetHash(), lb.GetHash());
    EXPECT_EQ(la.GetHash(), EngineString::HashChars(a.c_str()));
    EXPECT_FALSE(la.Equals(lb));

    // A text hashes alike in both forms, and a wide string's hash does not
    // depend on whether its lossy narrow cache has been built.
    const char16_t wideLong[] = u"\u4E2D-abcdefghijklmnopqrstuvwxyz0123456789";
    EngineString w = EngineString::FromWide(wideLong);
    ASSERT_TRUE(w.IsWide());
    // Read before GetChars builds the narrow cache; a hash taken from that cache would differ,
    // since U+4E2D narrows to 0x2D.
    uint32_t before = w.GetHash();
    w.GetChars();
    EXPECT_EQ(w.GetHash(), before);
    EXPECT_EQ(before, ReferenceHash(wideLong));
}

TEST(EngineString, EqualityAcrossFormsNeverTrustsTheLossyNarrowCache) {
    EngineString han = EngineString::FromWide(u"\u4E2D");  // U+4E2D narrows to 0x2D '-'
    EngineString dash("-");
    ASSERT_TRUE(han.IsWide());
    EXPECT_STREQ(han.GetChars(), "-");  // the cache exists now
    EXPECT_FALSE(han.Equals(dash));
    EXPECT_FALSE(dash.Equals(han));
    EXPECT_FALSE(han.EqualsChars("-"));

    // A narrow byte widens by sign extension.
    EngineString e("\xE9");
    EngineString wideE = EngineString::FromWide(u"\uFFE9");
    EXPECT_TRUE(wideE.IsWide());
    EXPECT_TRUE(e.Equals(wideE));
    EXPECT_TRUE(wideE.Equals(e));
    EXPECT_TRUE(wideE.EqualsChars("\xE9"));

    EngineString made("abc");
    // Forces the wide form on a text that would fit the narrow one, so equal content meets in
    // different forms.
    made.MakeWide();
    EXPECT_TRUE(made.Equals(EngineString("abc")));
    EXPECT_FALSE(made.Equals(EngineString("abd")));
    EXPECT_TRUE(made.EqualsWide(u"abc"));
    // EqualsWide does not match a narrow string even when the characters agree; the widened copy
    // above does match.
    EXPECT_FALSE(EngineString("abc").EqualsWide(u"abc"));

    // Empty strings are equal whether or not they hold a buffer.
    EngineString none, emptied("x");
    emptied.AssignChars("");
    EXPECT_TRUE(none.Equals(emptied));
    EXPECT_TRUE(emptied.Equals(none));
    // A null pointer compares as an empty text: equal to an empty string, unequal to "a".
    EXPECT_TRUE(none.EqualsChars(nullptr));
    EXPECT_TRUE(none.EqualsChars(""));
    EXPECT_FALSE(EngineString("a").EqualsChars(nullptr));

    // The 32-byte fast path and its neighbours.
    std::string t32(32, 'q');
    EXPECT_TRUE(EngineString(t32.c_str()).Equals(EngineString(t32.c_str())));
    // 32 against 33 characters with the same first 32, hence the same hash; the extra character
    // must decide.
    EXPECT_FALSE(EngineString(t32.c_str()).Equals(EngineString((t32 + "r").c_str())));
    EXPECT_FALSE(EngineString("abc").Equals(EngineString("abcd")));
}

TEST(EngineString, AssignmentAndAppendSurviveAliasing) {
    // One text stays inside the object and the other is on the heap, so each aliasing case runs
    // against both kinds of storage.
    for (std::string text : {std::string("short"), std::string(40, 'L')}) {
        EngineString s(text.c_str());
        const EngineString& self = s;
        s = self;
        EXPECT_EQ(Str(s), text);
        // The source is the target, so its length and characters must be taken before growth or
        // writing disturbs them; 40 characters become 80.
        s.Append(s);
        EXPECT_EQ(Str(s), text + text);
        EXPECT_EQ(s.GetHash(), EngineString::HashChars((text + text).c_str()));
        s.Assign(s);
        EXPECT_EQ(Str(s), text + text);
        // The source starts three characters into the target's own buffer, so the ranges overlap:
        // "shortshort" must become "rtshort".
        s.AssignChars(s.GetChars() + 3);
        EXPECT_EQ(Str(s), (text + text).substr(3));
        s.AssignChars(s.GetChars());
        EXPECT_EQ(Str(s), (text + text).substr(3));
    }
    EngineString w = EngineString::FromWide(u"\u4E2Dx");
    w.Append(w);
    EXPECT_TRUE(w.EqualsWide(u"\u4E2Dx\u4E2Dx"));
    const EngineString& wself = w;
    w = wself;
    EXPECT_TRUE(w.EqualsWide(u"\u4E2Dx\u4E2Dx"));

    EngineString moved(std::move(w));
    EXPECT_TRUE(moved.EqualsWide(u"\u4E2Dx\u4E2Dx"));
    EngineString inlineMove("inline");
    // Inline text cannot change hands by passing a pointer, which would still refer to the source
    // object. The target must hold the text in its own bytes.
    EngineString target(std::move(inlineMove));
    EXPECT_EQ(Str(target), "inline");
    EXPECT_TRUE(IsInside(target, target.GetChars()));
}

TEST(EngineString, AppendKeepsOrWidensTheForm) {
    EngineString empty;
    // An empty narrow string takes on the wide form, whereas appending an empty string, as below,
    // leaves the form alone.
    empty.Append(EngineString::FromWide(u"\u4E2D"));
    EXPECT_TRUE(empty.EqualsWide(u"\u4E2D"));

    EngineString s("abc");
    s.Append(EngineString());
    EXPECT_EQ(Str(s), "abc");
    EXPECT_FALSE(s.IsWide());

    EngineString e("\xE9");
    // The existing text must be widened first. Byte 0xE9 becomes 0xFFE9 by sign extension and
    // narrows back to 0xE9.
    e.Append(EngineString::FromWide(u"\u4E2D"));
    ASSERT_TRUE(e.IsWide());
    EXPECT_EQ(e.GetWide()[0], 0xFFE9);
    EXPECT_EQ(static_cast<uint8_t>(e.GetChars()[0]), 0xE9);

    EngineString w = EngineString::FromWide(u"\u4E2D");
    w.Append(EngineString("ok"));
    EXPECT_TRUE(w.EqualsWide(u"\u4E2Dok"));
    w.AppendChar('!');
    EXPECT_TRUE(w.EqualsWide(u"\u4E2Dok!"));

    // Growing across the inline limit moves the text to the heap intact.
    EngineString g(std::string(30, 'a').c_str());
    // 30 + 5 = 35 characters pass the inline limit of 31.
    g.Append(EngineString("bcdef"));
    EXPECT_EQ(Str(g), std::string(30, 'a') + "bcdef");
    EXPECT_EQ(g.GetHash(), EngineString::HashChars(g.GetChars()));
}

TEST(EngineString, FromWideNarrowsWhenEveryCharacterFits) {
    EXPECT_FALSE(EngineString::FromWide(u"plain").IsWide());
    // U+0100 does not fit in a byte, so the whole string stays wide.
    EXPECT_TRUE(EngineString::FromWide(u"x\u0100").IsWide());
    // The second argument limits how many characters are read.
    EXPECT_EQ(Str(EngineString::FromWide(u"abcdef", 3)), "abc");
    EXPECT_EQ(EngineString::FromWide(nullptr).Length(), 0);
}

TEST(EngineString, DerivedStrings) {
    EngineString text("hello world");
    struct Sub {
        // A negative start counts as 0, a count of 0 means up to the end, and a count that is too
        // large is cut off. Starting at the length, 11, gives an empty string.
        int start, count;
        const char* want;
    } subs[] = {{-3, 0, "hello world"}, {11, 5, ""}, {6, 0, "world"}, {6, 100, "world"}, {0, 5, "hello"}};
    for (const Sub& c : subs)
        EXPECT_EQ(Str(text.Substring(c.start, c.count)), c.want) << c.start << "," << c.count;

    struct File {
        // A backslash takes precedence: "dir\sub/name.png" is cut after it and keeps
        // "sub/name.png". Without one, the last slash decides, and nothing after it means an empty
        // name.
        const char* path;
        const char* want;
    } files[] = {{"dir\\sub/name.png", "sub/name.png"}, {"a/b/c.wav", "c.wav"}, {"plain", "plain"}, {"dir/", ""}};
    for (const File& c : files)
        EXPECT_EQ(Str(EngineString(c.path).GetFileName()), c.want) << c.path;

    struct Number {
        // Width counts the sign and the point, with zeros placed after the sign: -0.25 at width 6
        // is "-00.25". Whole numbers beyond the 32-bit range are clamped to its limits, and a
        // difference as small as 1e-10 is dropped.
        double value;
        int width;
        const char* want;
    } numbers[] = {{7, 3, "007"},      {-7, 3, "-07"},        {2.5, 0, "2.5"},   {-0.25, 6, "-00.25"},
                   {1.0000000001, 0, "1"}, {1.5, 4, "01.5"},  {0, 0, "0"},       {1e12, 0, "2147483647"},
                   {-1e12, 0, "-2147483648"}, {-2147483648.0, 0, "-2147483648"}};
    for (const Number& c : numbers)
        EXPECT_EQ(Str(EngineString::FromNumber(c.value, c.width)), c.want) << c.value << "," << c.width;
    // Padding stops at 1024 characters, whatever width is asked for.
    EXPECT_EQ(EngineString::FromNumber(3, 1 << 30).Length(), 1024);
    EXPECT_EQ(Str(EngineString::FromInteger(-42)), "-42");

    EngineString trimmed("name \t\r\n ");
    trimmed.TrimRight();
    EXPECT_TRUE(trimmed.Equals(EngineString("name")));
    EngineString blanks("  ");
    // The first character is kept even when it is blank, so two spaces leave one.
    blanks.TrimRight();
    EXPECT_EQ(Str(blanks), " ");

    // Just the ASCII letters change; byte 0xC9 stays. The hash must follow the new text.
    EngineString upper("MiXeD \xC9");
    upper.ToLower();
    EXPECT_EQ(Str(upper), "mixed \xC9");
    EXPECT_EQ(upper.GetHash(), EngineString::HashChars("mixed \xC9"));

    EXPECT_EQ(text.FindChars("world"), 6);
    EXPECT_EQ(text.FindChars("nope"), -1);
    EXPECT_EQ(text.FindChars(nullptr), -1);
    // An empty string finds nothing, not even an empty text.
    EXPECT_EQ(EngineString().FindChars(""), -1);
    EXPECT_EQ(text.FindChar('o'), 4);
    // Positions count characters, not bytes, so "ab" after one wide character is at 1.
    EXPECT_EQ(EngineString::FromWide(u"\u4E2Dab").FindChars("ab"), 1);
    EXPECT_EQ(EngineString::FromWide(u"\u4E2Dab").FindChar('b'), 2);

    EXPECT_EQ(Str(EngineString("dir").PlusChar('\\').PlusChars("file")), "dir\\file");
}

TEST(EngineString, WideRoutines) {
    EXPECT_EQ(wide_strlen(u"abc"), 3u);
    const char16_t* hay = u"abcabd";
    // The search has to start again after the partial match "ab" at the front and succeed at
    // position 3.
    EXPECT_EQ(wide_strstr(hay, u"abd"), hay + 3);
    // An empty needle matches at the start, as with strstr.
    EXPECT_EQ(wide_strstr(hay, u""), hay);
    EXPECT_EQ(wide_strstr(u"ab", u"abc"), nullptr);
    const char16_t* h2 = u"x\uFFE9y";
    EXPECT_EQ(wide_strstr_narrow(h2, "\xE9y"), h2 + 1);
    const char* n2 = "x\xE9y";
    // Byte 0xE9 is compared as 0xFFE9, so the needle with U+00E9 below finds no match.
    EXPECT_EQ(narrow_strstr_wide(n2, u"\uFFE9y"), n2 + 1);
    EXPECT_EQ(narrow_strstr_wide(n2, u"\u00E9y"), nullptr);
    EXPECT_EQ(wide_strcmp(u"abc", u"abc"), 0);
    EXPECT_LT(wide_strcmp(u"abc", u"abd"), 0);
    EXPECT_EQ(wide_strcmp_narrow(u"\uFFE9", "\xE9"), 0);
}
