// The composite transform, colour and scaling quality of a node as a
// recompute from the root gives them: the local values of the node and of
// every ancestor composed from the root down, written out here from the
// composition rules and never touching the nodes. Tests compare what the
// nodes remember with it.
#pragma once
#include <cstdint>
#include <vector>

#include "sprite/GxNode.h"

struct ModelComposite {
    GxTransform transform;
    GxColorXform color;
    int32_t quality = 1;   // the composite scaling quality; not set for a top
    int32_t inherited = 0; // the nearest own quality, the node's included
    bool top = true;       // no parent: the quality is the node's own business
};

inline GxTransform ModelCompose(GxTransform local, const GxTransform& p)
{
    if (p.xScale == kGxFixedOne && p.yScale == kGxFixedOne) {
        local.x = GxFixed(uint32_t(int64_t(local.x) + p.x));
        local.y = GxFixed(uint32_t(int64_t(local.y) + p.y));
        return local;
    }
    local.x = GxFixed(uint32_t(int64_t(p.x) + ((int64_t(local.x) * p.xScale) >> 11)));
    local.y = GxFixed(uint32_t(int64_t(p.y) + ((int64_t(local.y) * p.yScale) >> 11)));
    local.xScale = GxFixed(uint32_t((int64_t(local.xScale) * p.xScale) >> 11));
    local.yScale = GxFixed(uint32_t((int64_t(local.yScale) * p.yScale) >> 11));
    return local;
}

inline ModelComposite ModelCompositeOf(const GxNode* node)
{
    std::vector<const GxNode*> path;
    for (const GxNode* n = node; n; n = n->parent)
        path.push_back(n);
    ModelComposite above;
    for (size_t i = path.size(); i-- > 0;) {
        const GxNode* n = path[i];
        ModelComposite m;
        m.transform = n->localTransform;
        m.color = n->localColor;
        const bool top = i + 1 == path.size();
        m.inherited = n->scalingQuality != 0 ? n->scalingQuality : top ? 0 : above.inherited;
        m.top = top;
        if (!top) {
            m.transform = ModelCompose(m.transform, above.transform);
            if (!above.color.identity)
                m.color.Compose(above.color);
            const bool unscaled = m.transform.xScale == kGxFixedOne && m.transform.yScale == kGxFixedOne;
            m.quality = unscaled ? 1 : m.inherited != 0 ? m.inherited : 1;
        }
        above = m;
    }
    return above;
}

// Whether the node holds what the model gives.
inline bool HoldsModelComposite(const GxNode* node)
{
    const ModelComposite m = ModelCompositeOf(node);
    return node->compositeTransform == m.transform && node->compositeColor.SameValues(m.color) &&
           node->compositeColor.identity == m.color.identity && node->inheritedScalingQuality == m.inherited &&
           (m.top || node->compositeScalingQuality == m.quality);
}
