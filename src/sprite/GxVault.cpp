// The resource vault: header and index reading, the format switches of its
// version string, and lazy loading of records. A record body is read
// through a reader bounded by its stored size, so a body that lies about its
// contents cannot run into the next record; packed bodies are unpacked whole
// into memory first. Ownership is by address: the owners map holds every
// resource the vault must delete, including one whose cache entry a later
// resource of the same name and type replaced.
#include "sprite/GxVault.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <optional>
#include <vector>

#include "foundation/Allocation.h"
#include "foundation/ByteStream.h"
#include "foundation/Decompressor.h"
#include "foundation/GameHeap.h"
#include "foundation/LoadSwitches.h"
#include "sprite/GxResource.h"
#include "sprite/GxResourceFactory.h"
#include "sprite/GxSpriteResource.h"
#include "sprite/GxVaultStream.h"

namespace {

struct VersionSwitches {
    const char* text;
    uint8_t counted, scrambled;
    uint32_t minor;
};
const VersionSwitches kVersions[] = {
    {"2.1.1", 1, 1, 0}, {"2.1.2", 1, 1, 2}, {"2.1.3", 1, 1, 3}, {"2.1.4", 1, 1, 4},
    {"2.1.5", 1, 1, 5}, {"2.0.2", 0, 0, 0}, {"2.0.4", 0, 0, 0},
};

void SetSwitches(const char* version)
{
    VaultMinorVersion = 0;
    CountedStrings = 1;
    StringsScrambled = 0;
    for (const auto& v : kVersions) {
        if (strcmp(version, v.text) == 0) {
            CountedStrings = v.counted;
            StringsScrambled = v.scrambled;
            VaultMinorVersion = v.minor;
            return;
        }
    }
}

// Bytes read or copied between two asks of a stop probe.
constexpr size_t kTextPiece = size_t(1) << 20;

// Reads bytes up to a zero into text (the zero is read, not kept). The text
// is measured first and then read into storage of its size: a long one is
// never copied as it grows, and every step is a piece, with a look at the
// probe between pieces.
bool ReadZeroEnded(ByteReader& in, std::string& text, StopProbe stopped)
{
    text.clear();
    uint64_t start = in.Tell(), length = 0;
    char piece[4096];
    for (size_t pieces = 1;; pieces++) {
        if (stopped && pieces % (kTextPiece / sizeof piece) == 0 && stopped()) {
            in.Fail();
            return false;
        }
        size_t n = size_t(std::min<uint64_t>(sizeof piece, in.BytesLeft()));
        if (n == 0 || !in.Read(piece, n)) {
            in.Fail();
            return false;
        }
        if (const void* zero = std::memchr(piece, 0, n)) {
            length += size_t(static_cast<const char*>(zero) - piece);
            break;
        }
        length += n;
    }
    if (!in.Seek(start))
        return false;
    text.reserve(size_t(length));
    for (uint64_t done = 0; done < length;) {
        if (done > 0 && stopped && stopped()) {
            in.Fail();
            return false;
        }
        size_t n = size_t(std::min<uint64_t>(length - done, kTextPiece));
        size_t at = text.size();
        text.resize(at + n);
        if (!in.Read(text.data() + at, n))
            return false;
        done += n;
    }
    uint8_t zero;
    return in.ReadU8(zero);
}

} // namespace

bool ReadZeroString(ByteReader& in, EngineString& out, StopProbe stopped)
{
    if (CountedStrings)
        return out.Read(in, false, stopped);
    out.Clear();
    std::string text;
    if (!ReadZeroEnded(in, text, stopped))
        return false;
    out.AssignChars(text.c_str());
    return true;
}

