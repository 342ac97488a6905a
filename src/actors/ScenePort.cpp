// The player's scene port: the calls of actor code into regions, paths and
// tile matrices.
#include "actors/ScenePort.h"

#include "actors/ActivationRegion.h"
#include "actors/Path.h"
#include "actors/TileMatrix.h"

bool ScenePort::LoadTileMatrix(Actor* owner, ByteReader& in, uint32_t, TileMatrix*& out)
{
    out = nullptr;
    auto* matrix = new TileMatrix(owner);
    if (!matrix->Load(in)) {
        delete matrix;
        return false;
    }
    out = matrix;
    return true;
}

TileMatrix* ScenePort::CopyTileMatrix(Actor* to, TileMatrix* from)
{
    if (!to || !from)
        return nullptr;
    auto* matrix = new TileMatrix(to);
    matrix->CopyFrom(*from);
    return matrix;
}

void ScenePort::DeleteTileMatrix(TileMatrix* matrix)
{
    delete matrix;
}

void ScenePort::TileMatrixSize(TileMatrix* matrix, int32_t& width, int32_t& height, int32_t& area)
{
    if (matrix->width == 0)
        matrix->UpdateSize();
    width = matrix->width;
    height = matrix->height;
    area = matrix->area;
}

double ScenePort::PathDirection(Path* path, int32_t frame)
{
    return path ? path->Direction(frame) : 0.0;
}

ActivationRegion* ScenePort::CurrentRegion()
{
    return CurrentActivationRegion;
}

void ScenePort::AddRegionMember(ActivationRegion* region, Actor* actor)
{
    if (region && actor)
        region->loadedActors.Add(actor, 1);
}

void ScenePort::RemoveRegionMember(ActivationRegion* region, Actor* actor)
{
    if (region && region->IsValid())
        region->loadedActors.Remove(actor);
}
