// The math, drawing, time and device built-ins of scripts: angle and vector
// arithmetic, rounding and random numbers, drawing on the event actor's
// canvas, the local time, and the device's owner name and identifier. They
// do not test whether the game runs (draw_from does); the drawing ones work
// on the event actor of the running script and do nothing without one.
#pragma once
#include <cstdint>
#include <string>

union ScriptValue;

// The C library, the 21 built-ins with their prototypes, HUGE_VAL, the C
// library's prototypes and the stdio macros and prototypes.
void RegisterMathDrawApi();

ScriptValue* BuiltinGetTime(ScriptValue* result);
ScriptValue* BuiltinGetOwner(ScriptValue* result);
ScriptValue* BuiltinGetHardwareID(ScriptValue* result);

// floor(a) when a - floor(a) is below 0.5, else ceil(a).
double RoundHalfUp(double a);
// Adds the polar vector (angle2, magnitude2) to (angle1, magnitude1).
void VectorAddPolar(double& angle1, double& magnitude1, double angle2, double magnitude2);

// The device texts on Linux: no owner name, no device identifier.
std::string DeviceOwnerName();
std::string DeviceHardwareId();
