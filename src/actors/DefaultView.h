// DefaultView: the view actor of the empty game, made when the engine
// resets to no game or fails to read one, so that a view always exists.
#pragma once
#include "actors/Actor.h"

class DefaultView : public Actor {
public:
    DefaultView();
    ~DefaultView();
};
