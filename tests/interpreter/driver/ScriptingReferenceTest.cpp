// The scripting reference's account of the C library against the runner:
// the functions it lists are the ones the runner's library binds, with the
// prototypes the library declares; each difference it states holds in the
// runner, in the words it quotes; and the form it gives for C's result gives
// what the gcc -m32 build of the same text gives. The examples run as two
// programs in the runner and two in gcc's build (one of the examples, one of
// the C forms), and the refusals in a few runs of the runner.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "interpreter/driver/compile_driver.h"
#include "interpreter/driver/environment.h"
#include "interpreter/library/console_library.h"
#include "interpreter/library/library_prelude.h"
#include "support/ScriptingReference.h"

namespace {

using namespace runner_process;
namespace reference = scripting_reference;

// Heading lines passed to reference::Prototypes to choose the part of the document it reads. They
// are written with their Markdown marks, so a heading reworded or moved to another level in the
// document has to be changed here as well.
const char* const kLibrary = "## The C library";
const char* const kConsole = "### The runner's console";

// Joins the names with a space after each, for failure messages. An empty set gives an empty
// string.
std::string Listed(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + " ";
    return text;
}

// Keeps the keys and drops the prototype texts, so that two lists can be compared by name before
// their wording is looked at.
std::set<std::string> NamesOf(const std::map<std::string, std::string>& prototypes)
{
    std::set<std::string> names;
    for (const auto& [name, text] : prototypes)
        names.insert(name);
    return names;
}

// One difference the reference states: the example as a program runs it,
// what the runner prints of it, and the reference's form for C's result
// with what both builds print of that. `globals` go before the function
// the example's `locals` and statements make.
struct Difference {
    // The globals of all the rows that go into a program end up together at its top, so two such
    // rows must not define the same name. A macro defined here holds for every row function, since
    // those come after all the globals.
    const char* globals;
    // Declarations shared by the example and the C form, which is why a row may declare a variable
    // that one of the two leaves unused, such as `hs` and `ms` in the first sscanf row.
    const char* locals;
    const char* example;  // NULL: a C form alone (of a refusal below)
    // The exact output expected of the runner, final newline included. Where gcc runs the example
    // too, its output must differ from this.
    const char* dialect;
    std::vector<const char*> quotes;  // of the example, in the reference
    // Consulted for the example alone. The C form goes into gcc's program whatever this says, so a
    // C form must be well defined in C even where this is false.
    bool gcc_runs_example;            // false where C leaves it undefined
    const char* c_form;               // NULL: C has no form of it
    // The exact output expected of the C form from the runner and from gcc alike. It is NULL when
    // `c_form` is.
    const char* c;
    std::vector<const char*> c_quotes;
};

// The table is built once, on the first call, and a row's position in it is its identity: Program
// prints that number, Rows reads it back and the test indexes by it. Rows may be added or moved
// freely, as no number is written down anywhere.
const std::vector<Difference>& Differences()
{
    // The rows of one program share a process and a folder. A row therefore closes the streams it
    // opens: the row that counts nine successful `fopen` calls out of ten would count fewer if an
    // earlier row left one open. File names also matter, since the rename row expects `b.txt` not
    // to exist. Some expected values follow from arithmetic: 70000 put in a short is 70000 - 65536
    // = 4464, and 5 | (9 << 3) is 77, whose low three bits are 5 and whose next five are 9.
    static const std::vector<Difference> table = {
        // printf and sprintf
        {"", "char s[32]; int n = 5;", "sprintf(s, \"[% d]\", n); printf(\"%s\\n\", s);", "[ d]\n",
         {"sprintf(s, \"[% d]\", n)", "[ d]"}, true,
         "sprintf(s, n < 0 ? \"[%d]\" : \"[ %d]\", n); printf(\"%s\\n\", s);", "[ 5]\n",
         {"sprintf(s, n < 0 ? \"[%d]\" : \"[ %d]\", n)"}},
        {"", "char s[32];", "sprintf(s, \"[%|6s]\", \"ab\"); printf(\"%s\\n\", s);", "[  ab  ]\n",
         {"sprintf(s, \"[%|6s]\", \"ab\")", "[  ab  ]"}, true, nullptr, nullptr, {}},
        {"", "char s[32];", "sprintf(s, \"[%y%d]\", 5); printf(\"%s\\n\", s);", "[y%d]\n",
         {"sprintf(s, \"[%y%d]\", 5)", "[y%d]"}, true, "sprintf(s, \"[%%y%d]\", 5); printf(\"%s\\n\", s);",
         "[%y5]\n", {"sprintf(s, \"[%%y%d]\", 5)"}},
        {"", "char s[32]; char t[32];", "sprintf(s, \"%5.3d\", 7); printf(\"%s\\n\", s);", "00007\n",
         {"sprintf(s, \"%5.3d\", 7)", "00007"}, true,
         "sprintf(t, \"%.3d\", 7); sprintf(s, \"%5s\", t); printf(\"%s\\n\", s);", "  007\n",
         {"sprintf(t, \"%.3d\", 7); sprintf(s, \"%5s\", t);"}},
        {"", "char s[32]; int n = 0;", "sprintf(s, \"[%.0d]\", 0); printf(\"%s\\n\", s);", "[0]\n",
         {"sprintf(s, \"[%.0d]\", 0)", "[0]"}, true,
         "sprintf(s, n != 0 ? \"[%d]\" : \"[]\", n); printf(\"%s\\n\", s);", "[]\n",
         {"sprintf(s, n != 0 ? \"[%d]\" : \"[]\", n)"}},
        {"", "char s[32]; short h;", "sprintf(s, \"%hd\", 70000); printf(\"%s\\n\", s);", "70000\n",
         {"sprintf(s, \"%hd\", 70000)", "70000"}, true, "h = 70000; sprintf(s, \"%d\", h); printf(\"%s\\n\", s);",
         "4464\n", {"h = 70000;", "sprintf(s, \"%d\", h)"}},
        {"", "char s[32];", "sprintf(s, \"%+u\", 5u); printf(\"%s\\n\", s);", "+5\n", {"sprintf(s, \"%+u\", 5u)"},
         true, "sprintf(s, \"%u\", 5u); printf(\"%s\\n\", s);", "5\n", {"sprintf(s, \"%u\", 5u)"}},
        {"", "char s[32];", "sprintf(s, \"[%05s]\", \"ab\"); printf(\"%s\\n\", s);", "[000ab]\n",
         {"sprintf(s, \"[%05s]\", \"ab\")", "[000ab]"}, true, "sprintf(s, \"[%5s]\", \"ab\"); printf(\"%s\\n\", s);",
         "[   ab]\n", {"sprintf(s, \"[%5s]\", \"ab\")"}},
        {"", "char s[32]; int n = 0;", "sprintf(s, \"%#x\", n); printf(\"%s\\n\", s);", "0x0\n",
         {"sprintf(s, \"%#x\", n)", "0x0"}, true,
         "sprintf(s, n != 0 ? \"%#x\" : \"%x\", n); printf(\"%s\\n\", s);", "0\n",
         {"sprintf(s, n != 0 ? \"%#x\" : \"%x\", n)"}},
        {"", "char s[32];", "sprintf(s, \"%#b\", 5); printf(\"%s\\n\", s);", "101\n", {"sprintf(s, \"%#b\", 5)"},
         true, "sprintf(s, \"0b%b\", 5); printf(\"%s\\n\", s);", "0b101\n", {"sprintf(s, \"0b%b\", 5)"}},
        {"", "char s[32];", "sprintf(s, \"%.2b\", 5); printf(\"%s\\n\", s);", "10\n", {"`%.2b` of 5 is `10`"}, true,
         nullptr, nullptr, {}},
        {"", "char s[32]; char *p = (char *)0x1234;", "sprintf(s, \"%p\", p); printf(\"%s\\n\", s);", "1234\n",
         {"sprintf(s, \"%p\", p)", "(char *)0x1234"}, true,
         "sprintf(s, \"%#x\", (unsigned)p); printf(\"%s\\n\", s);", "0x1234\n",
         {"sprintf(s, \"%#x\", (unsigned)p)"}},
        {"", "char s[32]; char *p = 0;", "sprintf(s, \"[%s]\", p); printf(\"%s\\n\", s);", "[]\n",
         {"sprintf(s, \"[%s]\", p)"}, true, "sprintf(s, \"[%s]\", p ? p : \"(null)\"); printf(\"%s\\n\", s);",
         "[(null)]\n", {"sprintf(s, \"[%s]\", p ? p : \"(null)\")"}},
        {"", "char big[6000]; int n;", "n = sprintf(big, \"%5000d\", 1); printf(\"%d\\n\", n);", "4096\n",
         {"sprintf(big, \"%5000d\", 1)", "gives 4096"}, true, nullptr, nullptr, {}},
        {"", "char s[32];", "strcpy(s, \"old\"); sprintf(s, \"%s\", \"\"); printf(\"[%s]\\n\", s);", "[old]\n",
         {"strcpy(s, \"old\")", "sprintf(s, \"%s\", \"\")", "leaves `old`"}, true,
         "strcpy(s, \"old\"); s[0] = 0; sprintf(s, \"%s\", \"\"); printf(\"[%s]\\n\", s);", "[]\n", {"s[0] = 0;"}},
        {"", "char s[4]; int n;", "n = sprintf(s, \"%s\", \"abcdefgh\"); printf(\"%d %s\\n\", n, s);", "3 abc\n",
         {"sprintf(s, \"%s\", \"abcdefgh\")", "writes `abc` and gives 3"}, false, nullptr, nullptr, {}},
        // sscanf
        {"", "int r, h, m; char hs[8]; char ms[8];",
         "r = sscanf(\"07:09\", \"%d:%d\", &h, &m); printf(\"%d %d %d\\n\", r, h, m);", "2 7 0\n",
         {"sscanf(\"07:09\", \"%d:%d\", &h, &m)"}, true,
         "sscanf(\"07:09\", \"%2s:%2s\", hs, ms); h = atoi(hs); m = atoi(ms); printf(\"%d %d\\n\", h, m);",
         "7 9\n", {"sscanf(\"07:09\", \"%2s:%2s\", hs, ms); h = atoi(hs); m = atoi(ms);"}},
        {"", "int n;", "sscanf(\"010\", \"%d\", &n); printf(\"%d\\n\", n);", "8\n", {"sscanf(\"010\", \"%d\", &n)"},
         true, "n = atoi(\"010\"); printf(\"%d\\n\", n);", "10\n", {"n = atoi(\"010\")"}},
        {"", "int n;", "sscanf(\"0x1A\", \"%i\", &n); printf(\"%d\\n\", n);", "0\n", {"sscanf(\"0x1A\", \"%i\", &n)"},
         true, "sscanf(\"0x1A\", \"%x\", &n); printf(\"%d\\n\", n);", "26\n", {"sscanf(\"0x1A\", \"%x\", &n)"}},
        {"", "int r, hp; char word[16];",
         "r = sscanf(\"hp: 30\", \"%*s %d\", &hp); printf(\"%d %d\\n\", r, hp);", "2 30\n",
         {"sscanf(\"hp: 30\", \"%*s %d\", &hp)"}, true,
         "r = sscanf(\"hp: 30\", \"%s %d\", word, &hp); printf(\"%d %d\\n\", r, hp);", "2 30\n",
         {"sscanf(\"hp: 30\", \"%s %d\", word, &hp)"}},
        {"", "int r, n = -1; char *t = \"%5\";",
         "r = sscanf(\"%5\", \"%%%d\", &n); printf(\"%d %d\\n\", r, n);", "0 -1\n",
         {"sscanf(\"%5\", \"%%%d\", &n)"}, true, "r = sscanf(t + 1, \"%d\", &n); printf(\"%d %d\\n\", r, n);",
         "1 5\n", {"sscanf(t + 1, \"%d\", &n)", "char *t = \"%5\""}},
        {"", "char w[16];", "sscanf(\"abc1\", \"%[a-z]\", w); printf(\"%s\\n\", w);", "a\n",
         {"sscanf(\"abc1\", \"%[a-z]\", w)"}, true,
         "sscanf(\"abc1\", \"%[abcdefghijklmnopqrstuvwxyz]\", w); printf(\"%s\\n\", w);", "abc\n",
         {"sscanf(\"abc1\", \"%[abcdefghijklmnopqrstuvwxyz]\", w)"}},
        {"", "int r, n = -1;", "r = sscanf(\"101\", \"%b\", &n); printf(\"%d %d\\n\", r, n);", "1 5\n",
         {"sscanf(\"101\", \"%b\", &n)"}, true, nullptr, nullptr, {}},
        // Files
        {"", "FILE *f;", "f = fopen(\"saves/slot1.txt\", \"w\"); printf(\"%d\\n\", f != 0); if (f) fclose(f);",
         "1\n", {"fopen(\"saves/slot1.txt\", \"w\")"}, true,
         "f = fopen(\"slot1.txt\", \"w\"); printf(\"%d\\n\", f != 0); if (f) fclose(f);", "1\n",
         {"fopen(\"slot1.txt\", \"w\")"}},
        {"", "FILE *f[10]; char name[16]; int i, n = 0;",
         "for (i = 0; i < 10; i++) { sprintf(name, \"f%d.txt\", i); f[i] = fopen(name, \"w\"); n += f[i] != 0; }"
         " printf(\"%d\\n\", n); for (i = 0; i < 10; i++) if (f[i]) fclose(f[i]);",
         "9\n", {"the tenth `fopen` gives NULL"}, true,
         "for (i = 0; i < 10; i++) { sprintf(name, \"f%d.txt\", i); f[i] = fopen(name, \"w\"); n += f[i] != 0;"
         " if (f[i]) fclose(f[i]); } printf(\"%d\\n\", n);",
         "10\n", {"fclose(f[i])"}},
        {"", "FILE *a; FILE *b; char line[16];",
         "a = fopen(\"c.txt\", \"w\"); fputs(\"new\", a); b = fopen(\"c.txt\", \"r\"); printf(\"%d\\n\", a == b);"
         " fclose(a); if (b != a) fclose(b);",
         "1\n", {"a = fopen(\"c.txt\", \"w\")", "b = fopen(\"c.txt\", \"r\")"}, true,
         "a = fopen(\"c.txt\", \"w\"); fputs(\"new\", a); fclose(a); b = fopen(\"c.txt\", \"r\"); fgets(line, 16, b);"
         " printf(\"%s\\n\", line); fclose(b);",
         "new\n", {"fclose(a)", "fopen(\"c.txt\", \"r\")"}},
        {"", "FILE *f; FILE *g; int r, c;",
         "f = fopen(\"a.txt\", \"w\"); fputs(\"x\", f); fclose(f); r = rename(\"a.txt\", \"b.txt\");"
         " f = fopen(\"b.txt\", \"r\"); printf(\"%d %d\\n\", r, f != 0); if (f) fclose(f);"
         " f = fopen(\"a.txt\", \"r\"); printf(\"%d\\n\", f != 0); if (f) fclose(f);",
         "-1 0\n1\n", {"rename(\"a.txt\", \"b.txt\")"}, true,
         "f = fopen(\"d.txt\", \"w\"); fputs(\"x\", f); fclose(f); f = fopen(\"d.txt\", \"r\");"
         " g = fopen(\"e.txt\", \"w\"); while ((c = fgetc(f)) != EOF) fputc(c, g); fclose(f); fclose(g);"
         " f = fopen(\"e.txt\", \"r\"); printf(\"%c\\n\", fgetc(f)); fclose(f);",
         "x\n", {"with `fgetc` and `fputc` into a `fopen` of the new name"}},
        {"", "FILE *f = NULL;", "printf(\"%d\\n\", fputs(\"x\", f));", "-1\n", {"fputs(\"x\", f)"}, false,
         "printf(\"%d\\n\", f != NULL ? fputs(\"x\", f) : EOF);", "-1\n", {"f != NULL ? fputs(\"x\", f) : EOF"}},
        // Memory, strings and division
        {"", "char s[4];", "strcpy(s, \"ab\"); strcpy(s, \"toolong\"); printf(\"%s\\n\", s);", "ab\n",
         {"strcpy(s, \"toolong\")"}, false, nullptr, nullptr, {}},
        {"", "", "printf(\"%d %d %d\\n\", strlen(NULL), strcmp(NULL, \"a\"), strcmp(\"a\", NULL));", "0 -1 1\n",
         {"strlen(NULL)` is 0", "strcmp(NULL, \"a\")` is -1", "strcmp(\"a\", NULL)` 1"}, false, nullptr, nullptr,
         {}},
        {"", "", "printf(\"%d\\n\", strncmp(\"ax\", \"cx\", 2));", "-1\n", {"strncmp(\"ax\", \"cx\", 2)` is -1"}, true,
         "printf(\"%d\\n\", strncmp(\"ax\", \"cx\", 2) < 0);", "1\n", {"strncmp(\"ax\", \"cx\", 2) < 0"}},
        {"", "char *p; char *q;",
         "p = malloc(16); q = malloc(4); q[0] = 7; q = realloc(q, 64); printf(\"%d %d %d %d\\n\", p[0], p[15], q[0],"
         " q[63]);",
         "0 0 7 0\n", {"give zero-filled memory"}, false, nullptr, nullptr, {}},
        {"", "char *p;", "p = malloc(8); free(p + 1); printf(\"on\\n\");", "on\n", {"Free of memory that is not an allocated block (N) ignored"},
         false, nullptr, nullptr, {}},
        {"", "", "printf(\"%d %d\\n\", div(7, 0).quot, div(7, 0).rem);", "7 7\n", {"`div(7, 0).quot` is 7"}, false,
         nullptr, nullptr, {}},
        // The C forms of the refusals and of what is missing.
        {"int safe_value(int a) { return a + 1; }", "", nullptr, nullptr, {}, false,
         "printf(\"%d\\n\", safe_value(2));", "3\n", {"int safe_value(int a)"}},
        {"struct S { int bits; } s;", "", nullptr, nullptr, {}, false,
         "s.bits = 5 | (9 << 3); printf(\"%d %d\\n\", s.bits & 7, (s.bits >> 3) & 31);", "5 9\n",
         {"s.bits & 7", "(s.bits >> 3) & 31"}},
        {"int add(int a, int b) { return a + b; }", "", nullptr, nullptr, {}, false, "printf(\"%d\\n\", add(1, 2));",
         "3\n", {"int add(int a, int b)"}},
        {"enum E { A, B };", "int i = 1; enum E e;", nullptr, nullptr, {}, false,
         "e = i; printf(\"%d %d\\n\", e, (enum E)1);", "1 1\n", {"e = i", "(enum E)1"}},
        {"#define INT_MAX 2147483647", "", nullptr, nullptr, {}, false, "printf(\"%d\\n\", INT_MAX);",
         "2147483647\n", {"#define INT_MAX 2147483647"}},
    };
    return table;
}

// A program of the examples (or of the C forms) of the table, each in a
// function of its own, whose output main marks with the row's number; for
// gcc's build, the rows it runs.
std::string Program(bool c_forms, bool for_gcc)
{
    // The parts are gathered separately because the rows are visited one at a time, while C needs
    // every global ahead of the functions that use it and the functions ahead of main.
    std::string globals, functions, calls;
    const std::vector<Difference>& table = Differences();
    for (size_t i = 0; i < table.size(); i++) {
        const Difference& d = table[i];
        const char* code = c_forms ? d.c_form : d.example;
        // Two kinds of row are left out: those with no code of the wanted kind, and, in gcc's
        // program of examples, those whose behaviour C does not define, which could crash and take
        // the later rows with them.
        if (!code || (for_gcc && !c_forms && !d.gcc_runs_example))
            continue;
        // The number is the table index, not a count of the rows written. Skipped rows leave gaps,
        // and the same row carries the same number in all four programs.
        std::string n = std::to_string(i);
        // The newline ends a `#define` in the globals, which would otherwise swallow the text of
        // the next row.
        globals += std::string(d.globals) + "\n";
        // A function for each row gives it its own scope, so that many rows can declare an `s` or
        // an `n` of different types. The locals come first in the body, ahead of the statements
        // that use them.
        functions += "void row" + n + "(void) {\n  " + d.locals + "\n  " + code + "\n}\n";
        // The doubled backslash leaves `\n` as an escape in the generated source. For row 3 main
        // gets `printf("@@ 3\n");` followed by `row3();`. A row must end its own output with a
        // newline, or the next marker would not start a line and Rows would miss it.
        calls += "  printf(\"@@ " + n + "\\n\");\n  row" + n + "();\n";
    }
    // Main returns 0 after the last call, so an exit status of 0 shows that the program was not
    // cut short by one of its rows.
    return globals + functions + "int main(void) {\n" + calls + "  return 0;\n}\n";
}

// The output of each row, by its number.
std::map<size_t, std::string> Rows(const std::string& output)
{
    // Splits the output at the markers Program prints. The lines "@@ 3" and "  007" give the entry
    // 3 -> "  007\n". A row that prints several lines, like the rename example, gets them all in
    // one string.
    std::map<size_t, std::string> rows;
    std::istringstream lines(output);
    std::string line;
    // SIZE_MAX stands for "no marker seen yet"; anything printed before the first marker is
    // dropped.
    size_t row = SIZE_MAX;
    while (std::getline(lines, line)) {
        // Searching backwards from position 0 can match nowhere but at the start of the line, so
        // this is a prefix test.
        if (line.rfind("@@ ", 0) == 0) {
            row = std::stoul(line.substr(3));
            // The bare subscript creates an empty entry. A row that ran and printed nothing can
            // then be told from one that was never reached.
            rows[row];
        } else if (row != SIZE_MAX) {
            // getline strips the newline, so it is put back to match the table's strings, which
            // end in one.
            rows[row] += line + "\n";
        }
    }
    return rows;
}

// Runs the text in the runner, and in gcc's build when `gcc` (empty output
// when gcc builds no 32-bit program here).
RunOutcome RunInRunner(const std::string& name, const std::string& text)
{
    // The folder object must outlive the run, since the script is read from it and the file rows
    // write into it.
    Folder folder(name);
    // The stream is a temporary, destroyed at the end of this statement. The text is thus flushed
    // and the file closed before the runner opens it.
    std::ofstream(folder.path() / (name + ".c")) << text;
    return run_script(folder.path(), folder.path() / (name + ".c"));
}

RunOutcome RunInGcc(const std::string& name, const std::string& text)
{
    // Call this only when gcc_available() is true: the prefix for running 32-bit programs is
    // dereferenced below without a test.
    Folder folder(name);
    std::ofstream(folder.path() / (name + ".c")) << text;
    // The command runs inside the folder, hence the bare file names. `-lm` stands after the source
    // because the linker searches a library for symbols already asked for by what precedes it.
    RunOutcome built = run_in(folder.path(), std::string(kGcc) + " " + name + ".c -o " + name + " -lm");
    // A fatal ASSERT cannot be used in a function that returns a value. After a failed build the
    // failure is recorded with the compiler's messages, and the run below is still attempted.
    EXPECT_EQ(built.status, 0) << built.err;
    return run_in(folder.path(), *Run32Prefix() + "./" + name);
}

} // namespace

