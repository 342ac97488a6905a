// Sample machine programs shared by the machine tests and the benchmark,
// assembled as the compiler lays out the same C code: calls reserve the result
// cell, push the arguments last first and pass the argument count on top.
#pragma once

#include "support/ScriptAssembler.h"

#include <cstdint>

// int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
// `self` is the function value of fib itself.
void assemble_fib(ScriptAssembler &code, uint32_t self);

// Top level: halt with fib(n).
void assemble_fib_call(ScriptAssembler &code, uint32_t fib, int32_t n);

// Top level: int s = 0, i = 0; while (i < n) { s = s + i * 7 % 13; i = i + 1; }
// halt with s.
void assemble_arithmetic_loop(ScriptAssembler &code, int32_t n);

// Instructions the unfused programs above execute.
uint64_t fib_instruction_count(int32_t n);
uint64_t arithmetic_loop_instruction_count(int32_t n);

// Emits a call of `function` with integer arguments (first argument first in
// the list); the result is left in the top cell.
void assemble_call(ScriptAssembler &code, int opcode, uint32_t function,
                   const int32_t *arguments, int32_t count);