bool ReadZeroText(ByteReader& in, std::string& out, StopProbe stopped)
{
    out.clear();
    if (!CountedStrings)
        return ReadZeroEnded(in, out, stopped);
    EngineString text;
    if (!text.Read(in, false, stopped))
        return false;
    // Copied a piece at a time; a wide text gives its characters' low bytes,
    // as its narrow form does.
    size_t length = size_t(text.Length());
    out.reserve(length);
    const char16_t* wide = text.IsWide() ? text.GetWide() : nullptr;
    const char* narrow = wide ? nullptr : text.GetChars();
    for (size_t done = 0; done < length;) {
        if (done > 0 && stopped && stopped()) {
            in.Fail();
            out.clear();
            return false;
        }
        size_t n = std::min(length - done, kTextPiece);
        if (narrow) {
            out.append(narrow + done, n);
        } else {
            char chars[4096];
            for (size_t i = 0; i < n; i += sizeof chars) {
                size_t m = std::min(n - i, sizeof chars);
                for (size_t k = 0; k < m; k++)
                    chars[k] = static_cast<char>(wide[done + i + k] & 0xFF);
                out.append(chars, m);
            }
        }
        done += n;
    }
    return true;
}

GxVault::GxVault() { VaultMinorVersion = 0; }

GxVault::~GxVault()
{
    // Every owned resource, also those whose cache entry was replaced.
    std::vector<GxResource*> owned;
    for (auto& node : owners)
        owned.push_back(node.key);
    cache.Clear();
    owners.Clear();
    for (GxResource* r : owned)
        delete r;
    index.Clear();
    ReleaseStream();
}

void GxVault::ReleaseStream()
{
    if (stream)
        stream->Release();
    stream = nullptr;
    indexed = false;
}

bool GxVault::HasStream() const { return stream && stream->rw; }

bool GxVault::LoadIndex(SDL_RWops* rw)
{
    lone = false;
    index.Clear();
    // The stream handed in is the vault's from here on; the one held so far
    // is let go of, unless it is the same one handed in again.
    if (!stream || stream->rw != rw) {
        ReleaseStream();
        if (rw)
            stream = GxVaultStream::Open(rw);
    }
    indexed = false;
    if (!rw)
        return false;
    if (!ReadHeader(rw)) {
        index.Clear();
        ReleaseStream();
        return false;
    }
    return true;
}

bool GxVault::LoadLone(SDL_RWops* rw, uint32_t gameVersion)
{
    // The index itself is read with the game version of no game file.
    GameFileVersion = 0;
    if (!LoadIndex(rw))
        return false;
    lone = true;
    loneSwitches = LoadSwitchSet::Current();
    loneSwitches.gameFileVersion = gameVersion;
    return true;
}

bool GxVault::ReadHeader(SDL_RWops* rw)
{
    ByteReader in(rw);
    char magic[4];
    if (!in.Read(magic, 4))
        return false;
    bool isIndexed = memcmp(magic, "PELI", 4) == 0;
    if (!isIndexed && memcmp(magic, "PELP", 4) != 0)
        return false;

    // The version string has no limit but the stream's end. Only texts of
    // five characters select switches of their own, so only those are kept.
    CountedStrings = 0;
    char version[6] = {};
    uint64_t n = 0;
    for (;;) {
        uint8_t c;
        if (!in.ReadU8(c))
            return false;
        if (c == 0)
            break;
        if (n < 5)
            version[n] = (char)c;
        n++;
    }
    SetSwitches(n <= 5 ? version : "");

    uint32_t ignored;
    for (int i = 0; i < 3; i++)
        if (!in.ReadU32(ignored))
            return false;
    if (!isIndexed)
        return true;

    uint32_t continueAt = 0, count = 0;
    // An entry takes at least a one-byte name and its offset.
    if (!in.ReadU32(continueAt) || !in.ReadU32(count) || count > in.BytesLeft() / 5)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        EngineString name;
        uint32_t offset = 0;
        if (!ReadZeroString(in, name) || !in.ReadU32(offset) || !index.Add(name, offset))
            return false;
    }
    if (continueAt > INT32_MAX || SDL_RWseek(rw, (int)continueAt, RW_SEEK_SET) != (int)continueAt)
        return false;
    indexed = true;
    return true;
}