// The functions the reference lists under the C library are those the
// runner's library binds, with the prototypes it declares; the console's
// are the runner's three.
TEST(ScriptingReference, ListsTheFunctionsTheRunnerBindsWithTheirPrototypes)
{
    const std::string document = reference::Read(PEL_SCRIPTING_DOC);
    // A map keeps one entry for a name, so a function listed twice would go unnoticed in `listed`.
    // The repeats are collected here instead.
    std::set<std::string> repeated;
    std::map<std::string, std::string> listed = reference::Prototypes(document, kLibrary, &repeated);
    EXPECT_TRUE(repeated.empty()) << Listed(repeated);
    std::map<std::string, std::string> console = reference::Prototypes(document, kConsole);

    // The order matters: the interpreter has to be up before the library is declared, and the
    // bound names are read before it is shut down. Both steps are ASSERTs, as the comparisons mean
    // nothing without them. `bound` holds its own strings, so it can be used after the shutdown.
    ASSERT_NE(interpreter_init(), nullptr);
    ASSERT_EQ(runner_library_declare(), 0);
    std::set<std::string> bound = reference::BoundBuiltins();
    interpreter_shutdown();

    // The difference is taken in both directions, rather than comparing the two sets whole, so
    // that a failure names just the functions at fault and says which side lacks them.
    std::set<std::string> unlisted, unbound;
    for (const std::string& name : bound)
        if (!listed.count(name))
            unlisted.insert(name);
    for (const auto& [name, text] : listed)
        if (!bound.count(name))
            unbound.insert(name);
    EXPECT_TRUE(unlisted.empty()) << "bound but not listed: " << Listed(unlisted);
    EXPECT_TRUE(unbound.empty()) << "listed but not bound: " << Listed(unbound);
    // A lower bound against an empty success: if no names were found on either side, the two
    // checks above would pass.
    EXPECT_GE(bound.size(), 60u);

    std::set<std::string> console_names;
    // What the code declares, by name, gathered from the console's prototypes and the library's
    // texts. It is the side the document's prototypes are measured against.
    std::map<std::string, std::string> declared;
    for (std::string_view text : console_prototypes()) {
        console_names.insert(reference::PrototypeName(text));
        declared[reference::PrototypeName(text)] = std::string(text);
    }
    // Some texts may yield no function name; those are passed over, so that no entry with an empty
    // key reaches the comparison with `bound`.
    for (std::string_view text : library_declaration_texts())
        if (std::string name = reference::PrototypeName(text); !name.empty())
            declared[name] = std::string(text);
    // The console's section is compared by name alone here. Its functions are also in `declared`,
    // whose names must equal `bound`, which in turn must equal `listed`. So the console's
    // functions have to appear under the library heading too, and their prototypes are compared in
    // the loop below.
    EXPECT_EQ(NamesOf(console), console_names);
    EXPECT_EQ(NamesOf(declared), bound) << "every bound function is declared";
    for (const auto& [name, text] : listed) {
        // The test for presence keeps the subscript below from inserting an empty prototype. A
        // listed name that is not declared has already failed above.
        if (declared.count(name)) {
            // Both sides go through NormalPrototype, so it is the normal forms that must agree,
            // not the raw texts.
            EXPECT_EQ(reference::NormalPrototype(text), reference::NormalPrototype(declared[name])) << name;
        }
    }
}

