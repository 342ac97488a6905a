// Where the script dialect differs from C. Each test names the difference,
// shows the dialect's result and, where gcc can show it, that a C build
// gives another; the gcc corpus keeps clear of these.
#include "CompilerFixture.h"
#include "GccOracle.h"

#include <fstream>
#include <sstream>

TEST_F(CompilerFixture, DialectSafePointersHoldTheirBounds) {
    // A safe pointer is 12 bytes (address, lower and upper bound); an unsafe
    // one 4. C (gcc -m32): every pointer is 4 bytes.
    EXPECT_EQ(value_of("sizeof(char *);"), 12);
    EXPECT_EQ(value_of("sizeof(char * unsafe);"), 4);
    EXPECT_EQ(value_of("struct s { char c; char *p; }; sizeof(struct s);"), 16);
    EXPECT_EQ(output_of("char text[6]; char *p; p = text + 2; out_i(sizeof(p));"), "12\n");
}

TEST_F(CompilerFixture, DialectLongLongIsALong) {
    // `long long` declares a long: 4 bytes, 32-bit arithmetic. C: 8 bytes.
    EXPECT_EQ(value_of("sizeof(long long);"), 4);
    EXPECT_EQ(value_of("long long big; big = 65536; big = big * 65536; big == 0;"), 1);
    if (gcc_oracle_available()) {
        auto c = gcc_oracle_run("int main(void) { long long big; big = 65536; big = big * 65536; "
                                "out_i(big == 0); out_i(sizeof(long long)); return 0; }");
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(*c, "0\n8\n");
    }
}

TEST_F(CompilerFixture, DialectCastsToNarrowSignedTypesKeepTheValue) {
    // A cast to char or short does not narrow the value; the store does.
    // C: (char)300 is 44.
    EXPECT_EQ(value_of("(char)300;"), 300);
    EXPECT_EQ(value_of("int i; i = 300; (char)i;"), 300);
    EXPECT_EQ(value_of("char c; c = 300; c;"), 44);
    // Casts of a char, short or int value to the unsigned narrow types keep
    // the low bits at once.
    EXPECT_EQ(value_of("(unsigned char)i;"), 44);
    EXPECT_EQ(value_of("char sc; sc = -3; short ss; ss = -3; (unsigned short)sc * 1000 + (unsigned char)ss;"),
              65533 * 1000 + 253);
    // A function returning char returns the unnarrowed value.
    EXPECT_EQ(value_of("char f(int v) { return v; } f(300);"), 300);
}

TEST_F(CompilerFixture, DialectFloatArithmeticIsDouble) {
    // float values are held as doubles and an expression of floats is
    // computed in double; only a store rounds to float. C (SSE): in float.
    EXPECT_EQ(double_of("float f; f = 1.1f; f * 3;"), double(1.1f) * 3);
    EXPECT_EQ(double_of("float g; g = f * 3; g;"), double(float(double(1.1f) * 3)));
    if (gcc_oracle_available()) {
        auto c = gcc_oracle_run("int main(void) { float f; f = 1.1f; out_d(f * 3); return 0; }");
        ASSERT_TRUE(c.has_value());
        EXPECT_NE(*c, "3.3000000715255737\n");
    }
}

TEST_F(CompilerFixture, DialectCharacterConstantsAreChars) {
    // 'a' has type char. C: int.
    EXPECT_EQ(value_of("sizeof('a');"), 1);
}

TEST_F(CompilerFixture, DialectFoldingChecksRanges) {
    // Constant expressions are folded with range checks: an overflow is a
    // compile error (also for unsigned values going below 0). C wraps.
    EXPECT_EQ(messages_of("2147483647 + 1;"), "Error line 1: Ilegal value specified (min=-2147483648, max=2147483647)\n");
    EXPECT_EQ(messages_of("0u - 1;"), "Error line 1: Ilegal value specified (min=0, max=4294967295)\n");
    // The same computed at run time wraps.
    EXPECT_EQ(value_of("int m; m = 2147483647; m + 1;"), -2147483647 - 1);
}

TEST_F(CompilerFixture, DialectDivisionByZeroKeepsTheDividend) {
    // At run time a zero divisor sends a message and keeps the dividend.
    // C: undefined (a trap on x86).
    compiler->compile("int z; z = 0; int d; d = 17 / (z + 0);");
    EXPECT_EQ(compiler->messages(), "Illegal division by zero\n");
    EXPECT_EQ(value_of("d;"), 17);
    compiler->compile("double x; x = 2.5 / (z + 0.0);");
    EXPECT_EQ(double_of("x;"), 2.5);
}

