// GxEmptyImage: an image node with no pixels and no bounds. One shared
// instance answers for an actor that has no image node of its own, so that
// callers always get an image to ask.
#pragma once
#include "sprite/GxNode.h"

class GxEmptyImage : public GxImage {
public:
    void ComputeTransform() override {}

    // The shared instance; never attached to a tree.
    static GxEmptyImage& Instance();
};
