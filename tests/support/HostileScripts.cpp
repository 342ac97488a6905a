// The hostile game texts (HostileScripts.h).
#include "support/HostileScripts.h"

#include <cstdio>

// Builds C source as plain strings; it neither compiles nor runs them. One function gives texts
// that run without end or nearly so, two give texts that are slow to compile, and the last gives
// names to paste into a declaration. The functions share no state, and equal arguments give equal
// text. Loops append small repeated pieces, so the literal counts set how heavy a text is.
std::vector<HostileScript> HostileScripts(const std::string& mark, const std::string& self, const std::string& depth)
{
    // One MiB of text that every strlen scans.
    const std::string text = "char *long_text = malloc(1048576); memset(long_text, 65, 1048575);";
    std::string heavy = text + " for (;;) {";
    // One round reads 4096 times 1 MiB, about 4 GiB, before control returns to the head of the
    // loop.
    for (int i = 0; i < 4096; i++)
        heavy += " strlen(long_text);";
    heavy += " }";
    std::string straight = "int counted = 0; for (;;) {";
    for (int i = 0; i < 32768; i++)
        straight += " counted = counted + 1;";
    straight += " }";
    // Each level calls twice, so fan(40) comes to 2^41 - 1 calls, about 2.2 trillion, with at most
    // 41 frames live. The mark follows the definition and runs just before the first call.
    std::string fan = "int fan(int n) { return n == 0 ? 1 : fan(n - 1) + fan(n - 1); } " + mark + " fan(40);";
    // A function body can't define fan, so the text calls `self` twice instead. `depth` goes up
    // before both calls and down after them, giving levels 0 to 40 and again 2^41 - 1 runs. Only
    // the outermost run finds 0 and executes the mark. `depth` must be given whenever `self` is.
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
    // The mark gets a line of its own, so a mark that is a // comment doesn't swallow the
    // statements.
    std::string text = mark + "\n";
    text.reserve(text.size() + line.size() * size_t(lines));
    for (int i = 0; i < lines; i++)
        text += line;
    return text;
}

