/*
 * Each function hands out one shared constant text, held in a function-local static that is
 * constructed when control first reaches it. Later calls return a reference to that same object,
 * and if threads race on the first call, one constructs while the others wait. The functions share
 * no state, so they can be called in any order.
 */
#include "foundation/GlobalConstants.h"

const EngineString& AxisActorName() {
    static const EngineString name("Axis");
    return name;
}

const EngineString& ViewActorName() {
    static const EngineString name("view");
    return name;
}

const EngineString& RegionActorName() {
    static const EngineString name("pelRegion");
    return name;
}

const EngineString& ActivationEventsCanvasName() {
    static const EngineString name("pelActivationEventsCanvas");
    return name;
}

const EngineString& IconAnimationName() {
    static const EngineString name("icon");
    return name;
}

const EngineString& TextAnimationName() {
    static const EngineString name("text");
    return name;
}

const EngineString& AnyActorName() {
    static const EngineString name("Any Actor");
    return name;
}

// A different text from "Any Actor", so an exact comparison with one does not match the other.
const EngineString& AllActorsName() {
    static const EngineString name("All Actors");
    return name;
}

const EngineString& AnyAnimationName() {
    static const EngineString name("Any Animation");
    return name;
}

const EngineString& AnyPathName() {
    static const EngineString name("Any Path");
    return name;
}

// An ordinary four-character text, so a test for an empty name does not catch it.
const EngineString& FontGlyphActionName() {
    static const EngineString name("NONE");
    return name;
}

const EngineString& TextDataTypeName() {
    static const EngineString name("TextData");
    return name;
}

const EngineString& BinaryDataTypeName() {
    static const EngineString name("BinaryData");
    return name;
}

const EngineString& CanvasTypeName() {
    static const EngineString name("Canvas");
    return name;
}

const EngineString& SpriteTypeName() {
    static const EngineString name("Sprite");
    return name;
}

const EngineString& FontTypeName() {
    static const EngineString name("Font");
    return name;
}

const EngineString& BoxTypeName() {
    static const EngineString name("Box");
    return name;
}

// Ends at the hyphen without a space, so text appended directly would touch it.
const EngineString& WindowTitlePrefix() {
    static const EngineString name("Pelmora -");
    return name;
}

// An exact match needs the single space after the brace.
const EngineString& ActorStructClosing() {
    static const EngineString name("} Actor;");
    return name;
}
