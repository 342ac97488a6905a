/*
 * Finds out how to start 32-bit programs by building a small probe with gcc -m32 and running it,
 * directly first and then under qemu-i386; the answer is kept for the life of the process.
 */
#include "support/Run32.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

bool Succeeds(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::optional<std::string> FindPrefix()
{
    namespace fs = std::filesystem;
    // The process id keeps test programs running side by side out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("pel_run32_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The temporary stream closes when this statement ends, so gcc reads a complete file.
    std::ofstream(dir / "probe.c") << "int main(void) { return sizeof(long) == 4 ? 0 : 1; }\n";
    const std::string probe = "'" + (dir / "probe").string() + "'";
    std::optional<std::string> prefix;
    if (Succeeds("gcc -m32 -o " + probe + " '" + (dir / "probe.c").string() + "'")) {
        if (Succeeds(probe))
            prefix = "";
        else if (Succeeds("qemu-i386 " + probe))
            prefix = "qemu-i386 ";
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return prefix;
}

} // namespace

const std::optional<std::string>& Run32Prefix()
{
    static const std::optional<std::string> prefix = FindPrefix();
    return prefix;
}