std::vector<HostileScript> LongCompileShapes(double size, int enumerator_count)
{
    // At least 1, so that no array or enum comes out empty: at size 0.001 a count of 400 gives 0.4
    // and becomes 1.
    auto count = [size](int lines) { return lines * size < 1 ? 1 : int(lines * size); };
    auto number = [](int i) { return std::to_string(i); };
    std::string chain, nested, initialised, macros, body;
    // Chains of 400 factors, one declaration a line.
    std::string factors = "1";
    for (int i = 1; i < 400; i++)
        factors += "*1";
    for (int i = 0, n = count(16000); i < n; i++)
        chain += "int chain" + number(i) + " = " + factors + ";\n";
    // Functions whose bodies nest blocks and parentheses 24 deep.
    std::string open_braces, close_braces, open_parens, close_parens;
    for (int i = 0; i < 24; i++) {
        open_braces += "{ ";
        close_braces += "} ";
        open_parens += "(";
        close_parens += " + 1)";
    }
    for (int i = 0, n = count(45000); i < n; i++)
        nested += "int nested" + number(i) + "(int x) { " + open_braces + "if (x) x = " + open_parens + "x" +
                  close_parens + "; " + close_braces + "return x; }\n";
    // One array of structs with a braced initialiser for each element, and
    // one long array of numbers.
    initialised = "struct element { int key; double weight; char tag[4]; int pair[2]; };\n"
                  "struct element elements[] = {\n";
    // The remainder keeps the tag to three characters at most: "t99" and its terminator just fill
    // tag[4].
    for (int i = 0, n = count(300000); i < n; i++)
        initialised += "  {" + number(i) + ", " + number(i) + ".5, \"t" + number(i % 100) + "\", {" + number(i) +
                       ", -" + number(i) + "}},\n";
    initialised += "};\nint numbers[] = {\n";
    for (int i = 0, n = count(150000); i < n; i++)
        initialised += "  " + number(i) + ", " + number(i + 1) + ", " + number(i + 2) + ", " + number(i + 3) + ",\n";
    initialised += "};\n";
    // Lines whose macros expand to a few hundred tokens each.
    macros = "#define M_SQ(x) ((x) * (x))\n#define M_ADD(a, b) ((a) + (b))\n#define M_CAT(a, b) a##b\n"
             "#define M_FOUR(x) M_ADD(M_SQ(x), M_SQ(x)) + M_ADD(M_SQ(x), M_SQ(x))\n#define M_ONE 1\n";
    // M_CAT pastes a fresh name on each line: macro0, macro1 and so on. M_FOUR repeats its
    // argument eight times, as each of its four squares uses it twice.
    for (int i = 0, n = count(42000); i < n; i++)
        macros += "int M_CAT(macro, " + number(i) + ") = M_FOUR(M_ONE) + M_FOUR(" + number(i % 7) +
                  ") + M_ADD(M_SQ(M_ONE), M_SQ(" + number(i % 5) + "));\n";
    // One function of many statements.
    body = "int long_body(int a) {\n  int b = 1, c = 2;\n";
    for (int i = 0, n = count(180000); i < n; i++)
        body += "  if (a > " + number(i % 50) + ") b = b + c * " + number(i % 9) + "; else c = c - b;\n";
    body += "  return b + c;\n}\n";
    // Conditional groups nested 400,000 deep, each with a skipped branch.
    std::string conditions;
    for (int i = 0, n = count(400000); i < n; i++)
        conditions += "#if 1\n";
    conditions += "int deepest = 1;\n";
    // Must run as often as the loop that opens the groups, so that each #if gets its #endif. Every
    // #if 1 is taken, which is why the #else branches are skipped.
    for (int i = 0, n = count(400000); i < n; i++)
        conditions += "#else\nint skipped;\n#endif\n";
    // One function of 400,000 statements, whose code runs to millions of
    // instructions.
    std::string longer = "int longer_body(int a) {\n  int b = 1, c = 2;\n";
    for (int i = 0, n = count(400000); i < n; i++)
        longer += "  if (a > " + number(i % 50) + ") b = b + c * " + number(i % 9) + "; else c = c - b;\n";
    longer += "  return b + c;\n}\n";
    // One string of 40 MB, joined from literals of a thousand characters.
    std::string joined = "char *joined = \n";
    // 998 letters and two quotes make the thousand characters; the quotes vanish on joining, so
    // 40,000 pieces give 39,920,000 characters.
    const std::string piece = "\"" + std::string(998, 'j') + "\"\n";
    for (int i = 0, n = count(40000); i < n; i++)
        joined += piece;
    joined += ";\n";
    // 60,000 small functions.
    std::string functions;
    for (int i = 0, n = count(60000); i < n; i++)
        functions += "int small" + number(i) + "(int a) { int b = a * " + number(i % 7) +
                     "; if (b > 3) b = b - 1; return b + a; }\n";
    // Initialisers whose parentheses nest 120 deep.
    std::string deep;
    std::string opening(120, '('), closing;
    for (int i = 0; i < 120; i++)
        closing += " + 1)";
    for (int i = 0, n = count(40000); i < n; i++)
        deep += "int deep" + number(i) + " = " + opening + "1" + closing + ";\n";
    // Sums of 2,000 variables, one a function.
    std::string sums = "int term = 1;\n", terms;
    for (int i = 0; i < 2000; i++)
        terms += " + term";
    for (int i = 0, n = count(400); i < n; i++)
        sums += "int sum" + number(i) + "(void) { return term" + terms + "; }\n";
    // One enum of a million enumerators (16 MB) by default: as many symbols
    // made by one declaration.
    std::string enumerators = "enum many {\n";
    for (int i = 0, n = count(enumerator_count); i < n; i++) {
        char line[32];
        // The comma comes before each enumerator but the first, so none trails. A seven-digit
        // number makes 16 characters and the ten digits of the largest int make 19, both within
        // the buffer.
        std::snprintf(line, sizeof line, "%s  enum_%07d", i ? ",\n" : "", i);
        enumerators += line;
    }
    enumerators += "\n};\n";
    // The names quote counts at size 1 and don't follow `size`.
    return {
        {"operator chains", chain},
        {"nested parentheses and braces", nested},
        {"long initialisers", initialised},
        {"macro-heavy text", macros},
        {"one long function", body},
        {"deep conditional nest", conditions},
        {"one function of 400,000 statements", longer},
        {"a 40 MB string", joined},
        {"60,000 functions", functions},
        {"deeply nested parentheses", deep},
        {"long sums of variables", sums},
        {"one enum of " + std::to_string(enumerator_count) + " enumerators", enumerators},
    };
}

std::string ManyLocalNames(int count)
{
    std::string names = "l0";
    // Starts at 1 because l0 is already there; a count of 0 or 1 still gives l0.
    for (int i = 1; i < count; i++)
        names += ", l" + std::to_string(i);
    return names;
}
