// GxVault: the sprite engine's store of resources. Loading a game reads only
// the vault's header and its index of names and record offsets; each
// resource is read, unpacked and built the first time somebody asks for it
// by name and type tag, then cached until it is freed. The vault stream is
// shared with the readers that follow it, so every lazy load puts the
// stream back where it found it.
//
// Ownership of the stream, one rule: the stream handed to LoadIndex is the
// vault's from then on, whatever the outcome. The vault keeps it in a counted
// holder (GxVaultStream) that the lazy frames of its sprites share; the
// vault lets go of its count when it loads another index, is destroyed, or
// refuses the header, and the stream closes when the last holder lets go. So
// sprites loaded before another index keep reloading their frames from the
// stream they came from.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <string>

#include "foundation/EngineString.h"
#include "foundation/HashMap.h"
#include "foundation/LoadSwitches.h"
#include "sprite/GxTypes.h"

class ByteReader;
class GxResource;
class GxVaultStream;

// Reads one name or text: the stored-string form when CountedStrings is set,
// else bytes up to a zero byte. False when the stream ends first. Given a
// probe, a long text is read in pieces, and false also when the probe, asked
// between them, says stop.
bool ReadZeroString(ByteReader& in, EngineString& out, StopProbe stopped = nullptr);
// The same into a std::string, for texts that may be long: they are read
// and copied in pieces, never grown by copying.
bool ReadZeroText(ByteReader& in, std::string& out, StopProbe stopped = nullptr);

// Cache key: a resource name and a type tag.
struct ResourceKey {
    EngineString name;
    uint32_t tag = 0;
};

template <>
struct HashKey<ResourceKey, void> {
    static uint32_t Hash(const ResourceKey& k) { return k.name.GetHash() ^ k.tag; }
    static bool Equal(const ResourceKey& a, const ResourceKey& b) { return a.tag == b.tag && a.name.Equals(b.name); }
    // Names hash weakly (a game's own names share a few dozen chain hashes):
    // the cache keeps a lookup index by the names' strong hash.
    static uint32_t StrongHash(const ResourceKey& k)
    {
        return HashKey<EngineString>::StrongHash(k.name) ^ (k.tag * 0x9E3779B1u);
    }
    static bool HasInnerNul(const ResourceKey& k) { return HashKey<EngineString>::HasInnerNul(k.name); }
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

    // Reads the vault header at the stream's position and takes the stream
    // (see above). An indexed vault ("PELI") leaves it at the continue
    // offset, a plain one ("PELP") after the header. Resources load lazily
    // under the switches the game file sets next.
    bool LoadIndex(SDL_RWops* stream);
    // A vault read on its own, without a game file: LoadIndex, after which
    // every lazy load reads under the switches of the vault's version and the
    // given game version (which picks the codec of packed records; the
    // default is the first NRV2B one), whatever other readers set meanwhile.
    static constexpr uint32_t kLoneGameVersion = 20;
    bool LoadLone(SDL_RWops* stream, uint32_t gameVersion = kLoneGameVersion);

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

    // Whether the vault holds an open stream, and whether it has an index
    // that lazy loads read through (a "PELI" vault).
    bool HasStream() const;
    bool IsIndexed() const { return indexed && HasStream(); }
    GxVaultStream* Stream() const { return stream; }

    VaultIndexMap index;
    ResourceCacheMap cache;
    ResourcePointerMap owners;

private:
    GxResource* LoadResource(const ResourceKey& key);
    bool ReadHeader(SDL_RWops* rw);
    void ReleaseStream();

    GxVaultStream* stream = nullptr;
    bool indexed = false;
    bool lone = false;
    LoadSwitchSet loneSwitches; // the switches of a lone vault's lazy loads
};
