// HashMap and NextPrime: growth through the prime table and past its end,
// the cost of the next step past the table, iteration order against a model
// of the chaining rules, replacement, removal, pooled nodes, a map that
// gives back what it grew, cached arrays and the key traits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "foundation/EngineString.h"
#include "foundation/HashMap.h"
#include "foundation/Primes.h"
#include "support/ProcessorTime.h"

namespace {

std::vector<bool> Sieve(uint32_t limit) {
    std::vector<bool> prime(limit + 1, true);
    prime[0] = prime[1] = false;
    for (uint32_t i = 2; i * i <= limit; i++) {
        if (!prime[i]) continue;
        for (uint32_t j = i * i; j <= limit; j += i) prime[j] = false;
    }
    return prime;
}

TEST(NextPrime, TableHoldsEvery22ndPrimeFrom31) {
    std::vector<bool> prime = Sieve(300000);
    std::vector<uint32_t> primes;
    for (uint32_t i = 2; i <= 300000; i++) {
        if (prime[i]) primes.push_back(i);
    }
    for (int k = 0; k < kPrimeTableCount; k++) ASSERT_EQ(kPrimeTable[k], primes[10 + 22 * k]) << "entry " << k;
    EXPECT_EQ(kPrimeTable[kPrimeTableCount], 0u);
    EXPECT_EQ(kPrimeTable[kPrimeTableCount - 1], 299951u);
}

TEST(NextPrime, AnswersTheSmallestTablePrimeNotBelowN) {
    struct Case {
        uint32_t n, prime;
    } cases[] = {{0, 31}, {1, 31}, {31, 31}, {32, 137}, {64, 137}, {137, 137}, {138, 257}, {548, 661}, {299951, 299951}};
    for (const Case& c : cases) EXPECT_EQ(NextPrime(c.n), c.prime) << c.n;

    int k = 0;
    for (uint32_t n = 0; n <= 299951; n++) {
        while (kPrimeTable[k] < n) k++;
        ASSERT_EQ(NextPrime(n), kPrimeTable[k]) << n;
    }
}

// Past the table, answers are computed and kept: asked again, in any
// order, they stay right.
TEST(NextPrime, ComputesPrimesPastTheTable) {
    std::vector<bool> prime = Sieve(800000);
    for (int round = 0; round < 2; round++) {
        for (uint32_t n = 299952; n < 800000; n += round == 0 ? 997 : 1009) {
            uint32_t expected = n;
            while (!prime[expected]) expected++;
            ASSERT_EQ(NextPrime(n), expected) << n;
            ASSERT_EQ(NextPrime(n), expected) << n;
        }
    }
    EXPECT_EQ(NextPrime(4294967291u), 4294967291u); // the largest 32-bit prime
    EXPECT_EQ(NextPrime(4294967292u), 0u);
}

using IntMap = HashMap<uint32_t, int>;

TEST(HashMap, FreshMapFindsNothingAndAllocatesNothing) {
    IntMap map;
    EXPECT_EQ(map.Find(5), nullptr);
    EXPECT_EQ(map.Remove(5), 0);
    EXPECT_EQ(map.buckets, nullptr);
    EXPECT_EQ(map.bucketCount, NextPrime(64));
    IntMap::Iterator it(map);
    it.Begin();
    EXPECT_EQ(it.index, -1);
    EXPECT_EQ(it.node, nullptr);
}

TEST(HashMap, GrowsThroughThePrimeTableAndPastItsEnd) {
    IntMap map;
    std::vector<uint32_t> sizes{map.bucketCount};
    std::vector<int*> values;
    std::vector<int> growthAt;
    const uint32_t total = 110000;
    for (uint32_t key = 0; key < total; key++) {
        ASSERT_EQ(map.Add(key, int(key) * 3), 1);
        if (map.bucketCount != sizes.back()) {
            sizes.push_back(map.bucketCount);
            growthAt.push_back(int(key) + 1);
        }
        if (key < 200) values.push_back(map.Find(key));
    }
    std::vector<uint32_t> expected{137, 661, 2659, 10733, 43049, 172343, NextPrime(4 * 172343)};
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(growthAt.front(), 84); // 83 entries: 8400 / 137 = 61 > 60
    EXPECT_GT(expected.back(), 299951u);
    EXPECT_EQ(map.count, int(total));
    for (uint32_t key = 0; key < 200; key++) EXPECT_EQ(map.Find(key), values[key]); // nodes never move
    for (uint32_t key = 0; key < total; key += 997) ASSERT_EQ(*map.Find(key), int(key) * 3);
}

// What the next step of a map takes is asked for at every refusal at the
// memory limit: past the prime table, where NextPrime computes its answer,
// it costs what it costs within the table, as it is worked out once per
// size.
TEST(HashMap, TheNextStepPastThePrimeTableCostsWhatItCostsWithinIt) {
    constexpr int kAsks = 200000;
    auto askTime = [](int64_t added) {
        IntMap map;
        map.Add(1, 1);
        ThreadProcessorClock clock;
        const ProcessorTime begun = clock.Now();
        uint64_t steps = 0;
        for (int i = 0; i < kAsks; i++) steps += map.Growth(added).next;
        EXPECT_GT(steps, 0u);
        return clock.Now() - begun;
    };
    // 548 buckets asked for, and 1,199,996: past the table's last prime.
    const ProcessorTime within = askTime(100), past = askTime(299999);
    std::printf("%d steps worked out: %.2f ms within the table, %.2f ms past it\n", kAsks,
                double(within.count()) / 1000, double(past.count()) / 1000);
    EXPECT_LT(past, 3 * within + std::chrono::milliseconds(5));
}

// A map that gives back (shrinkFloor) goes back to a quarter of its load
// limit, as a growth leaves it, once its entries fall to a sixteenth of the
// limit: never sooner, so a count that goes up and down at either edge
// rehashes nothing; its lookup index and its pooled nodes go back with it,
// and its entries are all there. A map that does not keeps its size.
TEST(HashMap, AMapThatGivesBackShrinksOnceSparseAndNotAtItsEdges) {
    HashMap<EngineString, int> map, kept;
    map.shrinkFloor = decltype(map)::kInitialBuckets;
    auto name = [](int i) { return EngineString(("clone." + std::to_string(i)).c_str()); };
    for (int i = 0; i < 100000; i++) {
        map.Add(name(i), i);
        kept.Add(name(i), i);
    }
    ASSERT_EQ(map.bucketCount, 172343u);
    const uint32_t indexed = map.index.Capacity();
    ASSERT_GE(indexed, 200000u);
    // Down to 6,463 entries: 6463 * 1600 >= 172343 * 60. Removed nodes go
    // to the pool.
    for (int i = 100000; i-- > 6463;) {
        ASSERT_EQ(map.Remove(name(i), false), 1);
        kept.Remove(name(i), false);
    }
    EXPECT_EQ(map.bucketCount, 172343u);
    EXPECT_EQ(map.nodePool.count, 100000 - 6463);
    // At the edge, an entry comes and goes 1,000 times: nothing rehashes.
    for (int k = 0; k < 1000; k++) {
        map.Add(name(6463), 0);
        map.Remove(name(6463), false);
    }
    EXPECT_EQ(map.bucketCount, 172343u);
    // One less: a quarter of the limit, NextPrime(6462 * 400 / 60).
    map.Remove(name(6462), false);
    kept.Remove(name(6462), false);
    EXPECT_EQ(map.bucketCount, NextPrime(6462 * 400 / 60));
    EXPECT_LE(map.nodePool.count, map.count);
    EXPECT_LE(map.index.Capacity(), indexed / 8);
    EXPECT_EQ(kept.bucketCount, 172343u);
    EXPECT_EQ(kept.index.Capacity(), indexed);
    // At its new size, entries come and go at either edge: nothing rehashes
    // (it grows at 60 percent full, shrinks again below 3.75).
    const uint32_t shrunk = map.bucketCount;
    for (int k = 0; k < 1000; k++) {
        map.Add(name(6462), 0);
        map.Remove(name(6462), false);
    }
    EXPECT_EQ(map.bucketCount, shrunk);
    for (int i = 0; i < 6462; i++) {
        ASSERT_NE(map.Find(name(i)), nullptr) << i;
        ASSERT_EQ(*map.Find(name(i)), i);
    }
    EXPECT_EQ(map.Find(name(6462)), nullptr);
    // Every entry gone: back to its first buckets.
    for (int i = 0; i < 6462; i++) map.Remove(name(i));
    EXPECT_EQ(map.bucketCount, decltype(map)::kInitialBuckets);
    map.Add(name(5), 5);
    EXPECT_EQ(*map.Find(name(5)), 5);
}

// The chaining rules written plainly: chains listed from their heads, new
// entries in front, a rehash appending each node to its new chain in walk
// order.
template <typename K, typename Hash, typename Eq>
struct ChainModel {
    uint32_t buckets = 137;
    std::vector<std::vector<K>> chains = std::vector<std::vector<K>>(137);
    uint32_t count = 0;
    Hash hash;
    Eq eq;

