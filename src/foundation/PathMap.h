// PathMap: paths by name; the paths are not owned.
#pragma once
#include "foundation/StringKeyedMap.h"

class Path;

class PathMap : public StringKeyedMap<Path*> {};
