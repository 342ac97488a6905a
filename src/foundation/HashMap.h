// HashMap: the engine's one associative container, a chained hash table with
// prime bucket counts. The bucket array is allocated at the first insertion
// (137 buckets); an insertion that would bring the load above 60 percent
// rehashes to NextPrime(max(4 x buckets, 4 x count)), which leaves it at a
// quarter of its load limit. A map that gives back as its entries go
// (shrinkFloor) rehashes to that load too once they fall to a sixteenth of
// the limit. New nodes go to the
// head of their chain and a rehash keeps the relative order of the nodes
// that land in one chain, so the iteration order (bucket by bucket, each
// chain from its head) is fixed by the hash alone; scripts can see it, so it
// must not change. Nodes never move: a pointer to a value stays valid until
// its entry is removed or the map is cleared. Removed nodes can be kept in a
// pool for reuse, and arrays of pointers to every key or value are cached
// until the map changes.
//
// Keys plug in through HashKey<K>, the customisation point:
//
//   template <> struct HashKey<MyKey> {
//       static uint32_t Hash(const MyKey& k);            // 32-bit, wraps
//       static bool Equal(const MyKey& a, const MyKey& b);
//       // Only for maps searched by text (FindStr, RemoveStr):
//       static uint32_t HashChars(const char* text);    // same hash as Hash
//       static bool EqualsChars(const MyKey& k, const char* text);
//       // Only for keys whose Hash is weak: a lookup index beside the chains.
//       static uint32_t StrongHash(const MyKey& k);     // equal keys alike
//       static uint32_t StrongHashChars(const char* text);
//       static bool HasInnerNul(const MyKey& k);        // EqualsChars may
//                                                       // match a prefix
//       static constexpr int32_t kIndexAbove = 32;      // optional
//   };
//
// Provided here: integers and enums (the value taken as u32; 8- and 16-bit
// values zero-extended, 64-bit values by their low 32 bits but compared
// whole), pointers (the low 32 bits of the address, compared whole) and
// EngineString (its cached hash and Equals). An instance whose keys hash
// differently passes its own traits as the third template argument.
//
// The lookup index, and why. Name keys hash by (h << 1) | c, which fixes the
// iteration order scripts see, so the hash cannot be improved; but clone
// names give it a few dozen values, and their chains grow with the clones.
// Rather than change the chains, keys with a StrongHash get a lookup index
// beside them (HashMapIndex) once the map holds more than kIndexAbove
// entries (32 unless the traits say otherwise): Find, FindStr, Add, Remove
// and RemoveStr then go through it. The index never changes the chains, so
// nothing a caller can see depends on it, and a map whose index cannot be
// allocated goes on from its chains alone. The map reaches it only through
// HashMapLookup: two finds while it serves, and four hooks after each change
// of the chains (linked, unlinked, rebuilt, cleared).
//
// A key made of a name and more keeps the name's weak hash in its chains
// only where its map's order can be seen, and then gives a StrongHash too
// (a resource's name and tag: GxVault's ResourceKey). A map that nothing
// walks in order hashes the whole key into its chains, with
// HashKey<EngineString>::StrongHash of the name, and needs no index (a
// timer's name and actor: ActionTimerKeyTraits); the weak hash alone would
// put an actor's timers "t0" to "t39999" on a few dozen chains.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/Allocation.h"
#include "foundation/DynArray.h"
#include "foundation/EngineString.h"
#include "foundation/HashMapLookup.h"
#include "foundation/Primes.h"
#include "foundation/TableGrowth.h"

template <typename K, typename Enable = void>
struct HashKey;

template <typename K>
struct HashKey<K, std::enable_if_t<std::is_integral_v<K> || std::is_enum_v<K>>> {
    static uint32_t Hash(K key) {
        if constexpr (std::is_enum_v<K>) {
            return static_cast<uint32_t>(static_cast<std::make_unsigned_t<std::underlying_type_t<K>>>(key));
        } else {
            return static_cast<uint32_t>(static_cast<std::make_unsigned_t<K>>(key));
        }
    }
    static bool Equal(K a, K b) { return a == b; }
};