    void Add(const K& key) {
        for (const K& k : chains[hash(key) % buckets]) {
            if (eq(k, key)) return;
        }
        if ((uint64_t(count) + 1) * 100 / buckets > 60) {
            std::vector<K> walk = Order();
            buckets = NextPrime(std::max(4 * buckets, 4 * count));
            chains.assign(buckets, {});
            for (const K& k : walk) chains[hash(k) % buckets].push_back(k);
        }
        auto& chain = chains[hash(key) % buckets];
        chain.insert(chain.begin(), key);
        count++;
    }
    std::vector<K> Order() const {
        std::vector<K> out;
        for (const auto& chain : chains) out.insert(out.end(), chain.begin(), chain.end());
        return out;
    }
};

template <typename Map>
auto Keys(Map& map) {
    std::vector<std::remove_cvref_t<decltype(map.begin().it.node->key)>> keys;
    for (auto& node : map) keys.push_back(node.key);
    return keys;
}

TEST(HashMap, IteratesInBucketOrderWithNewestFirstAcrossRehashes) {
    struct H {
        uint32_t operator()(uint32_t k) const { return k; }
    };
    struct E {
        bool operator()(uint32_t a, uint32_t b) const { return a == b; }
    };
    ChainModel<uint32_t, H, E> model;
    IntMap map;
    // Many keys share chains before and after each growth.
    for (uint32_t i = 0; i < 3000; i++) {
        uint32_t key = (i * 137u) ^ (i % 7) * 661u;
        map.Add(key, int(i));
        model.Add(key);
        if (i % 250 == 0 || i == 83) {
            ASSERT_EQ(Keys(map), model.Order()) << "after " << i + 1;
        }
    }
    EXPECT_EQ(map.bucketCount, model.buckets);
    EXPECT_EQ(Keys(map), model.Order());

    // The hand-stepped form of the iterator gives the same walk.
    std::vector<uint32_t> stepped;
    IntMap::Iterator it(map);
    for (it.Begin(); it.node != nullptr;) {
        stepped.push_back(it.node->key);
        it.node = it.node->next;
        if (it.node == nullptr) it.NextBucket();
    }
    EXPECT_EQ(stepped, model.Order());
}

TEST(HashMap, NamesWithOneHashShareABucketNewestFirst) {
    EngineString a("a"), b("0a"); // (48 << 1) | 97 == 97
    ASSERT_EQ(a.GetHash(), b.GetHash());
    HashMap<EngineString, int> map;
    map.Add(a, 1);
    map.Add(b, 2);
    EXPECT_EQ(*map.FindStr("a"), 1);
    EXPECT_EQ(*map.Find(b), 2);
    EXPECT_EQ(map.FindStr(nullptr), nullptr);
    EXPECT_EQ(map.FindStr("b"), nullptr);
    std::vector<EngineString> keys = Keys(map);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[0].EqualsChars("0a"));
    EXPECT_EQ(map.RemoveStr("0a"), 1);
    EXPECT_EQ(map.RemoveStr("0a"), 0);
    EXPECT_EQ(*map.FindStr("a"), 1);
}

