// The lookup index of name-keyed maps: its strong hash agrees with the
// string equalities, and a map with the index answers every lookup, keeps
// every iteration order and grows exactly like a map without it, also when
// the index cannot be allocated.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/EngineString.h"
#include "foundation/HashMap.h"
#include "support/StoredStringWriter.h"

namespace {

using NameKey = HashKey<EngineString>;

// The chains alone: the same traits without a strong hash.
struct ChainOnlyKey {
    static uint32_t Hash(const EngineString& k) { return NameKey::Hash(k); }
    static bool Equal(const EngineString& a, const EngineString& b) { return NameKey::Equal(a, b); }
    static uint32_t HashChars(const char* text) { return NameKey::HashChars(text); }
    static bool EqualsChars(const EngineString& k, const char* text) { return NameKey::EqualsChars(k, text); }
};

// The index from the first entry on.
struct EagerIndexKey : NameKey {
    static constexpr int32_t kIndexAbove = 0;
};

using ChainMap = HashMap<EngineString, int, ChainOnlyKey>;
using EagerMap = HashMap<EngineString, int, EagerIndexKey>;
using NameMap = HashMap<EngineString, int>;

static_assert(!ChainMap::kIndexed && EagerMap::kIndexed && NameMap::kIndexed);
static_assert(!HashMap<uint32_t, int>::kIndexed);

// A narrow string holding NUL bytes, as a stored string can.
EngineString WithNuls(const std::string& bytes) {
    std::vector<uint8_t> stored;
    StoredStringOptions options;
    options.chars = StoredStringOptions::Chars::FlaggedNarrow;
    options.scrambled = false;
    StoredStringWriter(stored).WriteNarrow(bytes, options);
    ByteReader in(stored.data(), stored.size());
    EngineString s;
    EXPECT_TRUE(s.Read(in, true));
    EXPECT_EQ(s.Length(), int32_t(bytes.size()));
    EXPECT_FALSE(s.IsWide());
    EXPECT_EQ(std::string(s.GetChars(), bytes.size()), bytes);
    return s;
}

EngineString Widened(const char* text) {
    EngineString s(text);
    s.MakeWide();
    return s;
}

// A text as 16-bit units, to compare keys across maps.
std::u16string Units(const EngineString& s) {
    std::u16string out;
    for (int32_t i = 0; i < s.Length(); i++) out.push_back(s.IsWide() ? s.GetWide()[i] : widen_char(s.GetChars()[i]));
    return out;
}

template <typename Map>
std::vector<std::pair<std::u16string, int>> Entries(Map& map) {
    std::vector<std::pair<std::u16string, int>> out;
    for (auto& node : map) out.emplace_back(Units(node.key), node.value);
    return out;
}

template <typename Map>
std::vector<std::u16string> KeyArray(Map& map) {
    std::vector<std::u16string> out;
    for (EngineString** k = map.GetKeyArray(); k != nullptr && *k != nullptr; k++) out.push_back(Units(**k));
    return out;
}

// Every chained node is in the index under its strong hash, with the link
// that points at it, and nothing else is.
template <typename Map>
void ExpectIndexInStep(Map& map) {
    if (!map.index.Active()) return;
    ASSERT_EQ(map.index.Count(), uint32_t(map.count));
    uint32_t nulKeys = 0;
    for (uint32_t b = 0; map.buckets != nullptr && b < map.bucketCount; b++) {
        for (auto** link = &map.buckets[b]; *link != nullptr; link = &(*link)->next) {
            auto* slot = map.index.FindNode(NameKey::StrongHash((*link)->key), *link);
            ASSERT_NE(slot, nullptr);
            ASSERT_EQ(slot->link, link);
            nulKeys += NameKey::HasInnerNul((*link)->key);
        }
    }
    EXPECT_EQ(map.index.InnerNulKeys(), nulKeys);
}

TEST(HashMapIndex, StrongHashAgreesWithEquality) {
    struct Case {
        EngineString a, b;
    } equal[] = {
        {EngineString("Enemy.12"), Widened("Enemy.12")},
        {EngineString("\xE9t\xE9"), EngineString::FromWide(u"\uFFE9t\uFFE9")},
        {EngineString("\xE9t\xE9"), Widened("\xE9t\xE9")},
        {EngineString(), EngineString("")},
        {EngineString(), EngineString::FromWide(u"")},
        {EngineString(std::string(40, 'x').c_str()), Widened(std::string(40, 'x').c_str())},
        {EngineString::FromWide(u"\u4E16\u754C"), EngineString::FromWide(u"\u4E16\u754C")},
        {WithNuls(std::string("ab\0cd", 5)), WithNuls(std::string("ab\0cd", 5))},
    };
    for (const Case& c : equal) {
        ASSERT_TRUE(c.a.Equals(c.b));
        EXPECT_EQ(NameKey::StrongHash(c.a), NameKey::StrongHash(c.b)) << c.a.GetChars();
    }

    // A text hashes as the string of that text, narrow or wide, and as a
    // string that holds it before a NUL (which EqualsChars lets it match).
    for (const char* text : {"", "a", "Enemy.7", "\xE9t\xE9", "0123456789012345678901234567890123456789"}) {
        EXPECT_EQ(NameKey::StrongHashChars(text), NameKey::StrongHash(EngineString(text))) << text;
        EXPECT_EQ(NameKey::StrongHashChars(text), NameKey::StrongHash(Widened(text))) << text;
        EngineString cut = WithNuls(std::string(text) + std::string("\0tail", 5));
        ASSERT_TRUE(cut.EqualsChars(text));
        EXPECT_TRUE(NameKey::HasInnerNul(cut));
        EXPECT_EQ(NameKey::StrongHashChars(text), NameKey::StrongHash(cut)) << text;
        EXPECT_FALSE(NameKey::HasInnerNul(EngineString(text)));
    }

    // Where the chain hash saturates, the strong hash does not.
    std::set<uint32_t> chain, strong;
    for (int i = 0; i < 10000; i++) {
        EngineString name(("Enemy." + std::to_string(i)).c_str());
        chain.insert(name.GetHash());
        strong.insert(NameKey::StrongHash(name));
    }
    EXPECT_EQ(chain.size(), 44u);
    EXPECT_EQ(strong.size(), 10000u);
    std::string prefix(32, 'p');
    EXPECT_NE(NameKey::StrongHash(EngineString((prefix + "1").c_str())),
              NameKey::StrongHash(EngineString((prefix + "2").c_str())));
}

struct Pool {
    std::vector<EngineString> keys;
    std::vector<std::string> texts;
};

Pool MakePool(bool withNuls) {
    Pool pool;
    auto narrow = [&](const std::string& text) {
        pool.keys.emplace_back(text.c_str());
        pool.texts.push_back(text);
    };
    for (int i = 0; i < 700; i++) narrow("Enemy." + std::to_string(i));
    for (int i = 0; i < 700; i += 7) pool.keys.push_back(Widened(("Enemy." + std::to_string(i)).c_str()));
    for (int i = 0; i < 40; i++) {
        std::u16string wide = u"\u4E16\u754C." + std::u16string(1, char16_t(u'0' + i % 10)) + std::u16string(i / 10, u'x');
        pool.keys.push_back(EngineString::FromWide(wide.c_str()));
    }
    for (int i = 0; i < 30; i++) {
        narrow("\xE9t\xE9." + std::to_string(i));
        std::u16string wide = u"\uFFE9t\uFFE9.";
        for (char c : std::to_string(i)) wide.push_back(char16_t(c));
        pool.keys.push_back(EngineString::FromWide(wide.c_str()));
    }
    pool.keys.emplace_back();
    pool.keys.emplace_back("");
    pool.keys.push_back(EngineString::FromWide(u""));
    pool.texts.push_back("");
    std::string prefix(32, 'L');
    narrow(prefix);
    narrow(prefix.substr(0, 31));
    for (int i = 0; i < 40; i++) narrow(prefix + "tail" + std::to_string(i));
    if (withNuls) {
        for (const std::string& bytes : {std::string("ab\0cd", 5), std::string("\0x", 2), std::string("Enemy.1\0z", 9),
                                         std::string("Enemy.1\0y", 9), prefix + std::string("\0z", 2)}) {
            pool.keys.push_back(WithNuls(bytes));
        }
        pool.texts.push_back("ab");
    }
    for (const char* absent : {"Enemy.99999", "enemy.1", "Enemy.", "ab\xE9"}) pool.texts.push_back(absent);
    return pool;
}

// One sequence of every operation into three maps: the chains alone, the
// index from the first entry, and the index from its usual count on.
void RunSameSequence(bool withNuls, uint32_t seed) {
    Pool pool = MakePool(withNuls);
    ChainMap chains;
    EagerMap eager;
    NameMap usual;
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    auto valueOf = [](int* v) { return v != nullptr ? *v : -1; };
    bool everIndexed = false;

    for (int step = 0; step < 30000; step++) {
        const EngineString& key = pool.keys[pick(pool.keys.size())];
        const char* text = pool.texts[pick(pool.texts.size())].c_str();
        bool freeNode = rng() & 1;
        uint32_t op = rng() % 10000;
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        if (op < 4000) {
            int r = chains.Add(key, step);
            ASSERT_EQ(eager.Add(key, step), r);
            ASSERT_EQ(usual.Add(key, step), r);
        } else if (op < 5500) {
            int r = valueOf(chains.Find(key));
            ASSERT_EQ(valueOf(eager.Find(key)), r);
            ASSERT_EQ(valueOf(usual.Find(key)), r);
        } else if (op < 6800) {
            int r = valueOf(chains.FindStr(text));
            ASSERT_EQ(valueOf(eager.FindStr(text)), r);
            ASSERT_EQ(valueOf(usual.FindStr(text)), r);
        } else if (op < 7200) {
            int* a = chains.FindOrAdd(key);
            int* b = eager.FindOrAdd(key);
            int* c = usual.FindOrAdd(key);
            ASSERT_TRUE(a && b && c);
            ASSERT_EQ(*b, *a);
            ASSERT_EQ(*c, *a);
            *a = *b = *c = step;
        } else if (op < 8400) {
            int r = chains.Remove(key, freeNode);
            ASSERT_EQ(eager.Remove(key, freeNode), r);
            ASSERT_EQ(usual.Remove(key, freeNode), r);
        } else if (op < 9700) {
            int r = chains.RemoveStr(text, freeNode);
            ASSERT_EQ(eager.RemoveStr(text, freeNode), r);
            ASSERT_EQ(usual.RemoveStr(text, freeNode), r);
        } else if (op < 9996) {
            std::vector<std::u16string> r = KeyArray(chains);
            ASSERT_EQ(KeyArray(eager), r);
            ASSERT_EQ(KeyArray(usual), r);
        } else if (op < 9998) {
            chains.Clear(false);
            eager.Clear(false);
            usual.Clear(false);
        } else {
            chains.Clear(op == 9999);
            eager.Clear(op == 9999);
            usual.Clear(op == 9999);
        }
        ASSERT_EQ(eager.count, chains.count);
        ASSERT_EQ(usual.count, chains.count);
        ASSERT_EQ(eager.bucketCount, chains.bucketCount);
        ASSERT_EQ(usual.bucketCount, chains.bucketCount);
        ASSERT_EQ(eager.nodePool.count, chains.nodePool.count);
        ASSERT_EQ(usual.nodePool.count, chains.nodePool.count);
        ASSERT_TRUE(usual.count <= 32 || usual.index.Active());
        ASSERT_TRUE(usual.buckets != nullptr || !usual.index.Active());
        everIndexed |= usual.index.Active() && usual.count > 500;
        if (step % 97 == 0) {
            auto r = Entries(chains);
            ASSERT_EQ(Entries(eager), r);
            ASSERT_EQ(Entries(usual), r);
            ExpectIndexInStep(eager);
            ExpectIndexInStep(usual);
        }
    }
    EXPECT_TRUE(everIndexed);
    EXPECT_GE(chains.bucketCount, 661u);
    EXPECT_EQ(Entries(eager), Entries(chains));
    ExpectIndexInStep(eager);
    ExpectIndexInStep(usual);
}

TEST(HashMapIndex, SameSequenceGivesSameMapWithAndWithoutIndex) {
    RunSameSequence(false, 1);
    RunSameSequence(false, 2);
}

TEST(HashMapIndex, SameSequenceWithKeysHoldingNuls) {
    RunSameSequence(true, 3);
}

// A text lookup matches the first key of its chain that EqualsChars accepts,
// also a key that holds the text before a NUL; with such keys present the
// map answers texts from the chains.
TEST(HashMapIndex, TextLookupsFallBackToChainsWhileKeysHoldNuls) {
    EagerMap map;
    map.Add(EngineString("Enemy.1"), 1);
    EngineString cut = WithNuls(std::string("Enemy.1\0z", 9));
    map.Add(cut, 2);
    EXPECT_EQ(map.index.InnerNulKeys(), 1u);
    EXPECT_EQ(*map.Find(cut), 2);
    EXPECT_EQ(*map.FindStr("Enemy.1"), 1);
    EXPECT_EQ(map.Remove(cut), 1);
    EXPECT_EQ(map.index.InnerNulKeys(), 0u);
    EXPECT_EQ(map.RemoveStr("Enemy.1"), 1);
    EXPECT_EQ(map.count, 0);
}

// While shutting down an allocation can fail: the map then goes on from its
// chains and builds the index again once its count has doubled.
TEST(HashMapIndexDeathTest, MapWorksWithoutIndexWhenItCannotBeAllocated) {
    EXPECT_EXIT(
        {
            SetShuttingDown();
            NameMap map;
            auto name = [](int i) { return EngineString(("Enemy." + std::to_string(i)).c_str()); };
            for (int i = 0; i < 32; i++) map.Add(name(i), i);
            bool ok = !map.index.Active();
            // The 33rd entry: its node is allocated, then the index is not.
            engine_alloc_fail_next(1, 1);
            ok = ok && map.Add(name(32), 32) == 1 && !map.index.Active() && map.index.retryAbove == 66;
            for (int i = 33; i < 66; i++) map.Add(name(i), i);
            ok = ok && !map.index.Active() && *map.Find(name(40)) == 40 && *map.FindStr("Enemy.7") == 7;
            ok = ok && map.Remove(name(40)) == 1 && map.Find(name(40)) == nullptr;
            map.Add(name(40), 40);
            map.Add(name(66), 66);
            ok = ok && map.index.Active() && map.index.Count() == 67;
            // A failed growth drops the index again.
            uint32_t capacity = map.index.Capacity();
            int i = 67;
            for (; (uint64_t(map.count) + 1) * 2 <= capacity; i++) map.Add(name(i), i);
            engine_alloc_fail_next(1, 1);
            map.Add(name(i), i);
            ok = ok && !map.index.Active() && map.count == i + 1;
            for (int k = 0; k <= i; k++) ok = ok && map.Find(name(k)) != nullptr && *map.Find(name(k)) == k;
            _exit(ok ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
