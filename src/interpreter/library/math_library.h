// The math built-ins of scripts: div and ldiv, and 21 functions passed
// through to the host's libm with their double results unchanged.
//
// div and ldiv return their structure through the caller's hidden result
// argument, so their numerator and denominator are the second and third
// argument; each fills a record of two 32-bit words (quotient, remainder) in
// script memory, overwritten by every call, and returns a pointer to it
// bounded to its 8 bytes. A zero denominator sends the machine's division
// message and, as the machine's own division does, keeps the numerator
// (quotient and remainder both); INT_MIN / -1 gives INT_MIN and 0.
#pragma once

#include "interpreter/library/script_pointer.h"

// Registers div, ldiv, acos, asin, atan, atan2, cos, sin, tan, cosh, sinh,
// tanh, exp, frexp, ldexp, log, log10, modf, pow, sqrt, ceil, floor, fmod.
void register_math();

ScriptValue math_div(const ScriptArguments& arguments);
ScriptValue math_ldiv(const ScriptArguments& arguments);
// frexp and modf store through their pointer argument when its room holds
// the int or double.
ScriptValue math_frexp(const ScriptArguments& arguments);
ScriptValue math_modf(const ScriptArguments& arguments);
ScriptValue math_ldexp(const ScriptArguments& arguments);