GxResource* GxVault::GetResource(uint32_t tag, const EngineString& name)
{
    ResourceKey key{name.GetFileName(), tag};
    if (GxResource** cached = cache.Find(key))
        if (*cached)
            return *cached;
    return LoadResource(key);
}

GxResource* GxVault::LoadResource(const ResourceKey& key)
{
    // The package's resources are held whatever the game makes.
    GameHeapPause packageData;
    if (!IsIndexed())
        return nullptr;
    uint32_t* offset = index.Find(key.name);
    if (!offset)
        return nullptr;
    std::optional<LoadSwitchScope> own;
    if (lone)
        own.emplace(loneSwitches);
    SDL_RWops* rw = stream->rw;
    GxStreamPositionGuard keep(rw);
    if (*offset > INT32_MAX || SDL_RWseek(rw, (int)*offset, RW_SEEK_SET) != (int)*offset)
        return nullptr;
    ByteReader head(rw);
    uint32_t tag = 0, stored = 0, full = 0;
    if (!head.ReadU32(tag) || !head.ReadU32(stored) || !head.ReadU32(full))
        return nullptr;
    if (tag == kGxTagNone || stored > head.BytesLeft())
        return nullptr;

    GxResourceFactory* factory = GxResourceFactory::Instance();
    GxResource* resource = nullptr;
    if (stored == full) {
        ByteReader body(rw, stored);
        resource = factory->Create(tag, full, body, stream);
    } else if (full <= kGxMaxResourceBody) {
        // The packed bytes with the slack the decoder wants behind them.
        uint8_t* packed = (uint8_t*)engine_malloc((size_t)stored + kPackedBlockSlack);
        uint8_t* block = (uint8_t*)engine_calloc(full ? full : 1, 1);
        bool ok = packed && block && head.Read(packed, stored);
        if (ok) {
            memset(packed + stored, 0, kPackedBlockSlack);
            Decompressor d;
            ok = d.DecodeWithSlack(packed, stored, block, full, true) != 0;
        }
        engine_free(packed);
        if (ok) {
            // Lazy frames inside an unpacked body cannot reload from the
            // vault stream, so they are read at once.
            ByteReader body(block, full);
            resource = factory->Create(tag, full, body, nullptr);
        }
        engine_free(block);
    }
    delete factory;
    if (!resource)
        return nullptr;
    // Named once a game, however often the resource is loaded again.
    if (GxSpriteResource* sprite = resource->ToSpriteResource()) {
        std::string damage = sprite->DamageReport();
        if (!damage.empty() && stream->FirstDamageReport(*offset))
            std::fputs(damage.c_str(), stderr);
    }

    ResourceKey ownKey{resource->name, resource->TypeId()};
    if (GxResource** cached = cache.Find(ownKey); cached && *cached) {
        delete resource;
        return *cached;
    }
    if (!cache.Add(ownKey, resource) || !owners.Add(resource, resource->name)) {
        cache.Remove(ownKey);
        delete resource;
        return nullptr;
    }
    return resource;
}

void GxVault::AddResource(GxResource* resource)
{
    if (!resource)
        return;
    cache.Add(ResourceKey{resource->name, resource->TypeId()}, resource);
    owners.Add(resource, resource->name);
}

bool GxVault::HasResource(GxResource* resource) { return owners.Find(resource) != nullptr; }

void GxVault::FreeResource(GxResource* resource)
{
    if (!owners.Find(resource))
        return;
    ResourceKey key{resource->name, resource->TypeId()};
    // Only the entry that names this resource: a replacement keeps its own.
    if (GxResource** cached = cache.Find(key); cached && *cached == resource)
        cache.Remove(key);
    owners.Remove(resource);
    delete resource;
}

void GxVault::CacheScale(GxFixed xScale, GxFixed yScale)
{
    for (auto& node : cache)
        node.value->CacheScale(xScale, yScale);
}

void GxVault::FreeScaleCache()
{
    for (auto& node : cache)
        node.value->FreeScaleCache();
}
