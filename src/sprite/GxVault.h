// GxVault: the sprite engine's store of resources. Loading a game reads only
// the vault's header and its index of names and record offsets; each
// resource is read, unpacked and built the first time somebody asks for it
// by name and type tag, then cached until it is freed. The vault stream is
// shared with the readers that follow it, so every lazy load puts the
// stream back where it found it.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>

#include "foundation/EngineString.h"
#include "foundation/HashMap.h"
#include "sprite/GxTypes.h"

class ByteReader;
class GxResource;
class GxVaultStream;

// Reads one name or text: the stored-string form when CountedStrings is set,
// else bytes up to a zero byte. False when the stream ends first.
bool ReadZeroString(ByteReader& in, EngineString& out);

// Cache key: a resource name and a type tag.
struct ResourceKey {
    EngineString name;
    uint32_t tag = 0;
};

template <>
struct HashKey<ResourceKey, void> {
    static uint32_t Hash(const ResourceKey& k) { return k.name.GetHash() ^ k.tag; }
    static bool Equal(const ResourceKey& a, const ResourceKey& b) { return a.tag == b.tag && a.name.Equals(b.name); }
};

// Name (as stored in the index) to the absolute offset of its record.
class VaultIndexMap : public HashMap<EngineString, uint32_t> {};
class ResourceCacheMap : public HashMap<ResourceKey, GxResource*> {};
class ResourcePointerMap : public HashMap<GxResource*, EngineString> {};

// Largest unpacked resource body accepted from a vault.
constexpr uint32_t kGxMaxResourceBody = 64u << 20;

class GxVault {
public:
    GxVault();
    virtual ~GxVault();
    GxVault(const GxVault&) = delete;
    GxVault& operator=(const GxVault&) = delete;

    // Reads the vault header at the stream's position. An indexed vault
    // ("PELI") keeps the stream (closing it later) and leaves it at the
    // continue offset; a plain one ("PELP") leaves it after the header and
    // stays the caller's. On false the stream stays the caller's too.
    bool LoadIndex(SDL_RWops* stream);

    // The resource cached under (file-name part of name, tag), else the one
    // loaded lazily; none when absent or unreadable. Its kind may differ
    // from the tag: convert with the kind queries.
    GxResource* GetResource(uint32_t tag, const EngineString& name);
    GxResource* GetResource(uint32_t tag, const char* name) { return GetResource(tag, EngineString(name)); }

    // Registers a resource made at run time; the vault owns it from then on.
    void AddResource(GxResource* resource);
    bool HasResource(GxResource* resource);
    void FreeResource(GxResource* resource);

    virtual void CacheScale(GxFixed xScale, GxFixed yScale);
    virtual void FreeScaleCache();

    bool HasStream() const;
    GxVaultStream* Stream() const { return stream; }

    VaultIndexMap index;
    ResourceCacheMap cache;
    ResourcePointerMap owners;

private:
    GxResource* LoadResource(const ResourceKey& key);
    void CloseStream();

    GxVaultStream* stream = nullptr;
};
