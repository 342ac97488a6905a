// Hostile texts: deep nesting of every recursive construct, very long
// initialisers, switches, functions, expressions and literals, undefined
// labels and huge arrays. Each ends in a message or in the right result,
// never in a crash or a hang; the compile time of such texts grows linearly
// (bench_compiler measures it).
#include "CompilerFixture.h"
#include "support/HeapCount.h"
#include "support/SanitizedBuild.h"
#include "../text/runaway_macros.h"

#include <string>

namespace {

using runaway::repeat;

bool reports(const std::string &messages, const char *what) {
    return messages.find(what) != std::string::npos;
}

// Structs t1 to t<depth>, each holding the one before, and one initialised
// with as many braces.
std::string braced_initialiser(int depth) {
    std::string text = "struct t0 { int x; }; ";
    for (int i = 1; i <= depth; i++)
        text += "struct t" + std::to_string(i) + " { struct t" + std::to_string(i - 1) + " m; }; ";
    return text + "struct t" + std::to_string(depth) + " v = " + repeat("{", depth + 1) + "12" + repeat("}", depth + 1) +
           "; v" + repeat(".m", depth) + ".x;";
}

// A struct body in a struct body, `depth` deep.
std::string nested_struct_bodies(int depth) {
    std::string text;
    for (int i = 0; i < depth; i++)
        text += "struct s" + std::to_string(i) + " { ";
    return text + "int x;" + repeat(" } m;", depth - 1) + " } w; 13;";
}

// Every recursive construct, as a text of `depth` levels whose value is
// known: each nests as deep as the compiler's stack allows.
struct Nest {
    const char *name;
    std::string (*text)(int depth);
    int32_t value;
    int refused_depth;  // deep enough to pass the stack of the release build
};

const Nest kNests[] = {
    {"parentheses", [](int n) { return repeat("(", n) + "1" + repeat(")", n) + ";"; }, 1, 100000},
    {"calls", [](int n) { return "int up(int x) { return x + 1; } " + repeat("up(", n) + "0" + repeat(")", n) + ";"; },
     256, 100000},
    {"negations", [](int n) { return "int c = 0; " + repeat("!(", n) + "c" + repeat(")", n) + ";"; }, 0, 100000},
    {"right operands", [](int n) { return "int r = 1; " + repeat("r + (", n) + "r" + repeat(")", n) + ";"; }, 257,
     100000},
    {"indexes", [](int n) { return "int ix[1]; " + repeat("ix[", n) + "0" + repeat("]", n) + ";"; }, 0, 100000},
    {"blocks", [](int n) { return "int f(void) { " + repeat("{ ", n) + repeat("} ", n) + "return 2; } f();"; }, 2,
     100000},
    {"ifs", [](int n) { return "int g(int x) { " + repeat("if (x) ", n) + "x = 3; return x; } g(1);"; }, 3, 100000},
    {"loops", [](int n) { return "int h(int x) { " + repeat("while (x) ", n) + "x--; return x + 4; } h(1);"; }, 4,
     100000},
    {"declarator parentheses", [](int n) { return "int " + repeat("(", n) + "deep" + repeat(")", n) + " = 5; deep;"; },
     5, 400000},
    {"assignments", [](int n) { return "int a; a = " + repeat("a = ", n) + "6; a;"; }, 6, 100000},
    {"unary minus", [](int n) { return "int b = 7; " + repeat("- ", n) + "b;"; }, 7, 100000},
    {"logical not", [](int n) { return "int c2 = 8; " + repeat("!", n) + "c2;"; }, 1, 100000},
    {"casts", [](int n) { return "int d = 9; " + repeat("(int)", n) + "d;"; }, 9, 200000},
    {"address and indirection", [](int n) { return "int e = 10; int *p = &e; " + repeat("*&", n) + "e;"; }, 10,
     100000},
    {"conditionals", [](int n) { return "1 ? " + repeat("1 ? ", n) + "11" + repeat(" : 2", n) + " : 3;"; }, 11, 100000},
    {"initialiser braces", braced_initialiser, 12, 100000},
    {"struct bodies", nested_struct_bodies, 13, 100000},
    {"function parameters",
     [](int n) { return "int f2(int " + repeat("(*", n) + "p" + repeat(")(int)", n) + "); 14;"; }, 14, 400000},
    {"sizeof", [](int n) { return "int u; sizeof " + repeat("sizeof ", n) + "u;"; }, 4, 100000},
};

}  // namespace

