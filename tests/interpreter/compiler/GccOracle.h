// The gcc oracle of the compiler tests: builds a C program with
// `gcc -m32 -fwrapv` (SSE arithmetic, so doubles round as the machine's do;
// -malign-double, so a double member is aligned to 8 as in the dialect)
// together with the recording functions, runs it and returns what it
// printed (under qemu-i386 where the kernel runs no 32-bit programs).
// Skips the calling test when gcc cannot build 32-bit programs.
#pragma once

#include <optional>
#include <string>

// True when `gcc -m32` builds and runs a program on this machine.
bool gcc_oracle_available();
// Output of the program, or nullopt when it did not build or run.
std::optional<std::string> gcc_oracle_run(const std::string &program, const std::string &extra_flags = "");
// The corpus folder of the source tree.
std::string corpus_directory();
std::string read_text_file(const std::string &path);
