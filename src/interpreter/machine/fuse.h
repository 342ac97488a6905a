// The fusing pass over finished code: a bump, a constant and an operator, or a
// bump, a variable and an operator, or a constant and an operator, or one of
// seven common pairs, become one fused instruction in the sequence's first
// slot; the other slots get opcode 0. So do a variable before an operator
// with an immediate, a call's set-up, its argument count and the call, a
// member read or addressed through a pointer variable, a duplicated address
// and a double load through it, a bump of 1 before a variable load, and a
// word add before a return. A pointer constant before the variable form of a
// pointer add, a word store before a word load, a word load before the
// variable form of an int add, less-than or less-or-equal, and an array
// element's load before a branch on it become a first instruction that runs
// the second in place.
#pragma once

#include "interpreter/machine/code.h"

#include <cstdint>

enum { FUSE_OPERATOR_COUNT = 118 };

// The mode-3 code (682..799) of a fusable operator, 0 for any other opcode;
// its mode-2 code is that plus FUSE_OPERATOR_COUNT.
int fuse_operator_code(int opcode);

// The code (919..1036) of an operator fused with a variable as its right
// operand: the word operators with a word load, the double operators with a
// double load; 0 for the stores, which copy the whole value, and for any
// other opcode.
int fuse_cell_operator_code(int opcode);
// The code (1040..1157) of an operator fused with a variable as its left
// operand and an immediate as its right, for the same operators; else 0.
int fuse_cell_immediate_code(int opcode);

// Examines the instruction at index with the one or two before it and
// rewrites them when they match: mode 3 (bump, constant or variable,
// operator) or mode 2 (constant, operator, the seven pairs, and the three
// pairs whose second instruction stays in place); any other mode does nothing.
// Sequences that a jump enters past their first slot are left alone.
void fuse_immediate_pass(Instruction *instructions, int32_t count, int32_t index, int mode);

// The whole pass as the engine runs it: mode 3 over every index, then mode 2.
// A stop request ends it part of the way (the code stays valid, less fused).
void fuse_code(Instruction *instructions, int32_t count);
// Gives back the pass's marks once a long body grew them (the outermost
// text's end), so that no text leaves their memory to the next; `all`: short
// ones too (a game's clear).
void fuse_release_buffers(bool all = false);
