// The console of the script runner (pelmora-script): printf, puts and
// putchar, which write to standard output. A game's scripts have no
// console; the runner gives a program these three with the C library.
#pragma once

#include <string_view>
#include <vector>

// Binds the C library and the console to their names, then declares their
// prototypes and the stdio macros, as the runner gives them to a program.
// The number of texts that failed (0 when all compiled).
int runner_library_declare();

// The console's prototypes, in the order they are declared.
const std::vector<std::string_view>& console_prototypes();
