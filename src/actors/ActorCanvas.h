// The canvas of a canvas actor (type 1): the vault's canvas resource of the
// actor's name, shared by every actor of that name, and the canvas node that
// shows it.
#pragma once
#include <cstdint>

class Actor;
class ByteReader;
class GxImage;
class GxNode;

// Takes the vault's canvas of the actor's name, or makes one of width x
// height pixels of 0x01000000 (black, alpha 1), and a node over it under
// the parent's node; the box size and the record's size become the
// canvas's. Also places the actor at the screen's centre.
void CreateCanvasNode(Actor* actor, int32_t width, int32_t height);
// Deletes the node unless it went with the parent's, and lets go of the canvas
// (the vault frees it with its last user).
void ReleaseCanvasNode(Actor* actor);
// The actor's canvas node, or none.
GxImage* CanvasImage(const Actor* actor);

// The canvas's size in pixels; 0 without a canvas.
int32_t CanvasWidth(const Actor* actor);
int32_t CanvasHeight(const Actor* actor);
// Reads a stored pixel block into the actor's canvas; false for a block
// that ends early.
bool ReadCanvasPixels(Actor* actor, ByteReader& in);
