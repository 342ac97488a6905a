// The player's scene port: the calls of actor code into regions, paths and
// tile matrices.
#include "actors/ScenePort.h"

#include "actors/ActivationRegion.h"
#include "actors/ActorText.h"
#include "actors/Path.h"
#include "actors/TileMatrix.h"
#include "sprite/GxSprite.h"
#include "sprite/GxSpriteAction.h"
#include "sprite/GxTextWidget.h"

// Every text of an actor is made at (0, 0), left-aligned, in white.
ActorText* ScenePort::CreateText(Actor* owner, const ActorTextSpec& spec)
{
    auto* text = new ActorText(spec.text, 0, 0, 3, owner, 255, 255, 255, spec.font, spec.firstChar, spec.charCount,
                               spec.editable, spec.bevel, spec.plate, spec.focus, spec.bevelColour,
                               spec.cursorColour, spec.plateColour);
    // A text without a widget is discarded here, so callers get either a text with a widget or
    // null.
    if (!text->widget) {
        delete text;
        return nullptr;
    }
    return text;
}

void ScenePort::DeleteText(ActorText* text)
{
    delete text;
}

ActorTextSpec ScenePort::TextSpec(ActorText* t)
{
    ActorTextSpec spec;
    // An editable text is read through GetText, so the spec carries its current content; otherwise
    // the stored shownText is used. Position and text colour are not in the spec, since CreateText
    // fixes them.
    spec.text = t->editable ? t->GetText() : t->shownText;
    spec.font = t->fontName;
    spec.firstChar = static_cast<uint16_t>(t->firstChar);
    spec.charCount = static_cast<uint16_t>(t->charCount);
    spec.editable = t->editable;
    spec.bevel = t->bevel;
    spec.plate = t->plate;
    spec.focus = t->focus;
    spec.bevelColour = t->bevelColour;
    spec.cursorColour = t->cursorColour;
    spec.plateColour = t->plateColour;
    return spec;
}

void ScenePort::TextSize(ActorText* t, const EngineString& s, int32_t& width, int32_t& height)
{
    ActorText::TextSize(s, t->fontName, width, height);
}

void ScenePort::SetText(ActorText* t, const EngineString& s)
{
    t->SetText(s);
}

EngineString ScenePort::GetText(ActorText* t)
{
    EngineString s = t->GetText();
    // Callers get at most the first 255 characters; TextSpec does not apply this limit.
    return s.Length() > 255 ? s.Substring(0, 255) : s;
}

int32_t ScenePort::TextWidth(ActorText* t)
{
    return t->widget ? t->widget->width : 0;
}

int32_t ScenePort::TextHeight(ActorText* t)
{
    return t->widget ? t->widget->height : 0;
}

bool ScenePort::LoadTileMatrix(Actor* owner, ByteReader& in, uint32_t, TileMatrix*& out)
{
    // Cleared before loading, so a failed load leaves the caller with null and not a stale
    // pointer. On success the caller receives the matrix and can release it through
    // DeleteTileMatrix.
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
    // The copy is built for its new owner first and only then filled from the source, so it
    // belongs to the target actor from the start.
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
    // Width 0 is taken to mean not measured yet, so the size is worked out on first request; a
    // matrix whose width stays 0 is measured again on each call.
    if (matrix->width == 0)
        matrix->UpdateSize();
    width = matrix->width;
    height = matrix->height;
    area = matrix->area;
}

namespace {

// A node's composite transform as the tree will compute it, worked out
// without touching the node: an ancestor may have moved in this frame, and
// the tree brings nodes up to date (dirtying their old places) only when it
// draws.
GxTransform CurrentComposite(const GxNode* node)
{
    // Recurses up to the root and composes on the way back: the node's local transform is combined
    // with its parent's finished composite. A node without a parent yields its local transform
    // unchanged.
    GxTransform t = node->localTransform;
    if (node->parent)
        t.Compose(CurrentComposite(node->parent));
    return t;
}

} // namespace

// A tile without a frame to show has no shape.
void ScenePort::TileShapes(TileMatrix* matrix, std::vector<TileShape>& out)
{
    // Emptied before the null checks, so shapes from an earlier call never survive, even when
    // there is no matrix.
    out.clear();
    if (!matrix || !matrix->mainSprite)
        return;
    // Worked out once before the loop, because tiles directly under the main sprite share it and
    // would otherwise repeat the walk to the root.
    const GxTransform main = CurrentComposite(matrix->mainSprite);
    for (auto& node : matrix->tiles) {
        GxSprite* sprite = node.value ? node.value->sprite.Get() : nullptr;
        GxSpriteAction* action = sprite ? sprite->Action() : nullptr;
        if (!action || !action->frames || !action->Frame(sprite->Frame()))
            continue;
        // Works on a copy, so the sprite keeps its own transform. A tile under another parent
        // needs that parent's full composite, and one without a parent is already in final
        // coordinates.
        GxTransform at = sprite->localTransform;
        if (sprite->parent == matrix->mainSprite)
            at.Compose(main);
        else if (sprite->parent)
            at.Compose(CurrentComposite(sprite->parent));
        GxRect box;
        action->FrameBounds(sprite->Frame(), at, box);
        if (!box.Valid())
            continue;
        // The position stays in fixed point as the transform holds it, while the edges are taken
        // from the frame's bounds.
        TileShape shape;
        shape.x = at.x;
        shape.y = at.y;
        shape.left = box.x0;
        shape.top = box.y0;
        shape.right = box.x1;
        shape.bottom = box.y1;
        out.push_back(shape);
    }
}

double ScenePort::PathDirection(Path* path, int32_t frame)
{
    // A missing path gives 0.0, the same answer Path::Direction gives for a path whose last frame
    // is below 3.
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
    // A region that is no longer valid is skipped, so its member list is not touched. Unlike in
    // AddRegionMember, the actor is passed on without a null check.
    if (region && region->IsValid())
        region->loadedActors.Remove(actor);
}
