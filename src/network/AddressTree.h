// AddressTree: an unbalanced binary search tree keyed by AddressKey
// (NetAddress::Less gives the order). Each node holds a block with its key
// and a data pointer that the tree does not own; clearing the tree frees
// the nodes and their blocks.
#pragma once
#include <cstdint>

#include "foundation/NetAddress.h"

struct AddressTreeEntry {
    AddressKey key;
    void* data = nullptr;
};

struct AddressTreeNode {
    AddressTreeEntry* entry = nullptr;
    AddressTreeNode* smaller = nullptr;
    AddressTreeNode* larger = nullptr;
};

class AddressTreeBase {
public:
    // Directions of the last search.
    enum : int32_t { kNotFound = 0, kSmallerSide = 1, kLargerSide = 2, kRootMatched = 3 };

    AddressTreeBase() = default;
    AddressTreeBase(const AddressTreeBase&) = delete;
    AddressTreeBase& operator=(const AddressTreeBase&) = delete;
    virtual ~AddressTreeBase();

    // The node with an equal key, or NULL. parent is the node above the
    // one found (NULL for the root), or, when none is found, the node below
    // which the key would hang (NULL in an empty tree); LastDirection then
    // tells on which side of the parent the found node hangs.
    AddressTreeNode* Find(const AddressKey& key, AddressTreeNode*& parent);
    // The node of key, added with data when the tree has none.
    AddressTreeNode* Insert(const AddressKey& key, void* data);
    // Frees every node and its key block, leaf by leaf.
    void Clear();

    int32_t Count() const { return count_; }
    int32_t LastDirection() const { return direction_; }
    const AddressTreeNode* Root() const { return root_; }

private:
    AddressTreeNode* root_ = nullptr;
    int32_t direction_ = kNotFound;
    int32_t count_ = 0;
};

class AddressTree : public AddressTreeBase {
public:
    ~AddressTree() override;
};

// Holds one tree and clears it when it goes.
class AddressTreeOwner {
public:
    ~AddressTreeOwner();
    AddressTree& Tree() { return tree_; }

private:
    AddressTree tree_;
};