// Each difference of the library holds in the runner as the reference says,
// and gcc's build of the example gives another result; the reference's form
// for C's result gives gcc's result in both.
TEST(ScriptingReference, TheLibrarysDifferencesAndTheirCForms)
{
    const std::string document = reference::Read(PEL_SCRIPTING_DOC);
    const std::vector<Difference>& table = Differences();
    // The quotes are checked first and need no program run. This ties the table to the document:
    // rewording an example in one of them without the other fails here.
    for (const Difference& d : table) {
        for (const char* quote : d.quotes)
            EXPECT_TRUE(reference::Quotes(document, quote)) << quote;
        for (const char* quote : d.c_quotes)
            EXPECT_TRUE(reference::Quotes(document, quote)) << quote;
    }
    // The runner gets every example, including those C leaves undefined, because the dialect gives
    // them a stated result.
    RunOutcome examples = RunInRunner("examples", Program(false, false));
    RunOutcome forms = RunInRunner("forms", Program(true, false));
    EXPECT_EQ(examples.status, 0) << examples.err;
    // The whole of the error output is compared below, so a new C form that makes the runner print
    // any message of its own breaks that check.
    EXPECT_EQ(forms.status, 0) << forms.err;
    // The C form of the empty sprintf still says so.
    EXPECT_EQ(forms.err, "sprintf creating an empty string\n");
    // The messages the examples send, each on a line of its own.
    for (const char* message : {"sprintf creating an empty string\n", "Illegal division by zero\n",
                                "Free of memory that is not an allocated block ("})
        EXPECT_NE(examples.err.find(message), std::string::npos) << message << examples.err;
    // The maps are not const because the checks below use the subscript. A row absent from the
    // output reads as an empty string and fails against its expected text.
    std::map<size_t, std::string> ours = Rows(examples.out), our_forms = Rows(forms.out);
    std::map<size_t, std::string> gccs, gcc_forms;
    bool gcc = gcc_available();
    if (gcc) {
        // These runs are made only when gcc is there. The exit status is not looked at; a program
        // that stops early shows up as rows missing from the maps.
        gccs = Rows(RunInGcc("examples", Program(false, true)).out);
        gcc_forms = Rows(RunInGcc("forms", Program(true, true)).out);
    }
    for (size_t i = 0; i < table.size(); i++) {
        const Difference& d = table[i];
        // Text for the failure messages. Rows that hold a C form alone have no example to show, so
        // a row must have at least one of the two.
        const char* shown = d.example ? d.example : d.c_form;
        if (d.example) {
            EXPECT_EQ(ours[i], d.dialect) << shown;
            if (gcc && d.gcc_runs_example) {
                // This has to come before the next check. The subscript there would create a
                // missing row as an empty string, which differs from the dialect's output and
                // would pass as a difference.
                EXPECT_TRUE(gccs.count(i)) << shown;
                EXPECT_NE(gccs[i], d.dialect) << shown;
            }
        }
        if (d.c_form) {
            // The runner must give C's result for the C form as well, since the reference offers
            // it as a way to write the same thing for both.
            EXPECT_EQ(our_forms[i], d.c) << d.c_form;
            if (gcc) {
                EXPECT_EQ(gcc_forms[i], d.c) << d.c_form;
            }
        }
    }
    // The skip comes last, so the runner's checks have all been made by then and their failures
    // still count.
    if (!gcc)
        GTEST_SKIP() << "gcc -m32 is not available: the runner's side alone was checked";
}