TEST(HashMap, AddOfPresentKeyReplacesInPlace) {
    IntMap map;
    for (uint32_t k : {5u, 142u, 279u, 9u}) map.Add(k, 1); // 5, 142, 279 share a chain
    std::vector<uint32_t> before = Keys(map);
    int* value = map.Find(142);
    EXPECT_EQ(map.Add(142, 77), 1);
    EXPECT_EQ(map.count, 4);
    EXPECT_EQ(Keys(map), before);
    EXPECT_EQ(map.Find(142), value);
    EXPECT_EQ(*value, 77);
    EXPECT_EQ(*map.FindOrAdd(142), 77);
    int* added = map.FindOrAdd(300);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(*added, 0);
    EXPECT_EQ(map.count, 5);
}

TEST(HashMap, CachedArraysFollowRemovalAndInsertion) {
    IntMap map;
    for (uint32_t k = 1; k <= 5; k++) map.Add(k, int(k) * 10);
    int** values = map.GetValueArray();
    std::vector<int> seen;
    for (int** v = values; *v != nullptr; v++) seen.push_back(**v);
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50}));

    int* third = map.Find(3);
    map.Remove(3);
    values = map.GetValueArray();
    int n = 0;
    for (; values[n] != nullptr; n++) EXPECT_NE(values[n], third);
    EXPECT_EQ(n, 4);

    // Building the key array must not hide a later insertion from it.
    map.GetKeyArray();
    map.Add(6, 60);
    map.GetValueArray();
    uint32_t** keys = map.GetKeyArray();
    std::set<uint32_t> keySet;
    for (uint32_t** k = keys; *k != nullptr; k++) keySet.insert(**k);
    EXPECT_EQ(keySet, (std::set<uint32_t>{1, 2, 4, 5, 6}));
}

