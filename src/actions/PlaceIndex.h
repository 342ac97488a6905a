// The index of the collision-free test of a place (CollisionFree): the
// rectangles of every actor of ActorsByName in a BoundsGrid, so that a test
// costs the actors whose rectangles meet the probe's rather than every
// actor. A test counts something only where the rectangles meet
// (BoundsMeet), so the actors the index gives hold every one that the
// straightforward walk over ActorsByName would find overlapping.
//
// The index holds an actor's current rectangles once the tree is up to date
// and the actors marked since are read again: between the frame's walks of
// the tree, every update tells of each node whose own or subtree bounds it
// changed and every image that leaves the tree (GxNodeTree::changedHook),
// and every actor whose image node joins the tree is told
// (ActorImageAttached); each marks its actor (found by the node's owner, or
// by the node itself). A frame's walk (GxNodeTree::frameWalks) drops the
// index: the next test builds it again, at a cost of the actors, so a game
// that asks once per actor per frame pays the actors once a frame.
//
// Costs: building O(n); a test O(the marked actors + the grid's cells and
// items near the probe), stopping at the first actor its visit ends at;
// memory O(n), in arrays that keep their storage from frame to frame and go
// at a game's clear (Release), counted in the game heap as the pass's grid
// is.
#pragma once

class Actor;

namespace PlaceIndex {

// Calls visit(context, actor), once each, for the actors of ActorsByName
// other than `probe` whose rectangles may meet the probe's as the tree
// holds them now, while it answers true. 1: the index answered (every such
// actor visited, or a visit answered false); 0: the calling run has to
// stop (looked at while the index was built or the probe's tiles asked);
// -1: the index could not grow, and the caller walks every actor. A visit
// must not move actors. A probe with a tile matrix asks for what each tile
// meets, at a cost of its tiles, as moving it to the place has.
int Search(Actor* probe, bool (*visit)(void* context, Actor* actor), void* context);

template <class Visit>
int Nearby(Actor* probe, Visit&& visit)
{
    return Search(
        probe, [](void* context, Actor* actor) { return (*static_cast<Visit*>(context))(actor); },
        static_cast<void*>(&visit));
}

// Stops listening and gives the storage back (a game's clear).
void Release();

} // namespace PlaceIndex
