// The stack the compiler's recursion may take on the thread that compiles.
// A text sets how deep the recursive readers go: parentheses, calls, unary
// operators, declarators, statements, initialiser braces, nested macro
// arguments, #if parentheses. Each recursive step asks here first, and the
// text is refused with a message once the thread's stack has no more than a
// margin left below the step: a text nests as deep as the stack allows, and
// never past it.
//
// The floor is found once per thread, from its stack bounds (for the main
// thread, the stack limit of the process), and no compile takes more than
// STACK_ROOM_CAP below the frame that first asked, so that a thread with a
// vast or unlimited stack still refuses a runaway nest soon and with little
// memory. A check is a compare of the frame address with the floor.
#pragma once
#include <cstddef>
#include <cstdint>

// Bytes kept free below the deepest step: the most that one step does
// below its check (the code it generates, a message it formats, the lexer
// and the preprocessor it calls), with the sanitizers' larger frames.
#if defined(__SANITIZE_ADDRESS__)
#define PEL_STACK_ROOM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEL_STACK_ROOM_SANITIZED 1
#endif
#endif
#ifdef PEL_STACK_ROOM_SANITIZED
constexpr size_t STACK_ROOM_MARGIN = size_t(1) << 20;
#else
constexpr size_t STACK_ROOM_MARGIN = size_t(256) << 10;
#endif

// The most of a thread's stack a compile may take: what a thread has by
// default.
constexpr size_t STACK_ROOM_CAP = size_t(8) << 20;

// The least stack a program that compiles scripts starts with: the margin
// and as much again for the frames above a compile and a text's nesting.
// Below it every text fails ("Nesting too deep for the compiler's stack"),
// and below a few tens of KiB the start of the process itself (the
// allocator's start in a library's constructor) overflows the stack: the
// player and the runner start with at least this much (foundation/ProcessLimits.h).
constexpr size_t STACK_ROOM_NEEDED = 2 * STACK_ROOM_MARGIN;

// The calling thread's floor, 0 until it is found.
extern thread_local uintptr_t stack_room_known_floor;

// Finds the calling thread's floor: the lowest frame address at which a
// step may still begin.
uintptr_t stack_room_floor();

// Whether the calling thread may go one recursive step deeper.
inline bool stack_has_room() {
  uintptr_t floor = stack_room_known_floor;
  if (floor == 0)
    floor = stack_room_floor();
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) > floor;
}