// What the library has not and the forms the dialect refuses end the
// compile with the message the reference quotes; the game's own functions
// of doubles and its HUGE_VAL are none of the runner's.
TEST(ScriptingReference, RefusalsSayWhatTheReferenceQuotes)
{
    const std::string document = reference::Read(PEL_SCRIPTING_DOC);
    const char* const missing[] = {
        "strstr", "strrchr", "strspn", "strpbrk", "strtok", "strtol", "strtoul", "strtod", "qsort", "bsearch",
        "labs", "fabs", "srand", "toupper", "tolower", "isdigit", "isalpha", "isspace", "exit", "time", "clock",
        "getchar", "vsprintf", "ungetc", "fflush", "remove", "tmpfile", "perror", "strerror", "memchr", "snprintf",
        "INT_MAX", "RAND_MAX", "stdout", "stdin", "stderr", "abs", "rand", "min", "max", "round", "HUGE_VAL",
    };
    // Each name becomes an expression statement on a line of its own, so that a single compile
    // reports them all and the line number says which name an error belongs to.
    std::string program = "int main(void) {\n";
    for (const char* name : missing)
        program += std::string("  ") + name + ";\n";
    program += "  return 0;\n}\n";
    RunOutcome run = RunInRunner("missing", program);
    EXPECT_EQ(run.status, 1);
    int line = 2;
    for (const char* name : missing) {
        std::string message = "Error line " + std::to_string(line++) + ": Undeclared identifier " + name + "\n";
        // All the names are expected from one run, which relies on the compiler carrying on after
        // an undeclared identifier.
        EXPECT_NE(run.err.find(message), std::string::npos) << message << run.err;
        EXPECT_TRUE(reference::Quotes(document, std::string("`") + name + "`")) << name;
    }
    EXPECT_TRUE(reference::Quotes(document, "gives \"Undeclared identifier strrchr\""));
    EXPECT_TRUE(reference::Quotes(document, "`fprintf(stdout, \"hi\\n\")` gives \"Undeclared identifier stdout\""));

    // The program text and the quoted form are kept apart because the reference may shorten the
    // form: the old-style `add` is compiled with its body but quoted with `{ ... }`.
    struct Refusal {
        const char* text;
        const char* message;  // the first, as the reference quotes it
        const char* quote;    // the refused form
    };
    const Refusal refusals[] = {
        {"int safe(int a) { return a; }\nint main(void) { return safe(3); }\n", "Declaration error",
         "int safe(int a)"},
        {"int unsafe;\nint main(void) { return 0; }\n", "Declaration error", "unsafe"},
        {"int __setjmp;\nint main(void) { return 0; }\n", "Declaration error", "__setjmp"},
        {"int __longjmp;\nint main(void) { return 0; }\n", "Declaration error", "__longjmp"},
        {"struct S { int a : 3; int b : 5; };\nint main(void) { return 0; }\n", "Bit fields not supported",
         "struct S { int a : 3; int b : 5; };"},
        {"int add(a, b) int a, b; { return a + b; }\nint main(void) { return add(1, 2); }\n",
         "Unknown type 'a': possible old C type declaration", "int add(a, b) int a, b; { ... }"},
        {"enum E { A, B }; int main(void) { int i = 1; enum E e; e = (enum E)i; return e; }\n",
         "Incompatible types: cannot convert from 'int' to 'enum'", "(enum E)i"},
    };
    for (const Refusal& r : refusals) {
        // Each form is compiled by itself, since it is the first message that is checked and a
        // second form in the same text would come after it.
        RunOutcome refused = RunInRunner("refused", r.text);
        EXPECT_EQ(refused.status, 1) << r.text;
        // The message must open the error output, but more may follow it, as one refused
        // declaration can lead to further errors.
        EXPECT_EQ(refused.err.rfind(std::string("Error line 1: ") + r.message + "\n", 0), 0u) << r.text << refused.err;
        // The document is expected to put messages in double quotes and code in backticks, so the
        // marks are part of what is looked for.
        EXPECT_TRUE(reference::Quotes(document, std::string("\"") + r.message + "\"")) << r.message;
        EXPECT_TRUE(reference::Quotes(document, std::string("`") + r.quote + "`")) << r.quote;
    }
}
