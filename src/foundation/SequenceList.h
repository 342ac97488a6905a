// SequenceList: the animations of an animation list in their order; the
// sequences are not owned.
#pragma once
#include "foundation/ItemList.h"

class Sequence;

class SequenceList : public ItemList<Sequence*> {};
