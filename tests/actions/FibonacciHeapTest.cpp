// FibonacciHeap: extraction order against std::priority_queue on distinct
// keys, with inserts and extractions interleaved, and the tie rules on
// equal keys.
#include <gtest/gtest.h>

#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "actions/FibonacciHeap.h"

namespace {

int CompareInts(const void* a, const void* b) {
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(FibonacciHeapTest, ExtractsInTheOrderOfAPriorityQueue) {
    std::mt19937 rng(12345);
    // Distinct keys: a shuffled range.
    std::vector<int> keys(20000);
    for (size_t i = 0; i < keys.size(); i++) keys[i] = static_cast<int>(i) * 3 - 7000;
    std::shuffle(keys.begin(), keys.end(), rng);

    FibonacciHeap heap(CompareInts);
    FibonacciHeap intHeap;
    std::priority_queue<int, std::vector<int>, std::greater<int>> reference;
    size_t next = 0;
    while (next < keys.size() || !reference.empty()) {
        bool insert = next < keys.size() && (reference.empty() || rng() % 3 != 0);
        if (insert) {
            heap.Insert(&keys[next]);
            intHeap.Insert(&keys[next], keys[next]);
            reference.push(keys[next]);
            next++;
        } else {
            ASSERT_EQ(*static_cast<int*>(heap.Minimum()), reference.top());
            ASSERT_EQ(*static_cast<int*>(heap.ExtractMin()), reference.top());
            ASSERT_EQ(*static_cast<int*>(intHeap.ExtractMin()), reference.top());
            reference.pop();
        }
        ASSERT_EQ(heap.Count(), static_cast<int32_t>(reference.size()));
    }
    EXPECT_TRUE(heap.Empty());
    EXPECT_EQ(heap.ExtractMin(), nullptr);
    EXPECT_EQ(heap.Minimum(), nullptr);
}

TEST(FibonacciHeapTest, EqualKeysFollowTheTieRules) {
    int e[4] = {5, 5, 5, 1};
    FibonacciHeap heap(CompareInts);
    heap.Insert(&e[0]);
    heap.Insert(&e[1]);
    // An equal key does not take the minimum's place.
    EXPECT_EQ(heap.Minimum(), &e[0]);
    heap.Insert(&e[2]);
    heap.Insert(&e[3]);
    EXPECT_EQ(heap.ExtractMin(), &e[3]);
    // Consolidation walks the roots e0, e1, e2: e1 meets e0 in the degree
    // table and, equal, goes under it; e2 stays alone at degree 0. The ring
    // then runs by degree (e2, e0) and the first smallest is the minimum.
    EXPECT_EQ(heap.ExtractMin(), &e[2]);
    EXPECT_EQ(heap.ExtractMin(), &e[0]);
    EXPECT_EQ(heap.ExtractMin(), &e[1]);
}

TEST(FibonacciHeapTest, ClearVisitsEveryElement) {
    FibonacciHeap heap(CompareInts);
    std::vector<int> keys(100);
    for (int i = 0; i < 100; i++) {
        keys[i] = (i * 37) % 100;
        heap.Insert(&keys[i]);
    }
    heap.ExtractMin(); // builds trees that Clear must walk
    static int visited;
    visited = 0;
    heap.Clear([](void*) { visited++; });
    EXPECT_EQ(visited, 99);
    EXPECT_TRUE(heap.Empty());
}

} // namespace