template <typename P>
struct HashKey<P*, void> {
    static uint32_t Hash(P* key) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)); }
    static bool Equal(P* a, P* b) { return a == b; }
};

template <>
struct HashKey<EngineString, void> {
    static uint32_t Hash(const EngineString& key) { return key.GetHash(); }
    static bool Equal(const EngineString& a, const EngineString& b) { return a.Equals(b); }
    static uint32_t HashChars(const char* text) { return EngineString::HashChars(text); }
    static bool EqualsChars(const EngineString& key, const char* text) { return key.EqualsChars(text); }

    // Every character up to the first NUL: Equals compares whole texts,
    // narrow bytes sign-extended against wide units, and EqualsChars stops at
    // the first NUL, so keys equal under either hash alike.
    static uint32_t StrongHash(const EngineString& key) {
        if (key.IsWide()) return StrongUnitHash(key.GetWide(), TextLength(key), [](char16_t c) { return c; });
        return StrongUnitHash(key.GetChars(), TextLength(key), [](char c) { return widen_char(c); });
    }
    static uint32_t StrongHashChars(const char* text) {
        return StrongUnitHash(text, std::strlen(text), [](char c) { return widen_char(c); });
    }
    // A key with a NUL inside its text equals, by EqualsChars, the text
    // before the NUL, and so can match a text of another chain hash.
    static bool HasInnerNul(const EngineString& key) { return TextLength(key) < size_t(key.Length()); }

private:
    static size_t TextLength(const EngineString& key) {
        size_t length = key.Length() > 0 ? size_t(key.Length()) : 0;
        if (!key.IsWide()) return strnlen(key.GetChars(), length);
        const char16_t* wide = key.GetWide();
        size_t n = 0;
        if (wide != nullptr) {
            while (n < length && wide[n] != 0) n++;
        }
        return n;
    }
};

template <typename K, typename V, typename Traits = HashKey<K>>
class HashMap {
public:
    struct Node {
        K key{};
        V value{};
        Node* next = nullptr;
    };

    static constexpr uint32_t kInitialBuckets = 137; // NextPrime(64)
    static constexpr uint32_t kLoadLimit = 60;
    static constexpr bool kIndexed = requires(const K& key) { Traits::StrongHash(key); };

    Node** buckets = nullptr;
    uint32_t bucketCount = kInitialBuckets;
    uint32_t loadLimit = kLoadLimit;
    int32_t count = 0;
    // A map that nothing walks in an order scripts can see may give back,
    // as its entries go, what it grew for them: its bucket array, never
    // below this many buckets, its lookup index and its pooled nodes
    // (beyond one a key). 0: the map keeps its size.
    uint32_t shrinkFloor = 0;
    DynArray<K*> keyArray;
    DynArray<V*> valueArray;
    DynArray<Node*> nodePool;
    uint8_t keepArrays = 1;
    // One stale flag per cached array, so that building one array does not
    // hide from the other that the map changed.
    uint8_t keyArrayStale = 0;
    uint8_t valueArrayStale = 0;

    // The lookup index, behind its interface; its queries serve tests.
    using Lookup = std::conditional_t<kIndexed, HashMapLookup<K, Node, Traits>, NoHashMapLookup<K, Node>>;
    [[no_unique_address]] Lookup index;

    constexpr HashMap() = default;
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;
    virtual ~HashMap() { Clear(true); }

