/*
 * Passes the input to the script through a temporary file redirected to its standard input, and
 * gathers the output from a pipe, one fresh process per call.
 */
#include "NetOracle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

std::string RunNetOracle(const std::string& command, const std::string& input) {
    // The process id keeps test processes that run side by side from sharing a file.
    std::string path = testing::TempDir() + "net_oracle_" + std::to_string(getpid()) + ".txt";
    {
        // The inner scope closes and so flushes the stream before the shell opens the file.
        std::ofstream file(path, std::ios::binary);
        file << input;
    }
    std::string line = PEL_PYTHON3;
    line.append(" ").append(PEL_NET_ORACLE).append(" ").append(command).append(" < ").append(path);
    FILE* pipe = popen(line.c_str(), "r");
    std::string output;
    if (pipe) {
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            output.append(chunk, n);
        int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "net_oracle.py " << command;
        // A failed run's partial output is dropped, never returned.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            output.clear();
    } else {
        ADD_FAILURE() << "cannot run " << line;
    }
    if (getenv("PEL_KEEP_ORACLE_INPUT") == nullptr)
        std::remove(path.c_str());
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}
