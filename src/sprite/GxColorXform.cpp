// Classification and composition of colour transforms. Composition is
// integer-only with truncating division by 255, and addends wrap to a byte
// rather than saturate, so stored games see the same colours as before.
#include "sprite/GxColorXform.h"

GxColorXform GxColorXform::Make(uint8_t mulR, uint8_t mulG, uint8_t mulB, uint8_t addR,
                                uint8_t addG, uint8_t addB, uint8_t alphaMul)
{
    GxColorXform x;
    x.mul[kGxRed] = mulR;
    x.mul[kGxGreen] = mulG;
    x.mul[kGxBlue] = mulB;
    x.add[kGxRed] = addR;
    x.add[kGxGreen] = addG;
    x.add[kGxBlue] = addB;
    x.alpha = alphaMul;
    x.Classify();
    return x;
}

void GxColorXform::Classify()
{
    bool colour = false;
    for (int c = 0; c < 3; c++)
        if (mul[c] != 255 || add[c] != 0)
            colour = true;
    if (!colour && alpha == 255) {
        identity = 1;
        hasAlpha = 0;
        hasColor = 0;
        return;
    }
    identity = 0;
    hasAlpha = alpha != 255;
    hasColor = colour;
}

void GxColorXform::Compose(const GxColorXform& parent)
{
    for (int c = 0; c < 3; c++) {
        unsigned m = mul[c];
        mul[c] = (uint8_t)(parent.mul[c] * m / 255);
        add[c] = (uint8_t)(parent.add[c] * m / 255 + add[c]);
    }
    alpha = (uint8_t)(parent.alpha * alpha / 255u);
    Classify();
}

bool GxColorXform::SameValues(const GxColorXform& o) const
{
    for (int c = 0; c < 3; c++)
        if (mul[c] != o.mul[c] || add[c] != o.add[c])
            return false;
    return mulPad == o.mulPad && alpha == o.alpha;
}
