// Compile errors: a table of bad texts, each with its messages and lines,
// and after each failed text nothing is left that the next compile can see:
// the same symbols, macros, string literals, code records, handles and
// tracked memory as before, and the names it declared free for the next
// text.
#include "CompilerFixture.h"

#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/driver/environment.h"
#include "interpreter/memory/script_handles.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/text/source_table.h"

#include <set>
#include <vector>

namespace {

// What a later text could see of the interpreter.
struct Snapshot {
    // Each entry joins a symbol's name, name space, level and type text with colons. A multiset
    // keeps equal entries apart, so a second symbol with the same four parts still makes two
    // snapshots differ.
    std::multiset<std::string> symbols;
    int32_t macros;
    int32_t strings;
    uint32_t code_handles;
    uint32_t tracked_items;
    uint32_t tracked_bytes;

    // Defaulted, so it compares field by field; a field added to the struct joins the check
    // without a change here.
    bool operator==(const Snapshot &) const = default;
};

// Walks each chain of the global symbol table, then reads the counters. The environment must still
// be alive, since strings and free_globals are read through it.
Snapshot snapshot(ScriptEnvironment *environment) {
    Snapshot s;
    for (Symbol *chain : symbol_table)
        for (Symbol *symbol = chain; symbol != nullptr; symbol = symbol->next) {
            char text[TYPE_TEXT_SIZE];
            s.symbols.insert(std::string(symbol->name) + ":" + std::to_string(symbol->name_space) + ":" +
                             std::to_string(symbol->level) + ":" + type_to_text(symbol->type, text));
        }
    s.macros = macro_count();
    s.strings = environment->strings->count();
    s.code_handles = script_handle_count(SCRIPT_HANDLE_CODE);
    // The free-cell stack's array follows the cells given back; it is the
    // interpreter's own bookkeeping, not part of what a text left.
    uint32_t stack = 0;
    // The array or its record may be absent; stack then stays 0 and the two subtractions below
    // take nothing off. A record of 64 bytes, say, takes one item and 64 bytes off the totals.
    if (environment->free_globals.items != nullptr)
        if (const MemoryRecord *record = xmem_record(environment->free_globals.items))
            stack = record->size;
    s.tracked_items = xmem_item_count - (stack ? 1 : 0);
    s.tracked_bytes = xmem_tracked_bytes - stack;
    return s;
}

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// Snapshot. It prints how many symbols there are, not which ones.
void PrintTo(const Snapshot &s, std::ostream *os) {
    *os << s.symbols.size() << " symbols, " << s.macros << " macros, " << s.strings << " strings, "
        << s.code_handles << " code records, " << s.tracked_items << " items, "
        << s.tracked_bytes << " bytes";
}

}  // namespace