TEST_F(CompilerFixture, DialectDeclarationsOpenABlock) {
    // Declarations must come before the statements of a block (C89). C99
    // allows them anywhere.
    EXPECT_EQ(messages_of("int f(void) { int a; a = 1; int b; return a; }"), "Error line 1: Unexpected declaration\n");
    // extern is not accepted at all.
    EXPECT_NE(messages_of("extern int e;").find("The 'extern' modifier it's not allowed."), std::string::npos);
}

TEST_F(CompilerFixture, DialectNoFileInclusion) {
    // There is no file inclusion: #include always fails.
    EXPECT_NE(messages_of("#include <stdio.h>\nint x;").find("Error"), std::string::npos);
}

TEST_F(CompilerFixture, DialectSoleVoidArgumentCountsAsNone) {
    // A void expression as the only argument counts as no argument (its call
    // still runs). C: an error.
    EXPECT_EQ(output_of("void g(void) { out_i(1); } int f(void) { return 5; } out_i(f(g()));"), "1\n5\n");
}

TEST_F(CompilerFixture, DialectSafeAndUnsafePointersDoNotMix) {
    // Pointers of the two kinds convert into each other nowhere, not even
    // through a cast. C has one kind.
    EXPECT_EQ(messages_of("int a[2]; int * unsafe u; u = a;"), "Error line 1: Casting between safe and unsafe address\n");
    EXPECT_EQ(messages_of("int * safe s; int * unsafe v; v = (int * unsafe)s;"),
              "Error line 1: Casting between safe and unsafe address\n");
}

TEST_F(CompilerFixture, DialectEnumeratorsNeedIntConstants) {
    // An enumerator's value must be an int constant: a character constant
    // is refused. C accepts any integer constant expression.
    EXPECT_EQ(messages_of("enum e { A = 'a' };"), "Error line 1: Assignment must be constant\n");
}

TEST_F(CompilerFixture, DialectUnsignedCharArraysTakeNoLiteral) {
    // Only plain char arrays are initialised from a string literal.
    EXPECT_EQ(messages_of("unsigned char u[] = \"x\";"), "Error line 1: Illegal initialisation\n");
}

TEST_F(CompilerFixture, DialectAnyTwoUnionsAreOneType) {
    // Unions compare equal whatever their members: one may be assigned to
    // another, and the assignment copies the target's size. C: incompatible
    // types.
    EXPECT_EQ(value_of("union ia { int i; char c[4]; } a; union fb { float f; unsigned u; } b;"
                       "a.i = 7; b = a; b.u;"),
              7);
    EXPECT_EQ(value_of("union ia *p; union fb *q; q = &b; p = q; p->i;"), 7);
}

TEST_F(CompilerFixture, DialectBracedLocalInitialisersTakeOnlyConstants) {
    // A local's braces are an image made when the function is compiled: a
    // value known only when it runs (a variable, a struct that is not const)
    // is refused, while a const struct is copied into the image. C: the
    // braces are evaluated at each run.
    EXPECT_EQ(output_of("struct q { int x, y; }; const struct q cq = { 1, 2 };"
                        "int g(void) { struct q a[2] = { cq, { 3, 4 } }; return a[0].y * 10 + a[1].x; } out_i(g());"),
              "23\n");
    const char *text = "struct p { int x, y; }; const struct p cp = { 1, 2 }; struct p vp = { 3, 4 };"
                       "int f(int k) { struct p a[2] = { cp, vp }; int b[2] = { k, 5 }; return a[1].y + b[0]; }"
                       "int main(void) { out_i(f(6)); return 0; }";
    compiler.reset();
    EXPECT_EQ(fresh_messages_of(text), "Error line 1: Expected constant expression as an initialiser\n"
                                       "Error line 1: Illegal initialization: illegal address operation\n");
    if (gcc_oracle_available()) {
        EXPECT_EQ(gcc_oracle_run(text), std::optional<std::string>("10\n"));
    }
}

