// The parser's top level and statements. Statements emit straight into the
// code of the operand they are given (a function body, or one top-level
// item), so the instruction indexes that jumps, breaks, case labels and goto
// labels record stay valid until the construct that patches them ends.
#pragma once

#include "interpreter/compiler/operands.h"

// Compiles the whole input into the top-level record and ends it with a
// halt whose value holds the type of the last top-level statement.
void parse_top_level(CodeRecord* record);
// One statement into the operand's code.
void parse_statement(Operand* operand);
// A statement with the nesting counter raised; a top-level statement or a
// function body also gets its frame reservation.
void parse_function_body(Operand* operand);
// Frees a label or goto list.
void label_list_free(CodeLabel* list);
