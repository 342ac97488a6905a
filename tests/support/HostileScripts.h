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
