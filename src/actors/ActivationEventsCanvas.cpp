// The activation-events canvas: a full-screen wire-frame node that ignores
// hits while it has an owner, so it never reports one.
#include "actors/ActivationEventsCanvas.h"

#include "actors/RectNode.h"
#include "sprite/GxRenderEngine.h"

// Builds the one canvas actor, publishes it through TheActivationEventsCanvas while it lives, and
// answers from its name map whether a given name is shown.
ActivationEventsCanvas* TheActivationEventsCanvas = nullptr;

ActivationEventsCanvas::ActivationEventsCanvas()
    : Actor(EngineString("pelActivationEventsCanvas"), nullptr, kActorFullScreen, 1000, 1000, nullptr, 0, -1)
{
    destroyAsOwnClass = [](Actor* a) { delete static_cast<ActivationEventsCanvas*>(a); };
    TheActivationEventsCanvas = this;
    GxRenderEngine* engine = GxRenderEngine::Instance();
    GxRect screen = engine ? engine->screenRect : GxRect{0, 0, -1, -1};
    if (rectNode) {
        // Adding 1 before halving rounds odd sizes up: a width of 1025 gives 513, 1024 gives 512.
        rectNode->MoveAndResize(int32_t((screen.Width() + 1) / 2), int32_t((screen.Height() + 1) / 2), 1000, 1000);
        rectNode->SetZDepth(60500);
        rectNode->fullScreen = 1;
        rectNode->filled = 0;
        rectNode->hitTestable = 1;
        rectNode->ownedWithoutHits = 1;
        rectNode->ComputeTransform();
    }
    SetTransparency(0);
}

ActivationEventsCanvas::~ActivationEventsCanvas()
{
    // If another canvas has taken over the pointer since, it must stay published when this one
    // ends.
    if (TheActivationEventsCanvas == this)
        TheActivationEventsCanvas = nullptr;
}

bool IsShownOnActivationEventsCanvas(const EngineString& name)
{
    ActivationEventsCanvas* canvas = TheActivationEventsCanvas;
    // Without a canvas or its node, or with a hidden ancestor, the answer is false whatever the
    // map holds.
    if (!canvas || !canvas->rectNode || !GxNode::IsVisibleInTree(canvas->rectNode, false))
        return false;
    return canvas->shownNames.Find(name) != nullptr;
}
