// Initialisers: static images, unsized growth, char arrays from literals,
// union and struct braces, static pointers from addresses and function names,
// and the code of local initialisers.
#include "CompilerFixture.h"
#include "GccOracle.h"

#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/driver/environment.h"

#include <cstdio>
#include <vector>

// Compiles short declarations and checks what they leave behind: object values, sizes, exact
// diagnostics and the generated listing. Within a test the calls share one compiler, so an object
// declared by one call can be read by a later one, and the order of the calls matters. Tests whose
// cases reuse the same names drop that compiler and go through fresh_messages_of instead. Sums
// weight their terms by powers of ten where they can, so a misplaced element changes the result
// and shows which one went wrong.
TEST_F(CompilerFixture, UnsizedArrayGetsItsLengthAndStorage) {
    ASSERT_TRUE(compiler->compile("int a[] = { 4, 5, 6 };"));
    Symbol *a = symbol_lookup(NAME_SPACE_ORDINARY, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type->length, 3u);
    EXPECT_EQ(value_of("sizeof(a);"), 12);
    EXPECT_EQ(value_of("a[0] * 100 + a[1] * 10 + a[2];"), 456);
    // The storage was filled when the text was compiled: no code ran.
    EXPECT_EQ(compiler->top_level_listing().find("661"), std::string::npos);
}

TEST_F(CompilerFixture, LongUnsizedInitialiserGrowsLinearly) {
    std::string text = "int big[] = {";
    for (int i = 0; i < 50000; i++)
        text += std::to_string(i % 1000) + ",";
    // The loop leaves a comma after its last value, so the 7 becomes element 50000 and the length
    // 50001.
    text += "7 };";
    ASSERT_TRUE(compiler->compile(text)) << compiler->messages().substr(0, 200);
    EXPECT_EQ(value_of("sizeof(big) / sizeof(big[0]);"), 50001);
    // Reads the last two elements: 49999 % 1000 is 999, and the final 7 adds 7000, giving 7999.
    EXPECT_EQ(value_of("big[49999] + big[50000] * 1000;"), 7999);
}

TEST_F(CompilerFixture, CharArraysFromLiterals) {
    // The literal needs six bytes and the array has three. This is a warning and not an error, so
    // short_one exists for the next check.
    EXPECT_EQ(messages_of("char short_one[3] = \"abcde\";"), "Warning line 1: Array of chars is too long\n");
    // The first three characters are kept and no terminator fits, so the array must not be printed
    // as a string.
    EXPECT_EQ(value_of("short_one[0] + short_one[2];"), 'a' + 'c');
    // Five characters and the terminator make six, since an unsized array makes room for both.
    EXPECT_EQ(value_of("char whole[] = \"abcde\"; sizeof(whole);"), 6);
    EXPECT_EQ(output_of("char fits[8] = \"hi\"; out_s(fits); out_i(fits[2]);"), "hi\n0\n");
}

TEST_F(CompilerFixture, BracelessRowsAndTooManyInitialisers) {
    // A flat list fills row by row: m[0][1] is 2 and m[1][0] is 3, hence 23.
    EXPECT_EQ(value_of("int m[2][2] = { 1, 2, 3, 4 }; m[0][1] * 10 + m[1][0];"), 23);
    EXPECT_EQ(messages_of("int n[2][2] = { 1, 2, 3, 4, 5 };"), "Error line 1: Too many initialisers\n");
    EXPECT_EQ(messages_of("int z[] = 5;"), "Error line 1: missing { in initialisation of an array\n");
    EXPECT_EQ(messages_of("double d[2] = \"no\";"), "Error line 1: Illegal initialisation\n");
}

