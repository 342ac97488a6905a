// Search, insertion and leaf-by-leaf clearing of the address tree.
#include "network/AddressTree.h"

AddressTreeBase::~AddressTreeBase() { Clear(); }

AddressTree::~AddressTree() { Clear(); }

AddressTreeOwner::~AddressTreeOwner() { tree_.Clear(); }

AddressTreeNode* AddressTreeBase::Find(const AddressKey& key, AddressTreeNode*& parent) {
    AddressTreeNode* above = nullptr;
    int32_t step = kRootMatched;
    for (AddressTreeNode* node = root_; node;) {
        if (NetAddress::Less(node->entry->key, key)) {
            above = node;
            step = kSmallerSide;
            node = node->smaller;
        } else if (NetAddress::Less(key, node->entry->key)) {
            above = node;
            step = kLargerSide;
            node = node->larger;
        } else {
            parent = above;
            direction_ = step;
            return node;
        }
    }
    parent = above;
    direction_ = kNotFound;
    return nullptr;
}

AddressTreeNode* AddressTreeBase::Insert(const AddressKey& key, void* data) {
    AddressTreeNode* parent = nullptr;
    if (AddressTreeNode* found = Find(key, parent))
        return found;
    auto* node = new AddressTreeNode;
    node->entry = new AddressTreeEntry{key, data};
    if (!parent)
        root_ = node;
    else if (NetAddress::Less(parent->entry->key, key))
        parent->smaller = node;
    else
        parent->larger = node;
    ++count_;
    return node;
}

void AddressTreeBase::Clear() {
    // Each round walks from the root to a leaf, smaller side first, and
    // frees it. The parent is the one the walk came through, not a search by
    // key, so keys that compare equal (or an order switched since they were
    // added) cannot lead the clearing astray.
    while (root_) {
        AddressTreeNode* parent = nullptr;
        AddressTreeNode* node = root_;
        while (node->smaller || node->larger) {
            parent = node;
            node = node->smaller ? node->smaller : node->larger;
        }
        if (!parent)
            root_ = nullptr;
        else if (parent->smaller == node)
            parent->smaller = nullptr;
        else
            parent->larger = nullptr;
        delete node->entry;
        delete node;
        --count_;
    }
    count_ = 0;
}