// 256 levels of each compile and give their value (a count of 256
// recursive steps stopped calls at 85, negations at 80 and parentheses at
// 127); a nest far past the stack is refused with the stack's message, and
// the interpreter stays usable.
TEST_F(CompilerFixture, EveryNestCompilesAsDeepAsTheStackAllows) {
    for (const Nest &nest : kNests) {
        SCOPED_TRACE(nest.name);
        compiler = nullptr;
        compiler = std::make_unique<ScriptCompiler>();
        EXPECT_EQ(value_of(nest.text(256)), nest.value);
        compiler = nullptr;
        compiler = std::make_unique<ScriptCompiler>();
        // The sanitizers' frames are larger: a quarter of the depth passes
        // their stack.
        EXPECT_FALSE(compiler->compile(nest.text(kSanitizedBuild ? nest.refused_depth / 4 : nest.refused_depth)));
        EXPECT_TRUE(reports(compiler->messages(), "Nesting too deep for the compiler's stack"))
            << compiler->messages().substr(0, 200);
        EXPECT_EQ(value_of("2 + 3;"), 5);
    }
}

// A run of stars or array suffixes is a loop, and the type it builds is
// walked in loops: twenty thousand of either compile, as gcc compiles them
// (a count stopped them at 512); an array too large is refused.
TEST_F(CompilerFixture, LongStarRunsAndArraySuffixesCompile) {
    EXPECT_EQ(value_of("int " + repeat("*", 20000) + "p; int " + repeat("*", 20000) +
                       "q; q = p; p = q; sizeof(p) + (p == q);"),
              13);
    EXPECT_EQ(value_of("char a" + repeat("[1]", 20000) + "; sizeof(a) + sizeof(a" + repeat("[0]", 1000) + ");"), 2);
    EXPECT_TRUE(reports(messages_of("int big" + repeat("[2]", 20000) + ";"), "Ilegal array size specified"));
}

TEST_F(CompilerFixture, LongFlatConstructsCompileCorrectly) {
    // A 2,000-case switch.
    std::string text = "int pick(int k) { switch (k) {";
    for (int i = 0; i < 2000; i++)
        text += " case " + std::to_string(i * 3) + ": return " + std::to_string(i) + ";";
    text += " default: return -1; } }";
    ASSERT_TRUE(compiler->compile(text)) << compiler->messages().substr(0, 200);
    EXPECT_EQ(value_of("pick(0) + pick(5997) * 10 + pick(4);"), 19990 - 1);
    // A 50,000-element initialiser inside a function and at file scope.
    text = "int local_sum(void) { int v[] = {" + repeat("1,", 50000) + "1 }; int i, s; s = 0;"
           "for (i = 0; i < sizeof(v) / sizeof(v[0]); i++) s += v[i]; return s; }";
    ASSERT_TRUE(compiler->compile(text)) << compiler->messages().substr(0, 200);
    EXPECT_EQ(value_of("local_sum();"), 50001);
    // A long sum of constants folds; a long sum of variables compiles.
    EXPECT_EQ(value_of(repeat("1 + ", 100000) + "1;"), 100001);
    EXPECT_EQ(value_of("int x; x = 2; " + repeat("x + ", 50000) + "x;"), 100002);
    // A long string literal.
    EXPECT_EQ(value_of("sizeof(\"" + repeat("abcdefghij", 20000) + "\");"), 200001);
}

TEST_F(CompilerFixture, AOneMegabyteFunctionCompilesAndRuns) {
    std::string text = "int big(int x) { int a, b; a = x; b = 0;";
    int statements = 0;
    while (text.size() < (1 << 20)) {
        text += " if (a > 3) { b = b + a % 7; a = a - 1; } else { a = a + 5; b++; }";
        statements++;
    }
    text += " return b; }";
    ASSERT_TRUE(compiler->compile(text)) << compiler->messages().substr(0, 200);
    // The same in C.
    int a = 10, b = 0;
    for (int i = 0; i < statements; i++) {
        if (a > 3) {
            b = b + a % 7;
            a = a - 1;
        } else {
            a = a + 5;
            b++;
        }
    }
    EXPECT_EQ(value_of("big(10);"), b);
}

TEST_F(CompilerFixture, ManyUndefinedLabelsEndInAMessage) {
    std::string text = "int f(void) {";
    for (int i = 0; i < 3000; i++)
        text += " goto nowhere" + std::to_string(i) + ";";
    text += " return 0; }";
    EXPECT_FALSE(compiler->compile(text));
    EXPECT_TRUE(reports(compiler->messages(), "Missing label `nowhere"));
    EXPECT_EQ(value_of("1;"), 1);
}

