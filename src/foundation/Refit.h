// Refit: a container built again in blocks of the size its items need
// (nothing for an empty one), its items moved over. For the tables the
// player keeps from game to game: at a game's clear, the room the game made
// one grow goes, and the blocks of what stays are taken afresh, with no game
// running, so that nothing of the table counts against the next game.
#pragma once
#include <iterator>

template <class Container>
void Refit(Container& container)
{
    Container(std::make_move_iterator(container.begin()), std::make_move_iterator(container.end())).swap(container);
}