    // Stores value under key, replacing the value of a key already present.
    // 1, or 0 when the bucket array cannot be allocated (shutting down).
    int Add(const K& key, const V& value) {
        // While the index serves, the key's strong hash serves the search
        // and the insertion.
        uint32_t strong = 0;
        Node* present = FindNode(key, &strong);
        if (present != nullptr) {
            present->value = value;
            return 1;
        }
        if (buckets == nullptr && !Initialise()) return 0;
        if ((uint64_t(count) + 1) * 100 / bucketCount > loadLimit) {
            uint64_t byBuckets = 4 * uint64_t(bucketCount);
            uint64_t byCount = 4 * uint64_t(count);
            Rehash(byBuckets > byCount ? byBuckets : byCount);
        }
        Node* node = TakeNode();
        node->key = key;
        node->value = value;
        uint32_t b = BucketOf(Traits::Hash(node->key));
        node->next = buckets[b];
        buckets[b] = node;
        if (keepArrays) {
            if (keyArray.HasStorage()) ExtendArray(keyArray, &node->key);
            if (valueArray.HasStorage()) ExtendArray(valueArray, &node->value);
        } else {
            keyArrayStale = 1;
            valueArrayStale = 1;
        }
        count++;
        if (index.Linked(node, &buckets[b], strong, count)) index.Build(buckets, bucketCount, count);
        return 1;
    }

    V* Find(const K& key) {
        Node* node = FindNode(key);
        return node != nullptr ? &node->value : nullptr;
    }

    // Find by NUL-terminated text, for maps whose keys are names.
    V* FindStr(const char* text) {
        if (text == nullptr || buckets == nullptr || count == 0) return nullptr;
        if (index.ServesText()) {
            Node** link = index.FindText(text);
            return link != nullptr ? &(*link)->value : nullptr;
        }
        for (Node* node = buckets[BucketOf(Traits::HashChars(text))]; node != nullptr; node = node->next) {
            if (Traits::EqualsChars(node->key, text)) return &node->value;
        }
        return nullptr;
    }

    // The value of key, after adding a default value when key was missing.
    V* FindOrAdd(const K& key) {
        V* value = Find(key);
        if (value != nullptr) return value;
        if (!Add(key, V())) return nullptr;
        return Find(key);
    }

    // 1 when key was found and removed. With freeNode clear the node goes to
    // the pool, its key and value kept until the node is reused.
    int Remove(const K& key, bool freeNode = true) {
        if (buckets == nullptr || count == 0) return 0;
        if (index.Serves()) {
            Node** link = index.Find(key, index.HashOf(key));
            return link != nullptr ? Unlink(link, freeNode) : 0;
        }
        Node** link = &buckets[BucketOf(Traits::Hash(key))];
        for (; *link != nullptr; link = &(*link)->next) {
            if (Traits::Equal((*link)->key, key)) return Unlink(link, freeNode);
        }
        return 0;
    }

    int RemoveStr(const char* text, bool freeNode = true) {
        if (text == nullptr || buckets == nullptr || count == 0) return 0;
        if (index.ServesText()) {
            Node** link = index.FindText(text);
            return link != nullptr ? Unlink(link, freeNode) : 0;
        }
        Node** link = &buckets[BucketOf(Traits::HashChars(text))];
        for (; *link != nullptr; link = &(*link)->next) {
            if (Traits::EqualsChars((*link)->key, text)) return Unlink(link, freeNode);
        }
        return 0;
    }

    // With freeAll every node is freed and the bucket array released (the
    // bucket count keeps its grown value); without it the nodes go to the
    // pool and the bucket array stays, so refilling allocates nothing.
    void Clear(bool freeAll = true) {
        if (buckets != nullptr) {
            for (uint32_t b = 0; b < bucketCount; b++) {
                while (buckets[b] != nullptr) {
                    Node* node = buckets[b];
                    buckets[b] = node->next;
                    node->next = nullptr;
                    if (freeAll || nodePool.PushBack(node) < 0) delete node;
                }
            }
        }
        if (freeAll) {
            for (Node* node : nodePool) delete node;
            nodePool.Clear();
            engine_free(buckets);
            buckets = nullptr;
        }
        count = 0;
        ForgetArrays();
        index.Cleared(freeAll);
    }

    // Gives back what the map grew for entries that have gone: a map left
    // with no more entries than its first bucket array takes goes back to
    // that array, and its pooled nodes are freed (a game's end).
    void Compact() {
        for (Node* node : nodePool) delete node;
        nodePool.Clear();
        if (buckets != nullptr && bucketCount > kInitialBuckets &&
            uint64_t(count) * 100 <= uint64_t(kInitialBuckets) * loadLimit)
            Rehash(kInitialBuckets);
    }

