// The hostile game texts (HostileScripts.h).
#include "support/HostileScripts.h"

std::vector<HostileScript> HostileScripts(const std::string& mark, const std::string& self, const std::string& depth)
{
    // One MiB of text that every strlen scans.
    const std::string text = "char *long_text = malloc(1048576); memset(long_text, 65, 1048575);";
    std::string heavy = text + " for (;;) {";
    for (int i = 0; i < 4096; i++)
        heavy += " strlen(long_text);";
    heavy += " }";
    std::string straight = "int counted = 0; for (;;) {";
    for (int i = 0; i < 32768; i++)
        straight += " counted = counted + 1;";
    straight += " }";
    std::string fan = "int fan(int n) { return n == 0 ? 1 : fan(n - 1) + fan(n - 1); } " + mark + " fan(40);";
    if (!self.empty())
        fan = "if (" + depth + " == 0) { " + mark + " } if (" + depth + " < 40) { " + depth + " = " + depth +
              " + 1; " + self + "(); " + self + "(); " + depth + " = " + depth + " - 1; }";
    return {
        {"a heavy library call each round", mark + " " + text + " for (;;) strlen(long_text);"},
        {"thousands of heavy library calls each round", mark + " " + heavy},
        {"a straight round of 32768 statements", mark + " " + straight},
        {"a fan of calls", fan},
        {"an endless loop", mark + " for (;;) ;"},
    };
}

std::string LongCompileText(const std::string& mark, int lines, int per_line)
{
    std::string line(size_t(per_line), ';');
    line += '\n';
    std::string text = mark + "\n";
    text.reserve(text.size() + line.size() * size_t(lines));
    for (int i = 0; i < lines; i++)
        text += line;
    return text;
}
