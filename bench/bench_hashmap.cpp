// Name lookups among clone names ("Enemy.0", "Enemy.1", ...): the engine's
// HashMap keyed by EngineString (by string and by text) against
// std::unordered_map<std::string>. The engine's hash, (h << 1) | c over the
// first 32 characters, gives clone names very few distinct values, so its
// chains grow with the number of clones; the hash fixes iteration orders that
// scripts see and cannot change. A lookup index beside the chains (a strong
// hash of the whole name) serves the lookups and removals instead.
//
// Measured by bench/rows.py (pinned to one core, 5 interleaved repetitions;
// median [min - max]) on an 8-core AMD EPYC virtual machine that other builds
// kept at a load average of 30 to 42, sources of 76815e2; the load inflates
// every figure and widens the spread. A lookup by string among 100, 1,000 and
// 10,000 clone names: 21, 24 and 34 ns (1.3 to 1.9 times std::unordered_map's
// 11, 15 and 26 ns); by text 17, 18 and 35 ns; a removal and an addition 95,
// 103 and 141 ns against 47, 65 and 93 ns. Spreads within 30 % of the
// medians.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/EngineString.h"
#include "foundation/HashMap.h"

namespace {

std::vector<std::string> CloneNames(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back("Enemy." + std::to_string(i));
    return names;
}

// Each name entered in the map as a key of its own with its index; the keys.
std::vector<EngineString> AddKeys(HashMap<EngineString, int>& map, const std::vector<std::string>& names) {
    std::vector<EngineString> keys;
    for (size_t i = 0; i < names.size(); ++i) {
        keys.emplace_back(names[i].c_str());
        map.Add(keys.back(), static_cast<int>(i));
    }
    return keys;
}

// The peer's map of each name to its index.
std::unordered_map<std::string, int> IndexOf(const std::vector<std::string>& names) {
    std::unordered_map<std::string, int> map;
    for (size_t i = 0; i < names.size(); ++i)
        map.emplace(names[i], static_cast<int>(i));
    return map;
}

void BM_HashMapFind(benchmark::State& state) {
    auto names = CloneNames(static_cast<int>(state.range(0)));
    HashMap<EngineString, int> map;
    std::vector<EngineString> keys = AddKeys(map, names);
    std::unordered_set<uint32_t> hashes;
    for (auto& k : keys)
        hashes.insert(k.GetHash());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(keys[i]));
        if (++i == keys.size())
            i = 0;
    }
    state.counters["distinct_hashes"] = static_cast<double>(hashes.size());
    state.counters["buckets"] = map.bucketCount;
}

void BM_HashMapFindStr(benchmark::State& state) {
    auto names = CloneNames(static_cast<int>(state.range(0)));
    HashMap<EngineString, int> map;
    for (size_t i = 0; i < names.size(); ++i)
        map.Add(EngineString(names[i].c_str()), static_cast<int>(i));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.FindStr(names[i].c_str()));
        if (++i == names.size())
            i = 0;
    }
}

// Clones destroyed and created: each name removed and added again.
void BM_HashMapRemoveAdd(benchmark::State& state) {
    auto names = CloneNames(static_cast<int>(state.range(0)));
    HashMap<EngineString, int> map;
    std::vector<EngineString> keys = AddKeys(map, names);
    size_t i = 0;
    for (auto _ : state) {
        map.Remove(keys[i], false);
        map.Add(keys[i], static_cast<int>(i));
        if (++i == keys.size())
            i = 0;
    }
}

void BM_UnorderedMapEraseEmplace(benchmark::State& state) {
    auto names = CloneNames(static_cast<int>(state.range(0)));
    std::unordered_map<std::string, int> map = IndexOf(names);
    size_t i = 0;
    for (auto _ : state) {
        map.erase(names[i]);
        map.emplace(names[i], static_cast<int>(i));
        if (++i == names.size())
            i = 0;
    }
}

void BM_UnorderedMapFind(benchmark::State& state) {
    auto names = CloneNames(static_cast<int>(state.range(0)));
    std::unordered_map<std::string, int> map = IndexOf(names);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(names[i]));
        if (++i == names.size())
            i = 0;
    }
}

}  // namespace

BENCHMARK(BM_HashMapFind)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_HashMapFindStr)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_UnorderedMapFind)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_HashMapRemoveAdd)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_UnorderedMapEraseEmplace)->Arg(100)->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();
