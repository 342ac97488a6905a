// GxResourceFactory: turns the body of a vault record into a resource by its
// type tag. It holds no state; the vault obtains it for one lazy load and
// deletes it afterwards.
#pragma once
#include <cstdint>

class ByteReader;
class GxResource;
class GxVaultStream;

class GxResourceFactory {
public:
    static GxResourceFactory* Instance();
    virtual ~GxResourceFactory();

    // A new resource read from the body, or none for an unknown tag or a
    // body that ends early or holds damaged data. size is the body's full
    // size; vault is the vault stream when in reads straight from it.
    virtual GxResource* Create(uint32_t tag, uint32_t size, ByteReader& in, GxVaultStream* vault);

private:
    GxResourceFactory() = default;
    static GxResourceFactory* instance;
};
