// The actions' side of the neighbouring interfaces: the action-set port
// through which the actors reach their sets, and the engine services that
// read the action-set section of old game files and let go of the sets
// when a game is cleared.
#pragma once
#include "actors/ActorPorts.h"
#include "actors/ActorServices.h"

class ActionSetService : public ActionSetPort {
public:
    ActionSet* SetOfName(const EngineString& name) override;
    void Retain(ActionSet*) override;
    void Release(ActionSet*) override;
    void RemapMissingAnimations(ActionSet*, Actor*) override;

    int OnMouseButtonDown(ActionSet*, Actor*, int32_t button, uint32_t serial) override;
    int OnMouseButtonUp(ActionSet*, Actor*, int32_t button, uint32_t serial) override;
    int OnDraw(ActionSet*, Actor*, uint32_t serial) override;
    int OnAnimationFinish(ActionSet*, Actor*, uint32_t serial, int32_t groups) override;
    int OnPathFinish(ActionSet*, Actor*, Path*, uint32_t serial, int32_t groups) override;
    int OnMouseEnter(ActionSet*, Actor*, uint32_t serial) override;
    int OnMouseLeave(ActionSet*, Actor*, uint32_t serial) override;
    int OnKeyDown(ActionSet*, Actor*, int32_t key, int32_t held, uint32_t serial, int32_t groups) override;
    int OnKeyUp(ActionSet*, Actor*, int32_t key, uint32_t serial, int32_t groups) override;
    int OnTimer(ActionSet*, Actor*, SDL_TimerID) override;
    int OnCollision(ActionSet*, Actor*, Actor* other) override;
    int OnMoveFinish(ActionSet*, Actor*, uint32_t serial) override;
    int OnDestroy(ActionSet*, Actor*, uint32_t serial) override;
    int OnOutOfVision(ActionSet*, Actor*, uint32_t serial) override;
    void OnCreate(ActionSet*, Actor*) override;

    bool HasCollisionHandlers(ActionSet*, bool walk) override;
    bool HasCollisionFinishHandlers(ActionSet*, bool walk) override;
    bool HasOutOfVisionHandlers(ActionSet*, bool walk) override;
    bool HasMoveFinishHandlers(ActionSet*, bool walk) override;
    bool HasMouseButtonDownHandlers(ActionSet*, int32_t button, bool walk) override;
    bool SuspendsOutOfVision(ActionSet*) override;

    int32_t TimerInterval(ActionSet*, SDL_TimerID) override;
    void RemoveTimer(ActionSet*, SDL_TimerID) override;
    bool TimerName(ActionSet*, SDL_TimerID, EngineString& name) override;
    SDL_TimerID CreateTimer(Actor*, const EngineString& name, int32_t interval) override;

    bool DescribePending(ActionRecord*, PendingRecordInfo&) override;
    void ExecutePending(ActionSet*, ActionRecord*, Actor* eventActor) override;
};

// Installs the action sets behind the actors' port.
void InstallActionSets();

class ActionGameServices : public ActorGameServices {
public:
    bool LoadAllActionSets(ByteReader& in) override;
    // Destroys the actors, then the sets no actor holds, the pairs in
    // contact and the handles of waiting records; the recent key presses are
    // forgotten.
    bool DestroyAllActors(StopProbe stopped = nullptr) override;
};
