// The bevel's colours are the base colour under a transform of multiplier
// 195 and addend 60 (light) or 0 (dark) per colour channel.
#include "sprite/GxBevelElement.h"

#include <new>

#include "foundation/EngineString.h"
#include "sprite/GxBox.h"
#include "sprite/GxBoxResource.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"

namespace {

// Builds a one-pixel frame from two shades of a base colour, computed per channel by Scaled. The
// constructor makes the box resources, Attach wraps them in nodes under a parent, and Place then
// positions whichever nodes exist, so it has an effect only after Attach. Any resource or node may
// be null, and each step skips those.
uint32_t Scaled(uint32_t base, uint32_t add)
{
    uint32_t out = base & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        // For a channel of 128, 128 * 195 / 256 gives 97, so dark is 97 and light 157. The largest
        // input, 255, gives 194 + 60 = 254, so with these addends the mask never cuts anything
        // off.
        const uint32_t v = (base >> shift) & 0xFF;
        out |= ((add + v * 195 / 256) & 0xFF) << shift;
    }
    return out;
}

} // namespace

uint32_t GxBevelElement::LightColor(uint32_t base) { return Scaled(base, 60); }

uint32_t GxBevelElement::DarkColor(uint32_t base) { return Scaled(base, 0); }

GxBevelElement::GxBevelElement(int32_t w, int32_t h, uint32_t base, void* ownerActor)
    : width(w), height(h), owner(ownerActor)
{
    const EngineString name("GxBevelElement");
    const uint32_t light = LightColor(base), dark = DarkColor(base);
    // A resource that cannot be made is left out; the others still are.
    resources[kTop] = new (std::nothrow) GxBoxResource(name, width, 1, dark, GxBoxResource::kFilled);
    resources[kBottom] = new (std::nothrow) GxBoxResource(name, width, 1, light, GxBoxResource::kFilled);
    resources[kLeft] = new (std::nothrow) GxBoxResource(name, 1, height, dark, GxBoxResource::kFilled);
    resources[kRight] = new (std::nothrow) GxBoxResource(name, 1, height, light, GxBoxResource::kFilled);
}

GxBevelElement::~GxBevelElement()
{
    // Only the resources are deleted here; the nodes are left alone because the tree owns them.
    for (GxBoxResource*& r : resources) {
        delete r;
        r = nullptr;
    }
}

void GxBevelElement::Attach(GxRenderEngine* engine, GxNode* parent)
{
    if (!engine || !engine->tree)
        return;
    for (int i = 0; i < 4; i++) {
        // An edge that already has a node is passed over, so a repeated call adds no duplicates
        // and retries only the edges whose node could not be made.
        if (!resources[i] || nodes[i])
            continue;
        nodes[i] = new (std::nothrow) GxBox(resources[i]);
        if (!nodes[i])
            continue;
        nodes[i]->owner = owner;
        engine->tree->AttachNode(parent, nodes[i]);
    }
}

void GxBevelElement::Place()
{
    // The far edges sit on the last pixel inside the widget: a width of 100 puts the right edge at
    // x = 99.
    const GxFixed right = GxFixedFromPixel(width - 1), bottom = GxFixedFromPixel(height - 1);
    if (nodes[kTop])
        nodes[kTop]->SetPosition(0, 0);
    if (nodes[kBottom])
        nodes[kBottom]->SetPosition(0, bottom);
    if (nodes[kLeft])
        nodes[kLeft]->SetPosition(0, 0);
    if (nodes[kRight])
        nodes[kRight]->SetPosition(right, 0);
}
