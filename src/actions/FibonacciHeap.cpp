// FibonacciHeap: roots live in a circular doubly linked ring, children in a
// ring under their parent. Only extraction consolidates.
#include "actions/FibonacciHeap.h"

#include <cstring>

#include "foundation/Allocation.h"

FibonacciHeap::FibonacciHeap(Compare compare) : compare_(compare) {}

FibonacciHeap::FibonacciHeap() : integerKeys_(true) {}

FibonacciHeap::~FibonacciHeap() {
    Clear();
    engine_free(table_);
}

int FibonacciHeap::CompareNodes(const Node* a, const Node* b) const {
    if (integerKeys_) return a->key < b->key ? -1 : (a->key > b->key ? 1 : 0);
    return compare_(a->element, b->element);
}

void FibonacciHeap::SpliceIntoRing(Node*& ring, Node* node) {
    if (ring == nullptr) {
        node->left = node->right = node;
        ring = node;
        return;
    }
    // In front of the ring's first node, that is at the ring's end.
    node->right = ring;
    node->left = ring->left;
    ring->left->right = node;
    ring->left = node;
}

void FibonacciHeap::Insert(void* element, int64_t key) {
    Node* node = new Node{element, key, 0, nullptr, nullptr, nullptr, nullptr};
    SpliceIntoRing(roots_, node);
    if (min_ == nullptr || CompareNodes(node, min_) < 0) min_ = node;
    count_++;
}

void* FibonacciHeap::Minimum() const { return min_ ? min_->element : nullptr; }

void* FibonacciHeap::ExtractMin() {
    Node* z = min_;
    if (z == nullptr) return nullptr;
    // The children join the root ring.
    if (Node* child = z->child) {
        Node* c = child;
        do {
            Node* next = c->right;
            c->parent = nullptr;
            SpliceIntoRing(roots_, c);
            c = next;
        } while (c != child);
        z->child = nullptr;
    }
    // Unlink z from the root ring.
    if (z->right == z) {
        roots_ = nullptr;
    } else {
        z->left->right = z->right;
        z->right->left = z->left;
        if (roots_ == z) roots_ = z->right;
    }
    void* element = z->element;
    delete z;
    count_--;
    min_ = nullptr;
    if (count_ > 0) Consolidate();
    return element;
}

void FibonacciHeap::EnsureDegreeTable(int32_t n) {
    // max(8, ceil(log2 n) + 1) + 1 entries, regrown once n passes 2^size.
    if (table_ != nullptr && (tableSize_ >= 62 || (int64_t(1) << tableSize_) >= n)) return;
    int32_t log2n = 0;
    while ((int64_t(1) << log2n) < n) log2n++;
    int32_t size = (log2n + 1 > 8 ? log2n + 1 : 8) + 1;
    if (size <= tableSize_) return;
    Node** fresh = static_cast<Node**>(engine_malloc(sizeof(Node*) * size));
    engine_free(table_);
    table_ = fresh;
    tableSize_ = size;
}

void FibonacciHeap::Consolidate() {
    EnsureDegreeTable(count_);
    std::memset(table_, 0, sizeof(Node*) * tableSize_);

    // Walk the old ring from its first node; each root is detached before
    // it is linked, so the walk holds the next one first.
    Node* start = roots_;
    Node* w = start;
    Node* last = start->left;
    bool more = true;
    while (more) {
        more = w != last;
        Node* next = w->right;
        Node* x = w;
        x->left = x->right = x;
        int32_t d = x->degree;
        while (d < tableSize_ && table_[d] != nullptr) {
            Node* y = table_[d];
            // The larger key becomes the child; on a tie the root already
            // in the table stays the root.
            if (CompareNodes(x, y) >= 0) {
                Node* t = x;
                x = y;
                y = t;
            }
            y->parent = x;
            SpliceIntoRing(x->child, y);
            x->degree++;
            table_[d] = nullptr;
            d++;
        }
        if (d >= tableSize_) {
            // Cannot happen for a heap of count_ elements; grow to stay safe.
            Node** fresh = static_cast<Node**>(engine_malloc(sizeof(Node*) * (d + 2)));
            std::memset(fresh, 0, sizeof(Node*) * (d + 2));
            std::memcpy(fresh, table_, sizeof(Node*) * tableSize_);
            engine_free(table_);
            table_ = fresh;
            tableSize_ = d + 2;
        }
        table_[d] = x;
        w = next;
    }

    roots_ = nullptr;
    min_ = nullptr;
    for (int32_t d = 0; d < tableSize_; d++) {
        Node* x = table_[d];
        if (x == nullptr) continue;
        SpliceIntoRing(roots_, x);
        if (min_ == nullptr || CompareNodes(x, min_) < 0) min_ = x;
    }
}

void FibonacciHeap::FreeTree(Node* ring, void (*visit)(void*)) {
    if (ring == nullptr) return;
    Node* n = ring;
    do {
        Node* next = n->right;
        FreeTree(n->child, visit);
        if (visit != nullptr) visit(n->element);
        delete n;
        n = next;
    } while (n != ring);
}

void FibonacciHeap::Clear(void (*visit)(void* element)) {
    FreeTree(roots_, visit);
    roots_ = nullptr;
    min_ = nullptr;
    count_ = 0;
}