TEST(HashMap, ClearWithoutFreeingRecyclesNodes) {
    IntMap map;
    for (uint32_t k = 0; k < 50; k++) map.Add(k, 1);
    std::set<int*> before;
    for (uint32_t k = 0; k < 50; k++) before.insert(map.Find(k));
    map.Clear(false);
    EXPECT_EQ(map.count, 0);
    EXPECT_NE(map.buckets, nullptr);
    EXPECT_EQ(map.Find(3), nullptr);
    EXPECT_EQ(map.nodePool.count, 50);
    for (uint32_t k = 100; k < 150; k++) map.Add(k, 2);
    std::set<int*> after;
    for (uint32_t k = 100; k < 150; k++) after.insert(map.Find(k));
    EXPECT_EQ(before, after);
    EXPECT_EQ(map.nodePool.count, 0);

    map.Remove(120, false);
    EXPECT_EQ(map.nodePool.count, 1);
    map.Clear();
    EXPECT_EQ(map.buckets, nullptr);
    EXPECT_EQ(map.nodePool.count, 0);
    EXPECT_EQ(map.bucketCount, 137u);
    map.Add(1, 1);
    EXPECT_EQ(*map.Find(1), 1);
}

TEST(HashMap, ClearKeepsTheGrownBucketCount) {
    IntMap map;
    for (uint32_t k = 0; k < 100; k++) map.Add(k, 1);
    ASSERT_EQ(map.bucketCount, 661u);
    map.Clear();
    EXPECT_EQ(map.bucketCount, 661u);
    map.Add(7, 7);
    EXPECT_EQ(*map.Find(7), 7);
}

TEST(HashKey, IntegersPointersAndEnums) {
    EXPECT_EQ(HashKey<int8_t>::Hash(-1), 255u);
    EXPECT_EQ(HashKey<int16_t>::Hash(-2), 0xFFFEu);
    EXPECT_EQ(HashKey<int32_t>::Hash(-1), 0xFFFFFFFFu);
    enum class Code : uint16_t { K = 0x1234 };
    EXPECT_EQ(HashKey<Code>::Hash(Code::K), 0x1234u);

    // Pointers hash their low 32 bits but compare whole.
    auto* p = reinterpret_cast<int*>(uintptr_t(0x100000010));
    auto* q = reinterpret_cast<int*>(uintptr_t(0x200000010));
    EXPECT_EQ(HashKey<int*>::Hash(p), HashKey<int*>::Hash(q));
    HashMap<int*, int> map;
    map.Add(p, 1);
    map.Add(q, 2);
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(*map.Find(p), 1);
    EXPECT_EQ(*map.Find(q), 2);

    HashMap<int64_t, int> wide;
    wide.Add(int64_t(1) << 40, 1);
    EXPECT_EQ(wide.Find(0), nullptr);
}

// An instance with traits of its own, as the pair-keyed maps have.
struct UnorderedPair {
    uint32_t a = 0, b = 0;
};
struct UnorderedPairKey {
    static uint32_t Hash(const UnorderedPair& p) { return p.a + p.b; }
    static bool Equal(const UnorderedPair& x, const UnorderedPair& y) {
        return (x.a == y.a && x.b == y.b) || (x.a == y.b && x.b == y.a);
    }
};

TEST(HashMap, InstanceTraitsDecideEquality) {
    HashMap<UnorderedPair, int, UnorderedPairKey> map;
    map.Add({3, 9}, 1);
    ASSERT_NE(map.Find({9, 3}), nullptr);
    map.Add({9, 3}, 2);
    EXPECT_EQ(map.count, 1);
    EXPECT_EQ(*map.Find({3, 9}), 2);
}

} // namespace
