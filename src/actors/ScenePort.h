// ScenePort: the actor scene port of the player, installed from the start:
// texts, tile matrices, path directions and activation regions.
#pragma once
#include "actors/ActorPorts.h"

// Gives actor code one interface to four kinds of scene object: texts, tile matrices, paths and
// activation regions. Texts and matrices have paired create and delete calls and are passed back
// in by pointer for every query or change. The class declares no fields, so each call names the
// object it works on, except the query for the current region.
class ScenePort : public ActorScenePort {
public:
    ActorText* CreateText(Actor* owner, const ActorTextSpec& spec) override;
    void DeleteText(ActorText* text) override;
    ActorTextSpec TextSpec(ActorText* text) override;
    void TextSize(ActorText* text, const EngineString& s, int32_t& width, int32_t& height) override;
    void SetText(ActorText* text, const EngineString& s) override;
    EngineString GetText(ActorText* text) override;
    int32_t TextWidth(ActorText* text) override;
    int32_t TextHeight(ActorText* text) override;

    // The return value tells success; the matrix comes back through out.
    bool LoadTileMatrix(Actor* owner, ByteReader& in, uint32_t version, TileMatrix*& out) override;
    TileMatrix* CopyTileMatrix(Actor* to, TileMatrix* from) override;
    void DeleteTileMatrix(TileMatrix* matrix) override;
    void TileMatrixSize(TileMatrix* matrix, int32_t& width, int32_t& height, int32_t& area) override;

    double PathDirection(Path* path, int32_t frame) override;

    ActivationRegion* CurrentRegion() override;
    void AddRegionMember(ActivationRegion* region, Actor* actor) override;
    void RemoveRegionMember(ActivationRegion* region, Actor* actor) override;
};
