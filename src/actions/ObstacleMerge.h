// ObstacleMerge: the joining of a path finder's obstacle set before a search,
// so that the search follows one border where a game put many rectangles.
//
// Two rules, on the rectangles the finder's tree holds (Obstacle::TreeRect),
// applied until neither applies:
//  - covered: an obstacle whose rectangle lies within another's goes (of
//    equal rectangles, all but the one given first);
//  - in line: two obstacles of equal width and centre x, or of equal height
//    and centre y, whose rectangles meet (touching edges included) become
//    one, the smallest rectangle covering both (Obstacle::MergeWith), in the
//    place of the one given first.
// Dropping an obstacle never makes a new pair in line, and a join only makes
// the joined obstacle cover more, so these passes reach that end: the
// covered obstacles go; the runs of each row join; the obstacles are
// examined in the order given, each joining every examined partner it meets
// (in its row first, then in its column) before the next is examined; and
// what the joined obstacles came to cover goes. Where the rules leave a
// choice (an obstacle in line with two that are not in line with each
// other, or covered by one and in line with another), that order decides;
// joining the rows first makes a full block of tiles one obstacle, in
// whatever order its tiles come.
//
// Costs, for n obstacles of any shapes and places, with O(n) memory:
//  - a covering pass sorts by the left edge and finds, for each obstacle,
//    whether one before it covers it: a divide and conquer over that order
//    with a Fenwick tree of top edges, O(n log^2 n) (equal rectangles, such
//    as clones at one point, are set apart by the sort first, in O(n log n));
//  - the rows join by a sort, O(n log n);
//  - the examination keeps the obstacles already examined in two ordered
//    sets, by line and then position; in a line they are apart from each
//    other, so the partners of the one examined are next to its place,
//    found in O(log n), and every join removes one obstacle: O(n log n).
#pragma once
#include <atomic>
#include <vector>

#include "actions/Obstacle.h"

// Merges the set in place: the obstacles that remain, in the order given,
// joined ones with their covering rectangle. Looks at *stop (when given)
// between steps of a few microseconds; once it is raised, answers false at
// once and leaves the set as it was.
bool MergeObstacleSet(std::vector<Obstacle>& set, const std::atomic<bool>* stop);
