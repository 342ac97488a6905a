// Shared set-up of the scene tests: the actor test screen with the real
// Axis as the root (and its activation-events canvas) and the real scene
// objects behind the actor scene port.
#pragma once
#include "actors/ActorTestSupport.h"
#include "actors/ActivationRegion.h"
#include "actors/Axis.h"

class SceneTest : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        InstallActorScenePort(nullptr);
        root->~Actor();
        engine->rootActor = nullptr;
        axis = new Axis;
        root = axis;
    }
    void TearDown() override
    {
        engine->running = 0;
        engine->clearingInProgress = 1;
        ActivationRegion::DestroyAll();
        DestroyAllPooledActors();
        engine->clearingInProgress = 0;
        delete axis;
        axis = nullptr;
        // The plain root's block, destroyed in SetUp: not the engine's root.
        root = reinterpret_cast<Actor*>(rootStorage);
        ActorTest::TearDown();
    }

    Axis* axis = nullptr;
};
