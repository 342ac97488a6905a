// FibonacciHeap: Fredman and Tarjan's heap with insert and extract-minimum
// only. Elements are untyped pointers ordered by a comparator, or, with the
// integer-key flag, by an integer stored beside each element. Equal keys are
// settled by fixed rules, so that a search that pops equal-cost nodes takes
// them in a repeatable order:
// - an inserted element becomes the minimum only when strictly smaller;
// - when consolidation links two roots of equal degree and equal key, the
//   one already in the degree table stays the root;
// - after consolidation the root ring runs by ascending degree and the
//   minimum is the first root of that order with the smallest key.
#pragma once
#include <cstdint>

class FibonacciHeap {
public:
    // Negative, zero or positive as the first element is smaller, equal or
    // larger.
    using Compare = int (*)(const void* a, const void* b);

    explicit FibonacciHeap(Compare compare);
    // Integer keys instead of a comparator.
    FibonacciHeap();
    ~FibonacciHeap();
    FibonacciHeap(const FibonacciHeap&) = delete;
    FibonacciHeap& operator=(const FibonacciHeap&) = delete;

    void Insert(void* element, int64_t key = 0);
    // The minimum element, or NULL when the heap is empty.
    void* Minimum() const;
    // Removes and answers the minimum; NULL when the heap is empty.
    void* ExtractMin();

    int32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }

    // Calls visit with every element (in no particular order) and empties
    // the heap.
    void Clear(void (*visit)(void* element) = nullptr);

private:
    struct Node {
        void* element;
        int64_t key;
        int32_t degree;
        Node* parent;
        Node* child;
        Node* left;
        Node* right;
    };

    int CompareNodes(const Node* a, const Node* b) const;
    static void SpliceIntoRing(Node*& ring, Node* node);
    void Consolidate();
    void EnsureDegreeTable(int32_t n);
    static void FreeTree(Node* ring, void (*visit)(void*));

    Compare compare_ = nullptr;
    bool integerKeys_ = false;
    int32_t count_ = 0;
    int32_t tableSize_ = 0;
    Node** table_ = nullptr;
    Node* min_ = nullptr;
    Node* roots_ = nullptr;
};