// The rules of the scripting reference's list of the dialect's differences,
// each with the dialect's value, gcc's other one, and the form the reference
// gives for C's result, which both compilers agree on.
TEST_F(CompilerFixture, DialectRulesOfTheReferenceAndTheirCForms) {
    struct Rule {
        const char *globals;
        const char *expression;
        const char *dialect;  // what out_i prints
        const char *c_form;   // the form of C's result
        const char *quoted;   // the form as the reference quotes it, or NULL
    };
    const Rule rules[] = {
        // A value is narrowed only when it is stored.
        {"char c;", "(char)214", "214\n", "(c = 214, c)", "(c = 214, c)"},
        {"", "(unsigned char)294u", "294\n", "294u & 0xFF", "294u & 0xFF"},
        {"signed char f(void) { unsigned h = 339u; return (int)(h % 1000u); } signed char r;", "f()", "339\n",
         "(r = f(), r)", nullptr},
        {"char c;", "(c = 300)", "300\n", "(c = 300, c)", nullptr},
        // Only a char, short or int value computed at run time narrows under
        // a cast to unsigned char or short; a constant, a long or an
        // unsigned value does not.
        {"", "(unsigned char)-3", "-3\n", "-3 & 0xFF", "-3 & 0xFF"},
        {"", "(unsigned short)1396520850", "1396520850\n", "1396520850 & 0xFFFF", nullptr},
        {"long l = -3; unsigned char uc;", "(unsigned char)l", "-3\n", "(uc = l, uc)", "(uc = l, uc)"},
        {"long l = -3; unsigned short us;", "(unsigned short)l", "-3\n", "(us = l, us)", nullptr},
        {"unsigned u = 294u;", "(unsigned char)u", "294\n", "u & 0xFF", nullptr},
        {"unsigned long ul = 70000ul;", "(unsigned short)ul", "70000\n", "ul & 0xFFFF", nullptr},
        // ~ of a signed value is unsigned.
        {"int i = 5;", "~i < 0", "0\n", "(int)~i < 0", "(int)~i"},
        {"int i = 5;", "~i / 2", "2147483645\n", "(int)~i / 2", nullptr},
        {"long l = 5;", "~l < 0", "0\n", "(long)~l < 0", "(long)~l"},
        // So is ~ of an unsigned char or short, a value or a constant.
        {"unsigned char uc = 93;", "~uc / 2", "2147483601\n", "(int)~uc / 2", nullptr},
        {"", "(~(unsigned char)93) % 1048577", "1044387\n", "(int)~(unsigned char)93 % 1048577",
         "(int)~(unsigned char)93"},
        {"const unsigned char k = 93;", "~k < 0", "0\n", "(int)~k < 0", nullptr},
        {"", "~(1 && 2) < 0", "0\n", "(int)~(1 && 2) < 0", "~(1 && 2) < 0"},
        // A constant cast to unsigned char or short meets another constant,
        // or a cast value, as unsigned.
        {"", "((char)-3) / (unsigned char)2", "2147483646\n", "(int)(char)-3 / 2", "(int)(char)-3 / 2"},
        {"short s = -3;", "(short)s < (unsigned short)1", "0\n", "(int)(short)s < 1", nullptr},
        // So does a char or short constant meeting an unsigned char or short
        // value that is no variable's.
        {"unsigned short f(void) { return 1; }", "(char)-11 <= f()", "0\n", "(int)(char)-11 <= f()",
         "(char)-11 <= f()"},
        {"unsigned short us = 200;", "(short)-3 < (unsigned short)us", "0\n", "(int)(short)-3 < (unsigned short)us",
         nullptr},
        {"const unsigned char k = 79; signed char f(void) { return -127; }", "f() >= k", "1\n", "(int)f() >= k",
         nullptr},
        // The value of a prefix step of a char or short is not narrowed.
        {"unsigned short us;", "--us", "-1\n", "(--us, us)", "(--us, us)"},
        {"short s = 32767;", "++s", "32768\n", "(++s, s)", nullptr},
        {"unsigned char uc = 255;", "++uc", "256\n", "(++uc, uc)", nullptr},
        // A shift takes the type of the higher operand.
        {"int i = -20; unsigned n = 1;", "(i >> n) < 0", "0\n", "(i >> (int)n) < 0", "i >> (int)n"},
        // The branches long and unsigned of ?: meet in long.
        {"long l = -3; unsigned u = 7; int k = 1;", "(k ? l : u) < 0", "1\n", "(k ? (unsigned long)l : u) < 0",
         "k ? (unsigned long)l : u"},
        // A signed narrow branch that is no variable's meets an unsigned one
        // as wide or wider in the unsigned type.
        {"int m = -5; unsigned short u = 9; int k = 1;", "(k ? (signed char)m : (unsigned char)u) % 128", "123\n",
         "(k ? (int)(signed char)m : (unsigned char)u) % 128", "k ? (int)(signed char)m : (unsigned char)u"},
        {"int m = -5; unsigned short u = 9; int k = 1;", "(k ? (short)m : (unsigned short)u)", "65531\n",
         "(k ? (int)(short)m : (unsigned short)u)", nullptr},
        {"int m = -5; signed char sc; int k = 1;", "(k ? (sc = m) : (unsigned char)3) % 128", "123\n",
         "(k ? (int)(sc = m) : (unsigned char)3) % 128", nullptr},
    };
    std::ifstream reference_file(PEL_SCRIPTING_DOC);
    std::stringstream reference;
    reference << reference_file.rdbuf();
    for (const Rule &rule : rules) {
        if (rule.quoted) {
            EXPECT_NE(reference.str().find(std::string("`") + rule.quoted + "`"), std::string::npos) << rule.quoted;
        }
        auto program = [&](const char *expression) {
            return std::string(rule.globals) + " int main(void) { out_i(" + expression + "); return 0; }";
        };
        compiler.reset();
        compiler = std::make_unique<ScriptCompiler>();
        EXPECT_EQ(output_of(program(rule.expression) + " main();"), rule.dialect) << rule.expression;
        compiler.reset();
        compiler = std::make_unique<ScriptCompiler>();
        std::string c_result = output_of(program(rule.c_form) + " main();");
        EXPECT_NE(c_result, rule.dialect) << rule.c_form;
        if (gcc_oracle_available()) {
            EXPECT_EQ(gcc_oracle_run(program(rule.expression)), std::optional<std::string>(c_result)) << rule.expression;
            EXPECT_EQ(gcc_oracle_run(program(rule.c_form)), std::optional<std::string>(c_result)) << rule.c_form;
        }
    }
}

