// Initialisers. Objects with static storage are filled at compile time, so
// their storage holds the data before the text runs; automatic scalars are
// initialised by code at the point of declaration; automatic aggregates get
// a compile-time image that one block copy (661) puts into the object each
// time the declaration is reached.
#pragma once
#include <cstdint>

#include "interpreter/compiler/operands.h"

// Storage an initialiser writes into: a block that may grow (an unsized
// array) or a fixed area (a cell, a symbol's own value).
struct InitTarget {
  uint8_t* data = nullptr;
  uint32_t size = 0;       // bytes in use
  uint32_t capacity = 0;   // bytes allocated
  bool growable = false;
  bool host = false;       // host memory (a template) rather than the script space
  bool discard = false;    // read the initialiser, store nothing
  struct Symbol* owner = nullptr;  // static aggregate whose storage `data` is: told when it moves
};

// After `=` with the declared operand.
void parse_initialiser(Operand* operand);

void aggregate_initialiser(const TypeNode* type, InitTarget* target, uint32_t position, int depth);
void struct_initialiser(const TypeNode* type, InitTarget* target, uint32_t position, int depth);
void struct_members_initialiser(const TypeNode* type, InitTarget* target, uint32_t position, int depth);
void array_initialiser(TypeNode* type, InitTarget* target, uint32_t position, int depth);
// Returns the bytes reached.
uint32_t array_elements_initialiser(const TypeNode* element, InitTarget* target, uint32_t position, uint32_t size,
                                    int depth, uint32_t growth, bool braced);
// A string literal into a char array; returns the array size.
uint32_t char_array_from_string(InitTarget* target, uint32_t position, uint32_t size, uint32_t length,
                                const char* text);
void scalar_initialiser(const TypeNode* type, InitTarget* target, uint32_t position, bool run_time);
// The block copy of a whole struct or union value into the target object.
void struct_copy_code(Operand* target, Operand* source);

// Compiles one scalar initialiser (an assignment expression) written at
// `data` (the bound address of `@`), constants only.
void initialise_scalar_at(Operand* declared, const TypeNode* type, uint8_t* data, uint32_t size);
