// The shared empty image: it keeps its default state for ever because its
// ComputeTransform does nothing.
#include "sprite/GxEmptyImage.h"

GxEmptyImage& GxEmptyImage::Instance()
{
    static GxEmptyImage instance;
    return instance;
}
