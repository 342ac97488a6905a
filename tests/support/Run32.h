// Starting the 32-bit x86 programs that gcc -m32 builds for the oracles:
// directly where the kernel runs them, else under qemu's user-mode emulator
// (qemu-i386), for machines whose kernel has no 32-bit support.
#pragma once

#include <optional>
#include <string>

// The shell words that start a 32-bit program ("" or "qemu-i386 "); none
// when gcc -m32 builds no program or neither way runs it.
const std::optional<std::string>& Run32Prefix();

// Skips the calling test when 32-bit programs cannot be built and run here.
#define SKIP_WITHOUT_RUN32()                                        \
    do {                                                            \
        if (!Run32Prefix())                                         \
            GTEST_SKIP() << "gcc -m32 programs cannot run here";    \
    } while (0)
