// The script C library as the engine declares it: the host functions bound
// to their names (register_*), then their prototypes and the stdio macros,
// compiled as engine texts in the engine's order. The engine declares its
// own built-ins between the two declaration steps.
#pragma once

#include <string_view>
#include <vector>

// Binds every C library host function to its name: math, stdio, stdlib,
// string, in that order.
void library_register_all();

// The prototypes of the math, memory and conversion functions ("double
// acos(double a);" ... "long atol(const char *string);"), with the type
// size_t. The number of texts that failed (0 when all compiled).
int library_declare_prototypes();

// The macros EOF, NULL, SEEK_END, SEEK_CUR, SEEK_SET, FILE as void, and the
// stdio and string prototypes. The number of texts that failed.
int library_declare_stdio();

// The texts the two declaration steps compile (the prototypes and types,
// not the macros), in their order.
std::vector<std::string_view> library_declaration_texts();
