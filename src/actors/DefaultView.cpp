// The default view: "view", type 3, completed like an actor of the game.
#include "actors/DefaultView.h"

#include "actors/ActivationEventsCanvas.h"
#include "actors/RectNode.h"

DefaultView::DefaultView() : Actor(EngineString("view"), nullptr, kActorView, 0, 0, nullptr, 0, -1)
{
    destroyAsOwnClass = [](Actor* a) { delete static_cast<DefaultView*>(a); };
    PostInit();
}

DefaultView::~DefaultView()
{
    if (IsShownOnActivationEventsCanvas(cloneName) && TheActivationEventsCanvas->rectNode)
        TheActivationEventsCanvas->rectNode->MarkDirty();
}
