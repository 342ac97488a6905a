// ActorVars: the host mirror of the script-visible actor record, the script
// type `Actor` (26 built-in fields, 496 bytes), followed in each block by the
// game's user actor variables. Both blocks of an actor live in the script
// region, so scripts reach them by 32-bit address; everything the host reads
// back from them is script data (texts are read with a bound, never trusted
// to be terminated). The layout is the one scripts see on every host: long
// and int are 4 bytes, doubles sit at multiples of 8 from the start.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/EngineString.h"

inline constexpr int32_t MAX_SCRIPTTEXT = 256;
inline constexpr int32_t ACTOR_NAME = 33;
inline constexpr int32_t CLONE_NAME = 42;

struct ActorVars {
    double x, y;
    double xprevious, yprevious;
    double xscreen, yscreen;
    double r, g, b;
    double transp;
    double pathxpos, pathypos;
    double animpos;
    int32_t animindex, nframes;
    double angle;
    double xvelocity, yvelocity;
    double directional_velocity;
    int32_t width, height;
    double textNumber;
    char text[MAX_SCRIPTTEXT];
    char name[ACTOR_NAME];
    char clonename[CLONE_NAME];
    int32_t cloneindex;
};

inline constexpr int32_t kActorRecordBaseSize = 496;

static_assert(sizeof(ActorVars) == kActorRecordBaseSize, "the Actor script type is 496 bytes");
static_assert(offsetof(ActorVars, x) == 0 && offsetof(ActorVars, y) == 8);
static_assert(offsetof(ActorVars, xprevious) == 16 && offsetof(ActorVars, yprevious) == 24);
static_assert(offsetof(ActorVars, xscreen) == 32 && offsetof(ActorVars, yscreen) == 40);
static_assert(offsetof(ActorVars, r) == 48 && offsetof(ActorVars, g) == 56 && offsetof(ActorVars, b) == 64);
static_assert(offsetof(ActorVars, transp) == 72);
static_assert(offsetof(ActorVars, pathxpos) == 80 && offsetof(ActorVars, pathypos) == 88);
static_assert(offsetof(ActorVars, animpos) == 96);
static_assert(offsetof(ActorVars, animindex) == 104 && offsetof(ActorVars, nframes) == 108);
static_assert(offsetof(ActorVars, angle) == 112 && offsetof(ActorVars, xvelocity) == 120);
static_assert(offsetof(ActorVars, yvelocity) == 128 && offsetof(ActorVars, directional_velocity) == 136);
static_assert(offsetof(ActorVars, width) == 144 && offsetof(ActorVars, height) == 148);
static_assert(offsetof(ActorVars, textNumber) == 152);
static_assert(offsetof(ActorVars, text) == 160);
static_assert(offsetof(ActorVars, name) == 416);
static_assert(offsetof(ActorVars, clonename) == 449);
static_assert(offsetof(ActorVars, cloneindex) == 492);

// The size of one variable block: the record size that the interpreter
// measured for the `Actor` type (496 plus the user actor variables). Set by
// the script binding when it declares the type; never below 496.
extern int32_t ActorRecordSize;

// Copies text into a fixed field of the block: cut to size - 1 characters,
// zero-filled behind.
void CopyToField(char* field, int32_t size, const char* text);
// The length of a field's text; an unterminated field ends at its size.
int32_t FieldLength(const char* field, int32_t size);
// The text of a field, read with its bound.
EngineString FieldText(const char* field, int32_t size);