TEST_F(CompilerFixture, HugeArraysAreRefusedCleanly) {
    EXPECT_EQ(messages_of("int a[2000000000];"), "Error line 1: Ilegal array size specified (max=2147483647 bytes)\n");
    compiler = nullptr;
    compiler = std::make_unique<ScriptCompiler>();
    // Larger than the script space: the allocator refuses the storage.
    EXPECT_TRUE(reports(messages_of("char b[2000000000];"), "Error line 1: "));
    compiler = nullptr;
    compiler = std::make_unique<ScriptCompiler>();
    // A local one: the frame block is refused when the function runs.
    ASSERT_TRUE(compiler->compile("int f(void) { char c[2000000000]; c[5] = 1; return c[5]; }"));
    compiler->compile("f();");
    EXPECT_TRUE(reports(compiler->messages(), "Not enough script memory for a frame"));
    EXPECT_EQ(value_of("4 * 4;"), 16);
}

TEST_F(CompilerFixture, GarbageEndsInMessages) {
    const std::string garbage[] = {
        ")))(((", "}}}}", "int int int", "= = = ;", "struct struct;", "enum { , , }", "int f( ;",
        "case 1: default:", "a ? b : ;", "\"unterminated", "'x", "@ @ @", ":", "int f(void) { return }",
        "int (*)(int) x;", "typedef 5;", "sizeof;", "&;", "x[;", "f(,);", "int a[] = { 1, , 2 };",
        // Texts the fuzz target found, each once a use of freed memory.
        " {int e(double(g)()){g(",
        "void sp(struct a)void sp(struct",
        "void g(int by)by",
        "struct{struct point;;struct point a",
        "list[s;void step(struct*list;void step(; list[i].t",
        "typedef(*operation)(int,r;\n\noperation table[;int(*operation)(int, i;\noperation table[3",
        "double w(double*g(double g",
        ".J.J.J.Ih(!!!!!!!!!!.E)J.J.JNJEEEE.I.EE!!!!!!EE.I>.$0sl",
    };
    for (const std::string &text : garbage) {
        compiler = nullptr;
        compiler = std::make_unique<ScriptCompiler>();
        compiler->compile(text);
        EXPECT_NE(compiler->messages(), "") << text;
        EXPECT_EQ(value_of("7;"), 7) << text;
    }
}

// Two descriptors of the same self-referring shape compare equal without
// following their pointers round for ever (found by the fuzz target).
TEST_F(CompilerFixture, SelfReferringStructsOfTheSameShapeCompare) {
    compiler->compile("struct node { int v; struct node *next; } outer;");
    EXPECT_EQ(value_of("int f(void) { struct node { int v; struct node *next; } inner;"
                       " inner.v = 3; inner.next = 0; outer = inner; return outer.v; } f();"),
              3);
    // Mutually referring pairs too.
    compiler->compile("struct a1 { struct b1 *b; int k; }; struct b1 { struct a1 *a; };"
                      "struct a1 left;");
    EXPECT_EQ(value_of("int g(void) { struct b1; struct a1 { struct b1 *b; int k; } right;"
                       " struct b1 { struct a1 *a; }; right.k = 5; left = right; return left.k; } g();"),
              5);
    // A differing member deep in the cycle still tells them apart.
    EXPECT_TRUE(reports(messages_of("int h(void) { struct node { int v; struct node *next; char c; } other;"
                                    " outer = other; return 0; }"),
                        "Error line 1: "));
}

// A member of an incomplete struct is refused and left out, so the struct
// cannot come to contain itself once the other is completed; an initialiser
// walk over such types ended in no time before (found by the fuzz target).
TEST_F(CompilerFixture, RefusedMembersCannotMakeAStructContainItself) {
    EXPECT_EQ(messages_of("struct A; struct B { struct A a; int x; };\n"
                          "struct A { struct B b; int y; };\n"
                          "struct A v = { 1, 2 };"),
              "Error line 1: Illegal Struct/Union member\n");
    compiler = nullptr;
    compiler = std::make_unique<ScriptCompiler>();
    EXPECT_EQ(messages_of("struct C; struct D { struct C c[2]; int x; };\n"
                          "struct C { struct D d; int y; };\n"
                          "struct C w = { 1, 2 };"),
              "Error line 1: Incomplete data type for struct/union member c\n");
    EXPECT_EQ(value_of("7;"), 7);
}