    // The storage by which the map grows in steps, its bucket array and its
    // lookup index: what it holds, and what it takes if `added` more keys
    // come now (TableGrowth).
    TableGrowth Growth(int64_t added = 1) const {
        TableGrowth g;
        const uint64_t bucketBytes = uint64_t(bucketCount) * sizeof(Node*);
        g.Hold(buckets, bucketBytes);
        if (added > 0) {
            const uint64_t n = uint64_t(count) + uint64_t(added);
            if (buckets == nullptr) g.Step(bucketBytes);
            if (n * 100 / bucketCount > loadLimit) {
                uint64_t grown = 4 * (n - 1 > bucketCount ? n - 1 : uint64_t(bucketCount));
                if (grown > kMaxBucketRequest) grown = kMaxBucketRequest;
                g.Step(uint64_t(NextPrime(static_cast<uint32_t>(grown))) * sizeof(Node*), buckets, bucketBytes);
            }
        }
        g += index.Growth(count, added);
        return g;
    }

    // NULL-terminated arrays of pointers to every key or value, in iteration
    // order; valid until the map next changes.
    K** GetKeyArray() { return BuildArray(keyArray, keyArrayStale, [](Node* n) { return &n->key; }); }
    V** GetValueArray() { return BuildArray(valueArray, valueArrayStale, [](Node* n) { return &n->value; }); }

    // Walks the entries bucket by bucket, each chain from its head:
    //   for (it.Begin(); it.node != nullptr; it.Next()) ...
    // A caller that steps by hand follows node->next and calls NextBucket
    // when that is NULL.
    struct Iterator {
        HashMap* map;
        int32_t index = -1;
        Node* node = nullptr;

        explicit Iterator(HashMap& m) : map(&m) {}
        void Begin() {
            if (map->buckets == nullptr) {
                index = -1;
                node = nullptr;
                return;
            }
            index = 0;
            node = map->buckets[0];
            NextBucket();
        }
        void NextBucket() {
            if (node != nullptr || index == -1) return;
            while (uint32_t(++index) < map->bucketCount) {
                if (map->buckets[index] != nullptr) {
                    node = map->buckets[index];
                    return;
                }
            }
            index = -1;
        }
        void Next() {
            node = node->next;
            NextBucket();
        }
    };

    // Range-for over the nodes in iteration order.
    struct RangeIterator {
        Iterator it;
        Node& operator*() const { return *it.node; }
        RangeIterator& operator++() {
            it.Next();
            return *this;
        }
        bool operator!=(const RangeIterator& other) const { return it.node != other.it.node; }
    };
    RangeIterator begin() {
        RangeIterator r{Iterator(*this)};
        r.it.Begin();
        return r;
    }
    RangeIterator end() { return RangeIterator{Iterator(*this)}; }

private:
    // A bucket count beyond this would need more memory than the map's
    // entries justify; the map then stays at its size.
    static constexpr uint64_t kMaxBucketRequest = 0x7FFFFFFF;

    uint32_t BucketOf(uint32_t hash) const { return hash % bucketCount; }

    // After a removal: a map that gives back, and holds a sixteenth of the
    // entries its buckets allow, goes back to a quarter of them, as a growth
    // leaves it (so that a map whose count goes up and down a little does
    // neither again and again).
    void GiveBack() {
        if (shrinkFloor == 0 || bucketCount <= shrinkFloor ||
            uint64_t(count) * 100 * 16 >= uint64_t(bucketCount) * loadLimit)
            return;
        const uint64_t quarter = uint64_t(count) * 400 / loadLimit;
        Rehash(quarter > shrinkFloor ? quarter : shrinkFloor);
        while (nodePool.count > count) delete nodePool.PopBack();
        if (nodePool.count == 0) nodePool.Clear();
        else if (nodePool.count <= nodePool.capacity / 2) nodePool.Reallocate(nodePool.count);
    }

