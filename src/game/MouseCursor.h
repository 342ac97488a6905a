// The mouse cursor: an actor may carry a cursor image that replaces the
// system cursor while the pointer is over it. Each cursor image is shown by
// a sprite node of its own, made on first use and kept in the tree above
// everything, found again by an id made from the hash of its image's file
// name; switching cursors hides one node and shows another.
#pragma once
#include <cstdint>

#include "foundation/EngineString.h"

class ByteReader;
class GxRenderEngine;

// The cursor part of an actor record.
struct CursorRecord {
    EngineString image; // a sprite resource of the vault
    uint16_t horizontalFrames = 0, verticalFrames = 0;
    uint16_t hotSpotX = 0, hotSpotY = 0;
    uint8_t animate = 0;
};

// Reads the cursor part of an actor record: the image name (stored string;
// force as EngineString::Read), four u16 values, the animate byte and one
// byte more that is dropped. False when the record ends first.
bool ReadActorIconRecord(CursorRecord& record, ByteReader& in, bool force = false);

// Shows the cursor of record at screen point (x, y), or with no record the
// system cursor. 0 when the record's image is not a sprite of the engine's
// vault: then nothing changes; else 1.
int SetMouseCursor(GxRenderEngine* renderEngine, const CursorRecord* record, int32_t x, int32_t y);

// The node id of a cursor image: the hash of the name's file-name part. The
// hash is weak (two names can share an id, and then a node); it stays so.
int64_t CursorNodeId(const EngineString& image);
// Forgets the current cursor (its node stays in the tree).
void ResetMouseCursor();
// Deletes every cursor node made in tree (their images belong to a vault
// that is about to go) and forgets the current cursor.
void RemoveCursorNodes(class GxNodeTree* tree);
