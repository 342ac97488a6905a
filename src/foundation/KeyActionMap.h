// KeyActionMap: an action set's key-down or key-up handler lists by key code.
#pragma once
#include <cstdint>
#include "foundation/ActionRecordList.h"
#include "foundation/HashMap.h"

class KeyActionMap : public HashMap<int32_t, ActionRecordList> {};