// A struct initialiser that reads nothing for a member stops there instead
// of trying every scalar of a large nested struct.
TEST_F(CompilerFixture, AnInitialiserThatReadsNothingStops) {
    std::string text = "struct S0 { int a; int b; };\n";
    for (int i = 1; i < 20; i++)
        text += "struct S" + std::to_string(i) + " { struct S" + std::to_string(i - 1) + " a; struct S" +
                std::to_string(i - 1) + " b; };\n";
    ASSERT_TRUE(compiler->compile(text)) << compiler->messages();
    EXPECT_FALSE(compiler->compile("struct S19 big = { 1, 2"));
    EXPECT_NE(compiler->messages(), "");
    EXPECT_FALSE(compiler->compile("struct S19 big = { 1 2 ) 3 };"));
    EXPECT_EQ(value_of("struct S19 two = { 1, 2 }; two.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.b;"), 2);
}

// A parameter list costs what its parameters hold: the heap its compile
// allocates (copies of a growing array included) grows fourfold with four
// times the parameters, not sixteenfold. The list is refused past its limit,
// which the message names.
TEST_F(CompilerFixture, ALongParameterListCompilesInLinearWorkUpToItsNamedLimit) {
    auto parameters = [](int n) {
        std::string list = "int p0";
        for (int i = 1; i < n; i++)
            list += ", int p" + std::to_string(i);
        return list;
    };
    if (HeapCounted()) {
        auto allocated = [&](int n, const char *name) {
            std::string text = "int " + std::string(name) + "(" + parameters(n) + ") { return p0 + p" +
                               std::to_string(n - 1) + "; }";
            uint64_t before = ThreadHeapBytesAllocated();
            EXPECT_TRUE(compiler->compile(text)) << compiler->messages().substr(0, 200);
            return ThreadHeapBytesAllocated() - before;
        };
        uint64_t small = allocated(1000, "few"), large = allocated(4000, "many");
        EXPECT_LT(large, 6 * small) << small << " bytes for 1000 parameters, " << large << " for 4000";
    }
    EXPECT_EQ(value_of("int most(" + parameters(4096) + ") { return p4095; } 1;"), 1);
    EXPECT_TRUE(reports(messages_of("int over(" + parameters(4097) + ") { return p0; }"),
                        "Too many parameters (max=4096)"));
}

namespace {

// A function of `count` int locals (and an array, which takes a cell and
// puts the frame block's address in the cell after the last) whose value
// uses the first and the last.
std::string many_locals(int count, bool array) {
    std::string name = "many" + std::to_string(count) + (array ? "a" : "");
    std::string text = "int " + name + "(void) {\n";
    if (array)
        text += "int arr[2];\n";
    for (int i = 0; i < count; i++)
        text += "int v" + std::to_string(i) + ";\n";
    text += "v0 = 1; v" + std::to_string(count - 1) + " = 2;\n";
    if (array)
        text += "arr[1] = 4;\n";
    return text + "return v0 + v" + std::to_string(count - 1) + (array ? " + arr[1]" : "") + "; }\n" + name + "();";
}

}  // namespace

// The code reaches a frame's cells by indexes below 65,536: a function of
// as many cells compiles and runs, and one of more is refused when it
// compiles, with a message (it compiled, and its code was refused as it
// first ran: "Compilation error (1038)").
TEST_F(CompilerFixture, AFunctionOfMoreCellsThanTheCodeReachesIsRefusedWhenItCompiles) {
    EXPECT_EQ(value_of(many_locals(65536, false)), 3);
    EXPECT_EQ(value_of(many_locals(65534, true)), 7);
    struct Refused {
        int count;
        bool array;
        const char* message;
    };
    for (const Refused& refused : {Refused{65537, false, "Too many local variables (max=65536)"},
                                   Refused{65535, true, "Too many local variables (max=65535)"}}) {
        SCOPED_TRACE(refused.count);
        compiler = nullptr;
        compiler = std::make_unique<ScriptCompiler>();
        EXPECT_FALSE(compiler->compile(many_locals(refused.count, refused.array)));
        EXPECT_TRUE(reports(compiler->messages(), refused.message)) << compiler->messages().substr(0, 200);
        EXPECT_FALSE(reports(compiler->messages(), "Compilation error"));
    }
}