TEST_F(CompilerFixture, DialectRefusalsOfTheReferenceAndTheirCForms) {
    // A string literal initialises an array of char, not an array of arrays
    // of char: its braces are written down to the char array.
    EXPECT_EQ(messages_of("char a[1][1][2] = {\"x\"};"), "Error line 1: Illegal initialisation\n");
    EXPECT_EQ(value_of("char b[1][1][2] = {{\"x\"}}; b[0][0][0] * 1000 + b[0][0][1];"), 'x' * 1000);
    // A constant expression that leaves its type's range is refused; the
    // same computed from a variable wraps as in C.
    EXPECT_EQ(messages_of("unsigned u = 0x7fffffff * -1u;"), "Error line 1: Ilegal value specified (min=0, max=4294967295)\n");
    EXPECT_EQ(output_of("int f(void) { unsigned m = -1u; out_u(0x7fffffff * m); return 0; } f();"), "2147483649\n");
    // So is a comparison of a static array's addresses, which is a constant
    // too; stored in a variable first, it is not.
    EXPECT_EQ(messages_of("int g[3]; int h(void) { static int s[2]; out_u((s + 1 > s) - 2u); return 0; }"
                          "unsigned u = (g + 0 >= g + 1) - 1u;"),
              "Error line 1: Ilegal value specified (min=0, max=4294967295)\n"
              "Error line 1: Ilegal value specified (min=0, max=4294967295)\n");
    compiler.reset();
    compiler = std::make_unique<ScriptCompiler>();
    EXPECT_EQ(output_of("int g[3]; int z; int f(void) { static int s[2]; int y; y = s + 1 > s; out_u(y - 2u); return 0; }"
                        "z = g + 0 >= g + 1; out_u(z - 1u); f();"),
              "4294967295\n4294967295\n");
    // An array of an enum type, or a pointer to one, is read and written
    // through by no code; one of int is.
    compiler.reset();
    EXPECT_EQ(fresh_messages_of("enum e { A, B }; enum e ga[2]; int f(void) { enum e la[2]; enum e *p; la[1] = B; p = la;"
                                "  return *p; } ga[1] = B;"),
              "Error line 1: Illegal lvalue\nError line 1: Illegal lvalue\nError line 1: Unknown const in derefConst\n");
    compiler = std::make_unique<ScriptCompiler>();
    EXPECT_EQ(value_of("enum e { A, B }; int ga[2]; int f(void) { int la[2]; int *p; la[1] = B; p = la;"
                       "  return p[1]; } ga[1] = B; ga[1] + f();"),
              2);
    // A const scalar at file scope is a named constant: it has no address,
    // and it folds with the range checks; without const it is C's object.
    // Pointers to different types do not compare; cast to void * they do.
    struct Refusal {
        const char *dialect;   // defines f
        const char *messages;  // the dialect's
        const char *c_form;    // the same without const, or cast
        const char *output;    // of the C form and of gcc
    };
    const Refusal refusals[] = {
        {"unsigned short us = 1; short s = 1;"
         "int f(void) { unsigned short *p = &us; short *q = &s; out_i(p == q); return 0; }",
         "Error line 1: Mixed pointer operation\n",
         "unsigned short us = 1; short s = 1;"
         "int f(void) { unsigned short *p = &us; short *q = &s; out_i((void *)p == (void *)q); return 0; }",
         "0\n"},
        {"int i = 1; unsigned u = 1; int f(void) { int *p = &i; unsigned *q = &u; out_i(p != q); return 0; }",
         "Error line 1: Mixed pointer operation\n",
         "int i = 1; unsigned u = 1; int f(void) { int *p = &i; unsigned *q = &u; out_i(p != (int *)q); return 0; }",
         "1\n"},
        {"const int k = 5; int f(void) { const int *p = &k; out_i(*p); return 0; }",
         "Error line 1: Must have lvalue\nWarning line 1: Trying convert from '* const int' to '* const int'\n",
         "int k = 5; int f(void) { const int *p = &k; out_i(*p); return 0; }", "5\n"},
        {"typedef const int CI; CI a = 3; int b = 4; int f(void) { int c = 1; out_i(*(c ? &a : &b)); return 0; }",
         "Error line 1: Must have lvalue\n",
         "typedef int CI; CI a = 3; int b = 4; int f(void) { int c = 1; out_i(*(c ? &a : &b)); return 0; }", "3\n"},
        {"typedef const unsigned CU; CU ku = 7u; int f(void) { out_u(2 - ku); return 0; }",
         "Error line 1: Ilegal value specified (min=0, max=4294967295)\n",
         "typedef unsigned CU; CU ku = 7u; int f(void) { out_u(2 - ku); return 0; }", "4294967291\n"},
        {"const double cd = 1.5; int f(void) { const double *q = &cd; out_d(*q); return 0; }",
         "Error line 1: Must have lvalue\n",
         "double cd = 1.5; int f(void) { const double *q = &cd; out_d(*q); return 0; }", "1.5\n"},
        {"typedef const volatile unsigned CVU; CVU kv = 0x11bu; int f(void) { out_u(kv + (-20)); return 0; }",
         "Error line 1: Ilegal value specified (min=0, max=4294967295)\n",
         "typedef volatile unsigned CVU; CVU kv = 0x11bu; int f(void) { out_u(kv + (-20)); return 0; }", "263\n"},
    };
    for (const Refusal &c : refusals) {
        compiler.reset();
        EXPECT_EQ(fresh_messages_of(c.dialect), c.messages) << c.dialect;
        compiler = std::make_unique<ScriptCompiler>();
        EXPECT_EQ(output_of(std::string(c.c_form) + " f();"), c.output) << c.c_form;
        if (gcc_oracle_available()) {
            EXPECT_EQ(gcc_oracle_run(std::string(c.dialect) + " int main(void) { return f(); }"),
                      std::optional<std::string>(c.output))
                << c.dialect;
        }
    }
    std::ifstream reference_file(PEL_SCRIPTING_DOC);
    std::stringstream reference;
    reference << reference_file.rdbuf();
    for (const char *quote : {"`&k`", "`const unsigned ku = 7u`", "`2 - ku`", "`unsigned ku = 7u;`",
                              "`(g + 0 >= g + 1) - 1u`", "`z - 1u`", "`p == q`", "`(void *)p == (void *)q`"})
        EXPECT_NE(reference.str().find(quote), std::string::npos) << quote;
    if (gcc_oracle_available()) {
        EXPECT_EQ(gcc_oracle_run("enum e { A, B }; enum e ga[2]; int f(void) { enum e la[2]; enum e *p; la[1] = B; p = la;"
                                 "  return p[1]; } int main(void) { ga[1] = B; out_i(ga[1] + f()); return 0; }"),
                  std::optional<std::string>("2\n"));
        EXPECT_EQ(gcc_oracle_run("char a[1][1][2] = {\"x\"}; unsigned u = 0x7fffffff * -1u;"
                                 "int main(void) { out_i(a[0][0][0]); out_u(u); return 0; }"),
                  std::optional<std::string>("120\n2147483649\n"));
        EXPECT_EQ(gcc_oracle_run("int g[3]; int h(void) { static int s[2]; out_u((s + 1 > s) - 2u); return 0; }"
                                 "int main(void) { out_u((g + 0 >= g + 1) - 1u); h(); return 0; }"),
                  std::optional<std::string>("4294967295\n4294967295\n"));
    }
}
