// HashMapLookup: the one interface between a HashMap and the lookup index it
// may keep beside its chains (HashMapIndex). The map asks it to find a key or
// a text while it serves lookups, and tells it of every change of the chains
// through four hooks: a node linked at a chain head (which may ask to have
// the index built from the chains), a node unlinked, every node moved by a
// rehash, the map cleared. Everything else about the index
// (when it is built, when it is dropped for want of storage, which keys a
// text lookup could miss) stays in here. Maps whose keys have no strong hash
// get NoHashMapLookup, whose hooks do nothing and which never serves.
#pragma once
#include <cstdint>

#include "foundation/HashMapIndex.h"
#include "foundation/TableGrowth.h"

template <typename K, typename Node, typename Traits>
class HashMapLookup {
public:
    using Slot = typename HashMapIndex<Node>::Slot;

    // After a failed allocation the index is built again only once the map
    // holds more entries than this.
    int32_t retryAbove = 0;

    // Whether key lookups, and text lookups, go through the index; while it
    // does not serve, the map searches its chains.
    bool Serves() const { return table_.Active(); }
    bool ServesText() const { return table_.Active() && table_.InnerNulKeys() == 0; }

    uint32_t HashOf(const K& key) const { return Traits::StrongHash(key); }

    // The link that points at the node of key (hash: HashOf(key)), or of
    // text, or NULL. Only while the index serves.
    Node** Find(const K& key, uint32_t hash) {
        found_ = table_.Find(hash, [&key](const Node* n) { return Traits::Equal(n->key, key); });
        return found_ != nullptr ? found_->link : nullptr;
    }
    Node** FindText(const char* text) {
        found_ = table_.Find(Traits::StrongHashChars(text),
                             [text](const Node* n) { return Traits::EqualsChars(n->key, text); });
        return found_ != nullptr ? found_->link : nullptr;
    }

    // node has just become the head of the chain whose head pointer is link,
    // and the map holds count entries; hash is HashOf(node->key) while the
    // index serves. True when the map has outgrown the threshold and the
    // index wants to be built from all its chains (Build).
    bool Linked(Node* node, Node** link, uint32_t hash, int32_t count) {
        found_ = nullptr;
        if (!table_.Active()) return count > IndexAbove() && count > retryAbove;
        if (!Insert(node, link, hash)) {
            Drop(count);
            return false;
        }
        // The old head is now pointed at by the new node.
        if (node->next != nullptr) SlotOf(node->next)->link = &node->next;
        return false;
    }

    void Build(Node** buckets, uint32_t bucketCount, int32_t count) {
        if (table_.Allocate(uint32_t(count))) Fill(buckets, bucketCount, count);
        else Drop(count);
    }

    // node has just been unlinked from link, which now points at the node
    // that followed it.
    void Unlinked(Node* node, Node** link) {
        if (!table_.Active()) return;
        Slot* slot = found_ != nullptr && found_->node == node ? found_ : SlotOf(node);
        found_ = nullptr;
        table_.Erase(slot);
        if (node->next != nullptr) SlotOf(node->next)->link = link;
    }

    // A rehash has moved every node to a new bucket array. After a map gave
    // back what it grew (its index then a sixteenth full at most), the
    // index goes back to a quarter full, as a growth leaves it.
    void Rebuilt(Node** buckets, uint32_t bucketCount, int32_t count) {
        found_ = nullptr;
        if (!table_.Active()) return;
        if (uint64_t(table_.Capacity()) > 16 * (uint64_t(count) + 1)) {
            if (table_.Allocate(2 * uint32_t(count))) Fill(buckets, bucketCount, count);
            else Drop(count);
            return;
        }
        table_.Reset();
        Fill(buckets, bucketCount, count);
    }

    // The map was emptied; with freeAll its storage went too, and so does
    // the index's.
    void Cleared(bool freeAll) {
        found_ = nullptr;
        if (freeAll) {
            table_.Release();
            retryAbove = 0;
        } else {
            table_.Reset();
        }
    }

    // The index's storage, and what it takes if `added` more keys come to a
    // map of `count` (TableGrowth): it doubles at half full, and is built
    // once the map outgrows the threshold.
    TableGrowth Growth(int32_t count, int64_t added) const {
        TableGrowth g;
        const uint64_t capacity = table_.Capacity();
        g.Hold(table_.Storage(), capacity * sizeof(Slot));
        const uint64_t n = uint64_t(count) + uint64_t(added > 0 ? added : 0);
        if (added <= 0) return g;
        if (capacity != 0) {
            if (n * 2 > capacity) g.Step(2 * capacity * sizeof(Slot), table_.Storage(), capacity * sizeof(Slot));
        } else if (n > uint64_t(IndexAbove()) && n > uint64_t(retryAbove > 0 ? retryAbove : 0)) {
            uint64_t built = 64;
            while (built < 2 * n + 2) built <<= 1;
            g.Step(built * sizeof(Slot));
        }
        return g;
    }

    // Queries for tests.
    bool Active() const { return table_.Active(); }
    uint32_t Count() const { return table_.Count(); }
    uint32_t InnerNulKeys() const { return table_.InnerNulKeys(); }
    uint32_t Capacity() const { return table_.Capacity(); }
    Slot* FindNode(uint32_t hash, const Node* node) const { return table_.FindNode(hash, node); }

private:
    static constexpr int32_t IndexAbove() {
        if constexpr (requires { Traits::kIndexAbove; }) return Traits::kIndexAbove;
        else return 32;
    }

    bool Insert(Node* node, Node** link, uint32_t hash) {
        return table_.Insert(hash, node, link, Traits::HasInnerNul(node->key));
    }

    Slot* SlotOf(Node* node) { return table_.FindNode(Traits::StrongHash(node->key), node); }

    // Every node of the chains into the (empty) index.
    void Fill(Node** buckets, uint32_t bucketCount, int32_t count) {
        for (uint32_t b = 0; b < bucketCount; b++) {
            for (Node** link = &buckets[b]; *link != nullptr; link = &(*link)->next) {
                if (!Insert(*link, link, Traits::StrongHash((*link)->key))) {
                    Drop(count);
                    return;
                }
            }
        }
    }

    // Without storage the map goes on from its chains alone and tries again
    // once its count has doubled.
    void Drop(int32_t count) {
        table_.Release();
        retryAbove = count < INT32_MAX / 2 ? 2 * count : INT32_MAX;
    }

    HashMapIndex<Node> table_;
    Slot* found_ = nullptr; // the slot of the last Find, until the next change
};

// The lookup of maps whose keys hash well enough on their own.
template <typename K, typename Node>
struct NoHashMapLookup {
    bool Serves() const { return false; }
    bool ServesText() const { return false; }
    uint32_t HashOf(const K&) const { return 0; }
    Node** Find(const K&, uint32_t) { return nullptr; }
    Node** FindText(const char*) { return nullptr; }
    bool Linked(Node*, Node**, uint32_t, int32_t) { return false; }
    void Build(Node**, uint32_t, int32_t) {}
    void Unlinked(Node*, Node**) {}
    void Rebuilt(Node**, uint32_t, int32_t) {}
    void Cleared(bool) {}
    TableGrowth Growth(int32_t, int64_t) const { return {}; }
    bool Active() const { return false; }
};