// As in C, a scalar's initialiser may stand in braces, whole or as an
// element's, and a char array's string literal too; each gives what the
// form without braces gives, at file scope, in a function and as a const.
TEST_F(CompilerFixture, ScalarsAndStringsMayStandInBraces) {
    // The pieces join into a single source line. The weights in f keep its six initialisers apart
    // in one printed number.
    const char *text =
        "char g[9] = {\"dyf\"}; char gu[] = {\"abcd\",}; unsigned ug = {72}; typedef short T3;"
        "const T3 g2 = {-52}; int gi = {5,}; struct s { char n[6]; int v; } s = {{\"xy\"}, {3}};"
        "int arr[3] = {{1}, 2, {3}}; char gs[2][4] = {{\"ab\"}, \"cd\"}; static int st = {9};"
        "int f(void) { int x = {4}; static int y = {6}; const int z = {7}; char loc[5] = {\"hi\"};"
        "  struct s ls = {{\"q\"}, {8}}; return x + y * 10 + z * 100 + loc[1] * 1000 + ls.n[0] * 100000 + ls.v; }"
        "int main(void) {"
        "  out_s(g); out_s(gu); out_i(sizeof(gu)); out_i(ug); out_i(g2); out_i(gi); out_s(s.n); out_i(s.v);"
        "  out_i(arr[0] * 100 + arr[1] * 10 + arr[2]); out_s(gs[0]); out_s(gs[1]); out_i(st); out_i(f());"
        "  return 0; }"
        "main();";
    // The last number is f(): 4 + 6 * 10 + 7 * 100 + 'i' (105) * 1000 + 'q' (113) * 100000 + 8 =
    // 11405772. The 5 after abcd is sizeof(gu), four characters and the terminator; the trailing
    // comma adds no element.
    EXPECT_EQ(output_of(text), "dyf\nabcd\n5\n72\n-52\n5\nxy\n3\n123\nab\ncd\n9\n11405772\n");
    EXPECT_EQ(compiler->messages(), "");
    if (gcc_oracle_available()) {
        std::string program = text;
        // The interpreter runs the closing call as a top-level statement, but a C program enters
        // main by itself. The cut is made by length, so the text must go on ending in exactly this
        // call.
        program.resize(program.size() - std::string("main();").size());
        EXPECT_EQ(gcc_oracle_run(program), std::optional<std::string>("dyf\nabcd\n5\n72\n-52\n5\nxy\n3\n123\nab\ncd\n9\n11405772\n"));
    }
}

TEST_F(CompilerFixture, UnionBracesFillTheFirstMember) {
    // 258 is 1 * 256 + 2 and goes into the short. With the low byte first, c[0] is 2 and c[1] is
    // 1, giving 12. Had the braces filled c, the bytes would differ.
    EXPECT_EQ(value_of("union u { short s; char c[4]; } v = { 258 }; v.c[0] + v.c[1] * 10;"), 2 + 10);
}

TEST_F(CompilerFixture, StaticInitialisersNeedConstants) {
    // The fixture's compiler is gone from here on, so the checks below must not use it.
    compiler.reset();
    EXPECT_EQ(fresh_messages_of("int g; static int s = g;"), "Error line 1: Expected constant expression as an initialiser\n");
    // An automatic variable has no fixed address at compile time, so its address cannot fill
    // static storage.
    EXPECT_EQ(fresh_messages_of("int f(void) { int l; static int *p = &l; return 0; }"),
              "Error line 1: Illegal initialization: illegal address operation\n");
    // q is itself a variable: adding to it means reading its value, unlike the address of a static
    // object.
    EXPECT_EQ(fresh_messages_of("int *q; static int *p = q + 1;"),
              "Error line 1: Expected constant expression as an initialiser\n");
    // This is a block outside a function. The same braces are accepted for locals of a function
    // body, as LocalInitialisersInsideFunctions shows.
    EXPECT_EQ(fresh_messages_of("{ int local[2] = { 1, 2 }; }"),
              "Error line 1: Initialisation not supported for non scalar local types\n");
    EXPECT_EQ(fresh_messages_of("enum e { A } list[2] = { A, A };"), "Error line 1: Unknown initialiserXXX\n");
}