// Each case runs on a compiler of its own: snapshot, failing text, messages, second snapshot, then
// the good text. The good text has to come last because its declarations would change the
// snapshot.
TEST_F(CompilerFixture, FailedTextsReportTheirLinesAndLeaveNothingBehind) {
    struct Case {
        const char *text;
        const char *messages;
        const char *redo;  // a good text declaring the same names
    };
    const std::vector<Case> cases = {
        {"int good;\nint bad = ;\nint after;", "Error line 2: Incompatible types: cannot convert from 'void' to 'int'\n",
         "int good, bad, after;"},
        {"int f(int x)\n{\n  return x +;\n}\n", "Error line 3: Illegal operator\n", "int f(int x) { return x; }"},
        {"#define TWICE(x) ((x) * 2)\nint g(void) { return TWICE(3) + missing; }",
         "Error line 2: Undeclared identifier missing\n", "#define TWICE(x) ((x) * 3)\nint g(void) { return TWICE(3); }"},
        {"char *s = \"kept only if good\";\nint h(void) { return \"x\"[0] + nope(); }",
         "Error line 2: Undeclared identifier nope\n", "char *s = \"kept only if good\"; int h(void) { return 1; }"},
        {"struct point { int x, y; };\nstruct point p;\nint k(void) { return p.z; }",
         "Error line 3: Illegal structure operation\n", "struct point { int x, y; }; struct point p; int k(void) { return p.y; }"},
        {"enum e { A, B };\nint table[B + 1];\nint m(void) {\n  int a;\n  a = 1;\n  int b;\n  return a;\n}",
         "Error line 6: Unexpected declaration\n", "enum e { A, B }; int table[B + 1]; int m(void) { return A; }"},
        {"int n(int v) {\n  switch (v) {\n  case 1: return 1;\n  case 1: return 2;\n  }\n  return 0;\n}",
         "Error line 4: Duplicate case in switch\n", "int n(int v) { return v; }"},
        {"double d;\nint q(void) {\n  goto missing;\n}", "Error line 4: Missing label `missing' defined at line 0\n",
         "double d; int q(void) { return 1; }"},
        {"int r(void) { return 1; }\nint r(void) { return 2 }",
         "Warning line 2: Function Re-definition of r\nError line 2: Expected  ;\n", "int r(void) { return 3; }"},
        {"typedef struct { int a; } T;\nT t;\nint u(void) { return t.a + ; }", "Error line 3: Illegal operator\n",
         "typedef struct { int a; } T; T t; int u(void) { return t.a; }"},
        {"int w(int a, int b) { return a; }\nint x(void) { return w(1); }",
         "Error line 2: Wrong number of arguments for w\n", "int w(int a, int b) { return a; } int x(void) { return w(1, 2); }"},
        {"int y(void) { return 1; }\n{ int local[3]; local[0] = y(); y() = 2; }", "Error line 2: Illegal assignment operation\n",
         "int y(void) { return 1; } { int local[3]; local[0] = y(); }"},
        {"struct node { struct node *next; int v; };\nstruct node list;\nint bad(void) { return list.w; }",
         "Error line 3: Illegal structure operation\n",
         "struct node { struct node *next; int v; }; struct node list; int bad(void) { return list.v; }"},
        {"int big = 2147483647 + 1;", "Error line 1: Ilegal value specified (min=-2147483648, max=2147483647)\n", "int big = 1;"},
        {"int z(void) {\n  return 1;\n", "Error line 2: Expected }\n", "int z(void) { return 1; }"},
        // A typedef name owns no storage, a const one no more than another.
        {"struct S { int a; };\ntypedef const struct S R;\nconst R r = { 4 };\nint v(void) { return nothing; }",
         "Error line 4: Undeclared identifier nothing\n",
         "struct S { int a; }; typedef const struct S R; const R r = { 4 }; int v(void) { return r.a; }"},
        {"typedef const union { int i; char c; } U;\nint v(void) { return nothing; }",
         "Error line 2: Undeclared identifier nothing\n",
         "typedef const union { int i; char c; } U; int v(void) { return 1; }"},
        {"typedef const int A3[3];\nA3 a = { 1, 2, 3 };\nint v(void) { return nothing; }",
         "Error line 3: Undeclared identifier nothing\n", "typedef const int A3[3]; A3 a = { 1, 2, 3 }; int v(void) { return a[2]; }"},
    };
    for (const Case &c : cases) {
        // Destroys the old compiler first; the assignment alone would build the new one while the
        // old was still alive, and the snapshot reads global state.
        compiler.reset();
        compiler = std::make_unique<ScriptCompiler>();
        // Taken after construction, so whatever a new compiler sets up is on both sides of the
        // comparison.
        Snapshot before = snapshot(compiler->environment());
        EXPECT_FALSE(compiler->compile(c.text)) << c.text;
        EXPECT_EQ(compiler->messages(), c.messages) << c.text;
        EXPECT_EQ(snapshot(compiler->environment()), before) << c.text;
        EXPECT_TRUE(compiler->compile(c.redo)) << c.redo << "\n" << compiler->messages();
        // No warning may appear either: an r left over from its failed text would bring up the
        // re-definition message shown in the table.
        EXPECT_EQ(compiler->messages(), "") << c.redo;
    }
}

TEST_F(CompilerFixture, AFailedTextDoesNotTouchWhatEarlierTextsDeclared) {
    ASSERT_TRUE(compiler->compile("int kept = 7; int twice(int v) { return v * 2; } char *text = \"old\";"));
    // Already holds kept, twice, text and the literal, so the comparison fails if the bad text
    // removes one of them as well as if it adds something.
    Snapshot before = snapshot(compiler->environment());
    // The declaration of another is complete before use fails, yet it has to go too.
    EXPECT_FALSE(compiler->compile("int another = 1; int use(void) { return twice(kept) + undefined; }"));
    EXPECT_EQ(snapshot(compiler->environment()), before);
    EXPECT_EQ(value_of("twice(kept);"), 14);
    EXPECT_EQ(output_of("out_s(text);"), "old\n");
}

TEST_F(CompilerFixture, OnlyTheFirstErrorOfAStatementIsReported) {
    // The first unknown name ends its statement, so c and d bring no message, and compiling goes
    // on at the next statement: two messages for four unknown names.
    EXPECT_EQ(messages_of("int a; a = b + c + d;\nint e; e = f + 1;"),
              "Error line 1: Undeclared identifier b\nError line 2: Undeclared identifier f\n");
}
