// ButtonActionMap: an action set's mouse-button handler lists by the button
// byte of the record.
#pragma once
#include <cstdint>
#include "foundation/ActionRecordList.h"
#include "foundation/HashMap.h"

class ButtonActionMap : public HashMap<uint8_t, ActionRecordList> {};
