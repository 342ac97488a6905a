// ScenePort: the actor scene port of the player, installed from the start:
// activation regions, path directions and tile matrices. Texts stay with
// the stand-in until the text widget exists.
#pragma once
#include "actors/ActorPorts.h"

class ScenePort : public ActorScenePort {
public:
    bool LoadTileMatrix(Actor* owner, ByteReader& in, uint32_t version, TileMatrix*& out) override;
    TileMatrix* CopyTileMatrix(Actor* to, TileMatrix* from) override;
    void DeleteTileMatrix(TileMatrix* matrix) override;
    void TileMatrixSize(TileMatrix* matrix, int32_t& width, int32_t& height, int32_t& area) override;

    double PathDirection(Path* path, int32_t frame) override;

    ActivationRegion* CurrentRegion() override;
    void AddRegionMember(ActivationRegion* region, Actor* actor) override;
    void RemoveRegionMember(ActivationRegion* region, Actor* actor) override;
};
