// Game texts that never end, one of each shape a run can hold the player
// with: a heavy library call in a loop, thousands of them in one round, a
// straight round of tens of thousands of statements, a fan of calls without
// a loop, and an empty endless loop. Each text begins with the statement
// `mark`, which tells the test that the run has begun.
//
// The texts are top-level code; with `self` given they are the body of the
// function `self` (a game script), and the fan is that body calling itself,
// counting its depth in the int variable `depth` (0 at the start).
#pragma once

#include <string>
#include <vector>

struct HostileScript {
    std::string name;
    std::string text;
};

std::vector<HostileScript> HostileScripts(const std::string& mark, const std::string& self = "",
                                          const std::string& depth = "");

// A text whose compile takes seconds: `lines` lines of statements, each
// with `per_line` empty statements, behind `mark` (a comment or a
// statement).
std::string LongCompileText(const std::string& mark, int lines, int per_line);

// Texts whose compile takes a good part of a second or more, one of each
// shape a compile can stand in for long (long chains of operators, nested
// parentheses and braces, long initialisers, macro-heavy lines, one long
// function, a deep nest of conditional groups, one function of millions of
// instructions, a 40 MB string joined from literals, 60,000 functions,
// parentheses nested to near the compile's depth limit, long sums of
// variables, one enum of a million enumerators); declarations only, so that
// they serve as a game's global code or as a program's file before its main.
// `size` scales their length (1: half a second to three seconds of a release
// build's compile, each); the enum has `enumerator_count` enumerators at
// size 1 (a game's default memory cap holds 600,000 of them).
std::vector<HostileScript> LongCompileShapes(double size = 1.0, int enumerator_count = 1000000);

// "l0, l1, ..., l127": the names of `count` locals of one function, whose
// large frames run a recursion out of room within a few thousand calls
// (quickly in a sanitizer's build too).
std::string ManyLocalNames(int count = 128);
