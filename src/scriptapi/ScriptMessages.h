// The game scripts' messages on the player's terminal. The player shows no
// message of a script on its screen; what a script's compile or run
// reports goes to standard error, so that a game that stops working says
// why. A per-frame script that faults at every run must not flood the
// terminal: a message is written at most once a second.
//
// Run-time messages are written as they come (ScriptOutputHook); a game
// text's compile messages only once the binding knows which attempt was the
// last, so that a first try that a second one replaces (a condition compiled
// again as an action, a script compiled again after the deferred global
// code) shows nothing.
#pragma once
#include <cstdint>
#include <string_view>

// Writes the text unless the same text was written less than a second ago.
// Nothing for an empty text; a line end is added when the text has none.
// Nothing either for the messages of a compile that a stop cut short: they
// fail the text, but the stop is the user's, no fault of the game, and the
// player ends normally (what the compile met before it may come of the load
// the stop cut short).
void PrintScriptMessage(std::string_view text);

// Milliseconds of a monotonic clock, and the writer of the terminal.
using ScriptMessageClock = uint64_t (*)();
using ScriptMessageWriter = void (*)(const char* text, size_t length);
// Replaces the clock and the writer (tests); a null one restores the steady
// clock or standard error. Forgets what was written so far.
void SetScriptMessageOutput(ScriptMessageClock clock, ScriptMessageWriter writer);
