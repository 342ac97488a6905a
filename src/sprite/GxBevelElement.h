// GxBevelElement: the sunken frame of a widget, four one-pixel edge boxes:
// dark along the top and left, light along the bottom and right. The bevel
// owns the four box resources; the box nodes that show them belong to the
// node tree and die with it, before the bevel is destroyed.
#pragma once
#include <cstdint>

class GxBox;
class GxBoxResource;
class GxNode;
class GxRenderEngine;

class GxBevelElement {
public:
    enum Edge { kTop = 0, kBottom = 1, kLeft = 2, kRight = 3 };

    // base: 0xAARRGGBB; the edges take its alpha.
    GxBevelElement(int32_t width, int32_t height, uint32_t base, void* owner);
    // Deletes the four box resources.
    ~GxBevelElement();
    GxBevelElement(const GxBevelElement&) = delete;
    GxBevelElement& operator=(const GxBevelElement&) = delete;

    // The two edge colours of a base colour (alpha kept).
    static uint32_t LightColor(uint32_t base);
    static uint32_t DarkColor(uint32_t base);

    // Makes the four box nodes under parent, owned by the bevel's owner.
    void Attach(GxRenderEngine* engine, GxNode* parent);
    // Puts the edges at the widget's borders.
    void Place();

    int32_t width, height;
    GxBoxResource* resources[4] = {nullptr, nullptr, nullptr, nullptr};
    GxBox* nodes[4] = {nullptr, nullptr, nullptr, nullptr};
    void* owner;
};
