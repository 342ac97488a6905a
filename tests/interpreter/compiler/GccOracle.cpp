// The gcc oracle (see GccOracle.h).
#include "GccOracle.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/Run32.h"

namespace {

// The command's standard output is the result; standard error is included only where the caller
// adds 2>&1. `status` gets the raw wait status from pclose, or -1 when the pipe could not be
// opened, so only zero means success.
std::string run_command(const std::string &command, int *status) {
    FILE *pipe = popen(command.c_str(), "r");
    std::string output;
    if (pipe) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
    }
    *status = pipe ? pclose(pipe) : -1;
    return output;
}

std::filesystem::path work_directory() {
    // Made once per process; the process id in the name keeps test processes running at the same
    // time out of each other's files.
    static std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / ("pel_gcc_" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

}  // namespace

std::string corpus_directory() {
    return PEL_COMPILER_CORPUS_DIR;
}

std::string read_text_file(const std::string &path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool gcc_oracle_available() {
    // Tests the whole path, build and run, and keeps the answer for the process. A 32-bit build
    // prints 4 for sizeof(long), where a 64-bit Linux build would print 8.
    static const bool available = [] {
        auto result = gcc_oracle_run("int main(void) { out_i(sizeof(long)); return 0; }");
        return result && *result == "4\n";
    }();
    return available;
}

std::optional<std::string> gcc_oracle_run(const std::string &program, const std::string &extra_flags) {
    static int counter = 0;
    std::filesystem::path directory = work_directory();
    std::string name = "program" + std::to_string(counter++);
    std::filesystem::path source = directory / (name + ".c");
    std::filesystem::path binary = directory / name;
    {
        // The inner block closes the stream, so the text is on disk before gcc reads it.
        std::ofstream file(source);
        file << program << "\n";
    }
    std::string corpus = corpus_directory();
    std::string flags = "gcc -m32 -malign-double -fwrapv -msse2 -mfpmath=sse -O0 -w " + extra_flags + " -include " + corpus +
                        "/oracle_prelude.h ";
    // The recording functions are compiled once for each set of flags, not
    // again with every program: half of what a program's build cost.
    static std::map<std::string, std::filesystem::path> preludes;
    // The size is read before the insertion, so the first set of flags gets prelude0.o and the
    // second prelude1.o. `first` is true only for flags not yet in the map.
    auto [prelude, first] = preludes.try_emplace(extra_flags, directory / ("prelude" + std::to_string(preludes.size()) + ".o"));
    int status = 0;
    if (first) {
        std::string diagnostics =
            run_command(flags + "-c " + corpus + "/oracle_prelude.c -o " + prelude->second.string() + " 2>&1", &status);
        if (status != 0) {
            std::fprintf(stderr, "gcc failed on the prelude:\n%s\n", diagnostics.c_str());
            // Without this, the next call with these flags would skip the build and link an object
            // that was never made.
            preludes.erase(prelude);
            std::filesystem::remove(source);
            return std::nullopt;
        }
    }
    std::string command = flags + source.string() + " " + prelude->second.string() + " -o " + binary.string() + " 2>&1";
    std::string diagnostics = run_command(command, &status);
    std::filesystem::remove(source);
    if (status != 0) {
        std::fprintf(stderr, "gcc failed:\n%s\n", diagnostics.c_str());
        return std::nullopt;
    }
    if (!Run32Prefix()) {
        std::filesystem::remove(binary);
        return std::nullopt;
    }
    std::string output = run_command(*Run32Prefix() + "'" + binary.string() + "'", &status);
    std::filesystem::remove(binary);
    // A non-zero return from the program's main also discards its output, so programs must end
    // with 0.
    if (status != 0)
        return std::nullopt;
    return output;
}
