// The colour transform a node carries and composes down the tree: per-channel
// multipliers and addends plus an alpha multiplier, all bytes. The three flag
// bytes are derived from the values by Classify; the blitter choice reads only
// the flags, so every producer classifies a transform before handing it on.
#pragma once
#include <cstdint>

// Channel indices of the multiplier and addend arrays, in pixel byte order.
enum GxChannel { kGxBlue = 0, kGxGreen = 1, kGxRed = 2 };

struct GxColorXform {
    uint8_t identity = 1;
    uint8_t hasAlpha = 0;
    uint8_t hasColor = 0;
    uint8_t mul[3] = {255, 255, 255}; // blue, green, red
    uint8_t mulPad = 0;               // kept 0 by every producer
    uint8_t add[3] = {0, 0, 0};       // blue, green, red
    uint8_t alpha = 255;

    static constexpr GxColorXform Identity() { return GxColorXform{}; }

    // Builds a classified transform from red, green and blue values.
    static GxColorXform Make(uint8_t mulR, uint8_t mulG, uint8_t mulB, uint8_t addR, uint8_t addG,
                             uint8_t addB, uint8_t alpha);

    // Sets the three flags from the values.
    void Classify();

    // Replaces this (a child's transform) by its composition over the parent's
    // composite: m' = pm*m/255, a' = pa*m/255 + a (low 8 bits), alpha' = pα*α/255.
    void Compose(const GxColorXform& parent);

    // Multipliers (with the pad byte), addends and alpha compare equal; flags ignored.
    bool SameValues(const GxColorXform& o) const;
};

static_assert(sizeof(GxColorXform) == 11, "GxColorXform keeps its byte layout");
