// ItemList: the engine's singly linked list with head, tail and count, one
// node allocated per value. Every list of the engine is a class of its own
// derived from it (PurgeableBlockList, ActionRecordList, ...). Values are
// held by value; a pointer value is not owned, so clearing a list of
// pointers leaves the objects alive.
//
// The list may carry a NULL-terminated index array of pointers to its
// values. No operation creates it; when an owner has given it storage, the
// pushes extend it and the removals free it.
//
// A push allocates its node before it touches any link, so an allocation
// that purges memory in the middle of a push finds the list whole.
#pragma once
#include <cstdint>

#include "foundation/DynArray.h"

template <typename T>
class ItemList {
public:
    struct Node {
        Node* next = nullptr;
        T value{};
    };

    Node* head = nullptr;
    Node* tail = nullptr;
    int32_t count = 0;
    DynArray<T*> index;

    constexpr ItemList() = default;
    ItemList(const ItemList& other) { Assign(other); }
    ItemList& operator=(const ItemList& other) {
        Assign(other);
        return *this;
    }
    virtual ~ItemList() { Clear(); }

    void PushFront(const T& v) { Link(new Node{nullptr, v}, true); }
    void PushBack(const T& v) { Link(new Node{nullptr, v}, false); }

    // Unlinks and frees the head node; nothing on an empty list.
    void PopFront() {
        Node* node = head;
        if (node == nullptr) return;
        head = node->next;
        if (head == nullptr) tail = nullptr;
        count--;
        delete node;
        index.Clear();
    }

    // Unlinks and frees the tail node; nothing on an empty list.
    void PopBack() {
        if (tail == nullptr) return;
        Node* prev = nullptr;
        Node* node = head;
        while (node != tail) {
            prev = node;
            node = node->next;
        }
        if (prev == nullptr) {
            head = tail = nullptr;
        } else {
            prev->next = nullptr;
            tail = prev;
        }
        count--;
        delete node;
        index.Clear();
    }

    // Unlinks and frees the first node holding v: 1, or 0 when none does.
    int Remove(const T& v) {
        Node* prev = nullptr;
        for (Node* node = head; node != nullptr; prev = node, node = node->next) {
            if (!(node->value == v)) continue;
            if (prev == nullptr) head = node->next;
            else prev->next = node->next;
            if (tail == node) tail = prev;
            count--;
            delete node;
            index.Clear();
            return 1;
        }
        return 0;
    }

    void Clear() {
        while (head != nullptr) {
            Node* node = head;
            head = node->next;
            delete node;
        }
        tail = nullptr;
        count = 0;
        index.Clear();
    }

    // Empties this list, then appends every value of other in order.
    void Assign(const ItemList& other) {
        if (&other == this) return;
        Clear();
        for (Node* node = other.head; node != nullptr; node = node->next) PushBack(node->value);
    }

private:
    // Links a node that is already allocated: at the head, or at the tail of
    // a list that is not empty.
    void Link(Node* node, bool atFront) {
        ExtendIndex(&node->value);
        count++;
        if (atFront || tail == nullptr) {
            node->next = head;
            head = node;
            if (tail == nullptr) tail = node;
        } else {
            tail->next = node;
            tail = node;
        }
    }

    // Index entry of the value that becomes element number count, with NULL
    // behind it; only while the index array exists. An index that cannot
    // grow is dropped, as a removal drops it.
    void ExtendIndex(T* value) {
        if (!index.HasStorage()) return;
        if (!index.Resize(int64_t(count) + 2)) {
            index.Clear();
            return;
        }
        T** entries = index.Data();
        entries[count] = value;
        entries[count + 1] = nullptr;
    }
};