TEST_F(CompilerFixture, StaticPointersFromAddressesFold) {
    compiler->compile("int g = 5; int arr[4] = { 1, 2, 3, 4 }; struct s { int a, b; } rec = { 7, 8 };"
                      "static int *pg = &g; static int *pa = &arr[2]; static int *pb = &rec.b; static int *pc = arr;");
    EXPECT_EQ(compiler->messages(), "");
    EXPECT_EQ(compiler->top_level_listing(), "400");  // no code: the addresses were folded
    // The four pointers cover a plain object, an element inside an array, a member at an offset
    // and an array name. They read 5, 3, 8 and 4, so the sum is 5384.
    EXPECT_EQ(value_of("*pg * 1000 + *pa * 100 + *pb * 10 + pc[3];"), 5000 + 300 + 80 + 4);
}

TEST_F(CompilerFixture, LocalInitialisersInsideFunctions) {
    compiler->compile("int f(int k) { struct p { int x, y; } q = { 3, 4 }; int v[] = { 1, 2, 3 }; "
                      "const int c = 5; int i = k * 2; return q.x * q.y + v[2] + c + i + sizeof(v); }");
    std::string code = function_listing("f");
    // One 661 is expected for each of the two braced locals, q and v; the scalars c and i must add
    // none.
    EXPECT_EQ(opcode_count(code, 661), 2) << code;
    // With k = 1 the terms are 3 * 4, v[2], c, i = 1 * 2 and the 12 bytes of v, together 34.
    EXPECT_EQ(value_of("f(1);"), 12 + 3 + 5 + 2 + 12);
    // Each call copies the images again.
    compiler->compile("int g(void) { int v[2] = { 1, 2 }; v[0]++; return v[0]; }");
    // Each call raises a new 1 to 2, so the sum is 4. If the increment reached the image itself,
    // the second call would return 3 and the sum would be 5.
    EXPECT_EQ(value_of("g() + g();"), 4);
}

TEST_F(CompilerFixture, FunctionNamesInitialisePointersAsAnAssignmentDoes) {
    ASSERT_TRUE(compiler->compile("int f1(int a, int b) { return a + b; } int f2(int a, int b) { return a * b; }"
                                  "struct ops { int (*op)(int, int); int n; }; int (*assigned)(int, int); void (*assigned_out)(long);"));
    // Static storage takes the names' addresses while it is compiled: no code.
    compiler->compile("static int (*g)(int, int) = f1; static int (*ga)(int, int) = &f1;"
                      "int (*tab[2])(int, int) = { f1, &f2 }; struct ops o = { f2, 10 };"
                      "struct ops nested[2][1] = { { { f1, 1 } }, { { f2, 2 } } }; static void (*lib)(long) = out_i;");
    EXPECT_EQ(compiler->messages(), "");
    EXPECT_EQ(compiler->top_level_listing(), "400");
    // The calls return 5, 1, 6, 20 and 6, so a pointer holding the wrong function changes the sum.
    EXPECT_EQ(value_of("g(2, 3) * 10000 + ga(0, 1) * 1000 + tab[1](2, 3) * 100 + o.op(2, o.n) + nested[1][0].op(3, 2);"),
              50000 + 1000 + 600 + 20 + 6);
    EXPECT_EQ(output_of("lib(42);"), "42\n");
    // Every word the initialisers stored is the one the assignment stores.
    const char *same = "long *a = (long *)&%s, *b = (long *)&%s; %s = %s;"
                       "(a[0] == b[0]) + (a[1] == b[1]) + (a[2] == b[2]) + (a[0] != 0) * 10;";
    const struct {
        const char *object, *name, *assigned;
    } stored[] = {{"g", "f1", "assigned"},      {"ga", "f1", "assigned"},
                  {"tab[0]", "f1", "assigned"}, {"tab[1]", "f2", "assigned"},
                  {"o.op", "f2", "assigned"},   {"nested[0][0].op", "f1", "assigned"},
                  {"lib", "out_i", "assigned_out"}};
    for (const auto &c : stored) {
        char text[256];
        // The order follows the format: the object and the pointer to compare, then the
        // assignment's target and the function name. The assignment runs before the words are
        // compared.
        std::snprintf(text, sizeof text, same, c.object, c.assigned, c.assigned, c.name);
        // Three equal words give 3 and a first word that is not zero adds 10. Without that last
        // term two null pointers would pass as equal.
        EXPECT_EQ(value_of(text), 13) << c.object;
    }
    // Inside a function: an automatic table and struct (their images) and a
    // static pointer.
    EXPECT_EQ(value_of("int fl(int k) { int (*t[2])(int, int) = { f2, &f1 }; static int (*s)(int, int) = f2;"
                       "struct ops q = { f1, 3 }; return t[k](2, 3) * 100 + s(1, 4) * 10 + q.op(q.n, -3); }"
                       "fl(0) * 1000 + fl(1);"),
              640 * 1000 + 540);
}

