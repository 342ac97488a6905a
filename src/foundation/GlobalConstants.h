// The process-wide names and numbers that several modules compare against or
// show: the special actor names, the wildcard names of action sets, the
// resource type names, the window-title prefix and pi. Each name is one
// EngineString made on first use and kept until exit, so that comparisons
// use its cached hash and no static initialiser depends on another file's.
#pragma once
#include "foundation/EngineString.h"

const EngineString& AxisActorName();              // "Axis", the root view-space actor
const EngineString& ViewActorName();              // "view"
const EngineString& RegionActorName();            // "pelRegion", activation-region actors
const EngineString& ActivationEventsCanvasName(); // "pelActivationEventsCanvas"
const EngineString& IconAnimationName();          // "icon", built-in animation of sprite actors
const EngineString& TextAnimationName();          // "text", built-in text animation
const EngineString& AnyActorName();               // "Any Actor"
const EngineString& AllActorsName();              // "All Actors"
const EngineString& AnyAnimationName();           // "Any Animation"
const EngineString& AnyPathName();                // "Any Path"
const EngineString& FontGlyphActionName();        // "NONE", the font action holding the glyphs

// Type names of the six resource kinds.
const EngineString& TextDataTypeName();   // "TextData"
const EngineString& BinaryDataTypeName(); // "BinaryData"
const EngineString& CanvasTypeName();     // "Canvas"
const EngineString& SpriteTypeName();     // "Sprite"
const EngineString& FontTypeName();       // "Font"
const EngineString& BoxTypeName();        // "Box"

const EngineString& WindowTitlePrefix();  // "Pelmora -"
const EngineString& ActorStructClosing(); // "} Actor;", the end of the actor record's declaration

// 4 x atan(1.0), the pi of every angle conversion.
inline constexpr double kPi = 3.141592653589793;
