// Function definitions: a declaration whose first declarator is a function
// and which goes on with `{`. The body is compiled by the statement parser;
// this stage then resolves the gotos, makes every path end in a return
// (through the release of the frame block when the function has one), warns
// when a non-void function can fall off its end, and stores the finished
// code in the function's symbol. For global code units it also hands the
// engine the text of each defined function's prototype.
#pragma once

#include "interpreter/compiler/operands.h"

// Called after the first declarator of a declaration: a function body, or
// the rest of an ordinary declaration.
void parse_function_definition(Operand* operand);
// Completes a function's code: the final return and the flow check.
void function_end_code(Operand* operand, CodeRecord* code);
// The prototype of the function whose body starts at the current source
// position, as a text ending in ';', or NULL.
const char* function_prototype_text();

// Receives each defined function's prototype text while set (the engine
// sets it around the compile of a global code unit).
extern void (*function_prototype_hook)(const char* text);
// Set by the engine when the game was found packaged in the player itself;
// no prototype texts are made then (nor while the game runs).
extern bool function_prototypes_packaged;