TEST_F(CompilerFixture, FunctionPointerInitialisersStillNeedConstants) {
    compiler.reset();
    const std::string functions = "int f1(int a, int b) { return a; } int (*pick(void))(int, int) { return f1; }"
                                  "int (*g)(int, int) = f1; struct ops { int (*op)(int, int); int n; };\n";
    const char *constant = "Error line 2: Expected constant expression as an initialiser\n";
    const char *illegal = "Error line 2: Illegal initialization: illegal address operation\n";
    // Reading the static g, calling pick or storing a function name in a long is not a constant;
    // reading the automatic l gets the address message instead, even for an automatic array's
    // image.
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"static int (*h)(int, int) = g;", constant},
        {"int (*t[2])(int, int) = { f1, g };", constant},
        {"struct ops o = { pick(), 1 };", constant},
        {"static int (*h)(int, int) = pick();", constant},
        {"static long n = f1;", constant},
        {"int f(void) { int (*l)(int, int) = f1; static int (*s)(int, int) = l; return 0; }", illegal},
        {"int f(void) { int (*l)(int, int) = f1; int (*t[1])(int, int) = { l }; return 0; }", illegal},
    };
    // Cases reuse names such as h, t and f, so each is compiled afresh together with the shared
    // declarations.
    for (const auto &c : cases)
        EXPECT_EQ(fresh_messages_of(functions + c.text), c.message) << c.text;
}

TEST_F(CompilerFixture, OnlyConstObjectsCopyWholeIntoStaticAndBracedInitialisers) {
    // A const object's bytes are fixed once it is compiled, so static
    // storage and a local's image may take them; another object's bytes may
    // change before the image is used, and bytes beyond a const object are
    // none of its own.
    ASSERT_TRUE(compiler->compile("struct p { int x, y; }; const struct p cp = { 1, 2 };"
                                  "const struct p ca[2] = { { 3, 4 }, { 5, 6 } }; struct p vp = { 7, 8 };"
                                  "union w { int i; double d; }; union n { char c; }; const union n cn = { 9 };"));
    EXPECT_EQ(compiler->messages(), "");
    const char *constant = "Error line 1: Expected constant expression as an initialiser\n";
    const char *illegal = "Error line 1: Illegal initialisation\n";
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"struct p a1[1] = { vp };", constant},
        {"int f1(void) { struct p a[2] = { cp, vp }; return a[0].x; }", constant},
        {"struct p a2[1] = { ca[2] };", illegal},
        {"struct p a3[1] = { ca[-1] };", constant},
        {"union w a4 = cn;", illegal},  // any two unions are one type, but cn has too few bytes
    };
    // These cases need cp, ca, vp and cn from above, so they stay in the shared compiler and each
    // declares a name of its own.
    for (const auto &c : cases)
        EXPECT_EQ(messages_of(c.text), c.message) << c.text;
    // s1 is {5, 6}, s2[1] is {3, 4} and s2[0] is {1, 2}: 600 + 30 + 2.
    EXPECT_EQ(value_of("static struct p s1 = ca[1]; struct p s2[2] = { cp, ca[0] }; s1.y * 100 + s2[1].x * 10 + s2[0].y;"),
              632);
    // The images hold copies: the const objects keep their bytes.
    EXPECT_EQ(value_of("int f2(void) { struct p a[1] = { cp }; a[0].x = 50; return a[0].x; } f2() + cp.x;"), 51);
}