    // Through the index while it serves, storing the key's strong hash.
    Node* FindNode(const K& key, uint32_t* strong = nullptr) {
        if (index.Serves()) {
            uint32_t hash = index.HashOf(key);
            if (strong != nullptr) *strong = hash;
            Node** link = count > 0 ? index.Find(key, hash) : nullptr;
            return link != nullptr ? *link : nullptr;
        }
        if (buckets == nullptr || count == 0) return nullptr;
        for (Node* node = buckets[BucketOf(Traits::Hash(key))]; node != nullptr; node = node->next) {
            if (Traits::Equal(node->key, key)) return node;
        }
        return nullptr;
    }

    bool Initialise() {
        buckets = static_cast<Node**>(engine_calloc(bucketCount, sizeof(Node*)));
        if (buckets == nullptr) return false;
        count = 0;
        ForgetArrays();
        return true;
    }

    // Drops the cached arrays; an emptied map extends them again as it fills.
    void ForgetArrays() {
        keepArrays = 1;
        keyArrayStale = 0;
        valueArrayStale = 0;
        keyArray.Clear();
        valueArray.Clear();
    }

    // Moves every node to a bucket array of NextPrime(n) buckets. The nodes
    // are stacked through their own links (the last one walked on top) and
    // linked back at chain heads from the top, so nodes sharing a new chain
    // keep their walk order and nothing is allocated but the new array.
    void Rehash(uint64_t n) {
        if (n > kMaxBucketRequest) n = kMaxBucketRequest;
        uint32_t size = NextPrime(static_cast<uint32_t>(n));
        if (size == 0 || size == bucketCount) return;
        Node** fresh = static_cast<Node**>(engine_calloc(size, sizeof(Node*)));
        if (fresh == nullptr) return;
        Node* stack = nullptr;
        for (uint32_t b = 0; b < bucketCount; b++) {
            for (Node* node = buckets[b]; node != nullptr;) {
                Node* next = node->next;
                node->next = stack;
                stack = node;
                node = next;
            }
        }
        engine_free(buckets);
        buckets = fresh;
        bucketCount = size;
        while (stack != nullptr) {
            Node* node = stack;
            stack = node->next;
            uint32_t b = BucketOf(Traits::Hash(node->key));
            node->next = buckets[b];
            buckets[b] = node;
        }
        index.Rebuilt(buckets, bucketCount, count);
    }

    // The last pooled node (its pool slot is dropped without shrinking the
    // pool's storage, so a map refilled every tick allocates nothing), or a
    // new one.
    Node* TakeNode() {
        if (nodePool.count > 0) return nodePool.PopBack();
        return new Node();
    }

    int Unlink(Node** link, bool freeNode) {
        Node* node = *link;
        *link = node->next;
        index.Unlinked(node, link);
        node->next = nullptr;
        count--;
        // A node the pool cannot take is freed instead.
        if (freeNode || nodePool.PushBack(node) < 0) delete node;
        keyArray.Clear();
        valueArray.Clear();
        GiveBack();
        return 1;
    }

    // Appends the entry of the node that becomes number count to a cached
    // array; an array that cannot grow is dropped and built again when it
    // is next asked for.
    template <typename P>
    void ExtendArray(DynArray<P*>& array, P* entry) {
        if (!array.HasStorage()) return;
        if (!array.Resize(int64_t(count) + 2)) {
            array.Clear();
            return;
        }
        P** entries = array.Data();
        entries[count] = entry;
        entries[count + 1] = nullptr;
    }

    template <typename P, typename Pick>
    P** BuildArray(DynArray<P*>& array, uint8_t& stale, Pick pick) {
        if (stale) array.Clear();
        if (!array.HasStorage()) {
            if (!array.Resize(int64_t(count) + 1)) return nullptr;
            P** entries = array.Data();
            int32_t i = 0;
            for (Node& node : *this) entries[i++] = pick(&node);
            entries[i] = nullptr;
        }
        keepArrays = 0;
        stale = 0;
        return array.Data();
    }

};
