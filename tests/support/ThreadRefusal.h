// A process whose system refuses it new threads, as a system does when the
// process has no room left for a thread's stack: from the call on, the
// kernel answers every clone of a thread with EAGAIN (a filter on the
// process's system calls), which pthread_create, std::thread and
// SDL_CreateThread report as they would then ("Resource temporarily
// unavailable"). New processes still start (fork, posix_spawn). The filter
// lasts for the life of the process and passes to its children and to the
// programs they run, so a test calls this in a process of its own (a death
// test's child, or a child that then runs a program).
#pragma once

// False when the system has no such filter (the kernel refused it).
bool RefuseNewThreads();
