// PathFinderMap: the path finders by avoided-actor name; the finders are not
// owned (PathFinder::DestroyAll deletes them).
#pragma once
#include "foundation/StringKeyedMap.h"

class PathFinder;

class PathFinderMap : public StringKeyedMap<PathFinder*> {};
