// The CPU (user + system) of one child process, counted by the kernel from
// its start to its exit, for benchmarks that time a peer program and our
// own code alike as whole processes.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

// Seconds; negative when the program cannot start or exits other than 0.
inline double ChildCpuSeconds(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1;
    double seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// This benchmark program, to start again as a child.
inline std::string SelfPath()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}
