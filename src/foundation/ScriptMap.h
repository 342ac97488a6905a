// ScriptMap: scripts by name; the scripts are not owned.
#pragma once
#include "foundation/StringKeyedMap.h"

class Script;

class ScriptMap : public StringKeyedMap<Script*> {};
