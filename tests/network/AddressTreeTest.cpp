// Address comparison, the address tree's search directions and its
// clearing; leaks of cleared nodes show under the sanitizer build.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "network/AddressTree.h"

namespace {

AddressKey Key(uint32_t address, uint16_t port, uint16_t index) { return AddressKey{NetAddress{address, port}, index}; }

// Restores the key order switch after a test that sets it.
struct OrderSwitch {
    explicit OrderSwitch(bool byAddress) { AddressKeysByAddress = byAddress; }
    ~OrderSwitch() { AddressKeysByAddress = false; }
};

}  // namespace

TEST(NetAddress, DiffersAndLess) {
    NetAddress a{0x0A000001, 80}, b{0x0A000001, 81}, c{0x0A000002, 80};
    EXPECT_EQ(NetAddress::Differs(a, a), 0);
    EXPECT_EQ(NetAddress::Differs(a, b), 1);
    EXPECT_EQ(NetAddress::Differs(a, c), 1);
    EXPECT_EQ(NetAddress::Differs(NetAddress{}, NetAddress{0xFFFFFFFF, 0xFFFF}), 0);

    struct Case {
        AddressKey a, b;
        bool byIndex, byAddress;  // Less(a, b): b sorts before a
    };
    const Case cases[] = {
        {Key(1, 1, 5), Key(1, 1, 4), true, true},
        {Key(1, 1, 4), Key(1, 1, 5), false, false},
        {Key(1, 1, 4), Key(1, 1, 4), false, false},
        {Key(2, 1, 1), Key(1, 9, 9), false, true},
        {Key(0x80000000, 0, 0), Key(0x7FFFFFFF, 0, 0), false, true},  // addresses compare unsigned
        {Key(1, 2, 0), Key(1, 1, 7), false, true},
        {Key(1, 1, 7), Key(9, 0, 3), true, false},
    };
    for (const Case& c : cases) {
        {
            OrderSwitch order(false);
            EXPECT_EQ(NetAddress::Less(c.a, c.b), c.byIndex);
        }
        OrderSwitch order(true);
        EXPECT_EQ(NetAddress::Less(c.a, c.b), c.byAddress);
    }
}

TEST(AddressTree, FindReportsTheParentAndTheSide) {
    AddressTree tree;
    AddressTreeNode* parent = reinterpret_cast<AddressTreeNode*>(1);
    EXPECT_EQ(tree.Find(Key(0, 0, 5), parent), nullptr);
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(tree.LastDirection(), AddressTree::kNotFound);

    int data[3];
    AddressTreeNode* root = tree.Insert(Key(0, 0, 5), &data[0]);
    AddressTreeNode* small = tree.Insert(Key(0, 0, 2), &data[1]);
    AddressTreeNode* large = tree.Insert(Key(0, 0, 9), &data[2]);
    EXPECT_EQ(tree.Insert(Key(7, 7, 9), nullptr), large) << "the index alone decides";
    EXPECT_EQ(tree.Count(), 3);
    EXPECT_EQ(root->smaller, small);
    EXPECT_EQ(root->larger, large);

    EXPECT_EQ(tree.Find(Key(0, 0, 5), parent), root);
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(tree.LastDirection(), AddressTree::kRootMatched);
    EXPECT_EQ(tree.Find(Key(0, 0, 2), parent), small);
    EXPECT_EQ(parent, root);
    EXPECT_EQ(tree.LastDirection(), AddressTree::kSmallerSide);
    EXPECT_EQ(tree.Find(Key(0, 0, 9), parent), large);
    EXPECT_EQ(parent, root);
    EXPECT_EQ(tree.LastDirection(), AddressTree::kLargerSide);
    EXPECT_EQ(large->entry->data, &data[2]);
    EXPECT_EQ(tree.Find(Key(0, 0, 7), parent), nullptr);
    EXPECT_EQ(parent, large);
    EXPECT_EQ(tree.LastDirection(), AddressTree::kNotFound);

    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.Root(), nullptr);
    EXPECT_EQ(tree.Find(Key(0, 0, 5), parent), nullptr);
}

// Random trees agree with std::set, and clearing frees every node, also
// after the key order was switched under them.
TEST(AddressTree, RandomTreesAgreeWithASetAndClearCompletely) {
    std::mt19937 gen(5);
    for (int round = 0; round < 20; ++round) {
        OrderSwitch order(round % 2);
        AddressTree tree;
        std::set<std::tuple<uint32_t, uint16_t, uint16_t>> keys;
        auto tupleOf = [](const AddressKey& k) {
            return AddressKeysByAddress ? std::tuple{k.address.address, k.address.port, k.index}
                                        : std::tuple{0u, uint16_t{0}, k.index};
        };
        for (int i = 0; i < 200; ++i) {
            AddressKey k = Key(gen() % 4, static_cast<uint16_t>(gen() % 3), static_cast<uint16_t>(gen() % 300));
            tree.Insert(k, nullptr);
            keys.insert(tupleOf(k));
            ASSERT_EQ(tree.Count(), static_cast<int32_t>(keys.size()));
        }
        for (int i = 0; i < 200; ++i) {
            AddressKey k = Key(gen() % 4, static_cast<uint16_t>(gen() % 3), static_cast<uint16_t>(gen() % 300));
            AddressTreeNode* parent;
            EXPECT_EQ(tree.Find(k, parent) != nullptr, keys.count(tupleOf(k)) == 1);
        }
        if (round % 4 == 1)
            AddressKeysByAddress = false;  // clearing does not depend on the order
        if (round % 3 == 0) {
            tree.Clear();
            EXPECT_EQ(tree.Count(), 0);
            EXPECT_EQ(tree.Root(), nullptr);
        }  // the other trees are cleared by their destructor
    }
}

TEST(AddressTree, EveryOwnerClearsItsTreeWhenItGoes) {
    {
        AddressTreeOwner owner;
        for (uint16_t i : {4, 2, 6, 1, 3})
            owner.Tree().Insert(Key(0, 0, i), nullptr);
        EXPECT_EQ(owner.Tree().Count(), 5);
    }
    std::unique_ptr<AddressTreeBase> base(new AddressTree);
    base->Insert(Key(0, 0, 1), nullptr);
    base->Insert(Key(0, 0, 0), nullptr);
    base.reset();
    SUCCEED() << "the sanitizer build reports any node left behind";
}
