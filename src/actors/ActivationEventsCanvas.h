// ActivationEventsCanvas: the full-screen actor under Axis on which the
// editor shows the activation events of the actors it names. In the player
// it is an inert node that is never hit; other parts only ask whether it is
// visible and whether it shows a name.
#pragma once
#include "actors/Actor.h"
#include "foundation/NameByteMap.h"

class ActivationEventsCanvas : public Actor {
public:
    ActivationEventsCanvas();
    ~ActivationEventsCanvas();

    // The clone names whose activation events the canvas shows.
    NameByteMap shownNames;
};

// The one canvas while it exists.
extern ActivationEventsCanvas* TheActivationEventsCanvas;

// Whether the canvas and all its ancestors are visible and it shows the name.
bool IsShownOnActivationEventsCanvas(const EngineString& name);
