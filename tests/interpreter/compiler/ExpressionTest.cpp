// Expressions: values of the operators and the code the parser emits for
// them (assignment chains, the multiplication by one, folding, || chains,
// sizeof, &, members, calls and their argument counts, casts).
#include "CompilerFixture.h"
#include "GccOracle.h"

#include "interpreter/compiler/symbol_table.h"

#include <vector>

TEST_F(CompilerFixture, AssignmentGroupsFromTheRight) {
    // The value of b = 3 is what a receives, so both are 3 and the sum is 3 * 10 + 3.
    EXPECT_EQ(value_of("int a, b; a = b = 3; a * 10 + b;"), 33);
    // Both operands of c *= c see the stored result of the += before it: 5 + 2 = 7, then 7 * 7 =
    // 49.
    EXPECT_EQ(value_of("int c; c = 5; c += 2; c *= c; c;"), 49);
}

// The constant one is tried on either side of the operator and for int as well as double, since
// each combination could miss the shortcut on its own.
TEST_F(CompilerFixture, MultiplicationByOneIsLeftOut) {
    value_of("int x; x = 6; x * 1;");
    // The listing has to be fetched before the next value_of, which compiles another top-level
    // text.
    std::string code = compiler->top_level_listing();
    EXPECT_EQ(opcode_count(code, 478), 0) << code;
    value_of("double d; d = 2.5; 1.0 * d;");
    EXPECT_EQ(opcode_count(compiler->top_level_listing(), 454), 0);
    // int * 1.0: the int is converted to double, no multiplication.
    EXPECT_EQ(double_of("int i; i = 7; i * 1.0;"), 7.0);
    EXPECT_EQ(opcode_count(compiler->top_level_listing(), 454), 0);
}

// Short and long constant expressions must give the same two opcodes, which shows that the
// arithmetic was done while compiling and only the finished constant is left in the code.
TEST_F(CompilerFixture, ConstantsFoldWithoutCode) {
    EXPECT_EQ(value_of("2 * 3;"), 6);
    EXPECT_EQ(compiler->top_level_listing(), "471 400");
    // Worked from the left: 3 * 6 = 18, 18 / 3 = 6, 6 % 5 = 1.
    EXPECT_EQ(value_of("(1 + 2) * (10 - 4) / 3 % 5;"), 1);
    EXPECT_EQ(compiler->top_level_listing(), "471 400");
}

TEST_F(CompilerFixture, FoldingOfShiftsAndUnsignedValues) {
    // A count past the width shifts every bit out. An x86 shift, which uses only the low five bits
    // of the count, would leave 1 here.
    EXPECT_EQ(value_of("1 << 32;"), 0);
    // The sign bit fills the vacated places, so a negative value ends at -1 and not at 0.
    EXPECT_EQ(value_of("-8 >> 40;"), -1);
    // An unsigned operand is filled with zeros: 2^32 - 1 shifted by 4 is 2^28 - 1. A signed shift
    // of the same bits would give -1.
    EXPECT_EQ(uint32_t(value_of("4294967295u >> 4;")), 268435455u);
    EXPECT_EQ(value_of("-5;"), -5);
    EXPECT_EQ(value_of("~0;"), -1);
    EXPECT_EQ(uint32_t(value_of("~0u;")), 0xFFFFFFFFu);
    // ! yields 1 or 0 and binds tighter than *, so this is 1 + 0 * 10.
    EXPECT_EQ(value_of("!0 + !7 * 10;"), 1);
    EXPECT_EQ(value_of("(int)2.5;"), 2);
    // Covers the last text only, the cast of 2.5, which must fold like the operators do.
    EXPECT_EQ(compiler->top_level_listing(), "471 400");
}

TEST_F(CompilerFixture, CheckedFoldingMessages) {
    struct Case {
        const char *text;
        const char *message;
    };
    // The two large products are the same one. 01743352301 is octal for 260953281, and its
    // negation taken as a 32-bit unsigned value is 4034014015; times 4100573939 that is about
    // 1.65e19, above the signed 64-bit limit of about 9.22e18. The last case puts the bad operand
    // to the right of a || whose left side is a variable, so errors must surface from there too.
    const std::vector<Case> cases = {
        {"2147483647 + 1;", "Error line 1: Ilegal value specified (min=-2147483648, max=2147483647)\n"},
        {"-2147483647 - 2;", "Error line 1: Ilegal value specified (min=-2147483648, max=2147483647)\n"},
        {"65536 * 65536;", "Error line 1: Ilegal value specified (min=-2147483648, max=2147483647)\n"},
        {"0u - 1u;", "Error line 1: Ilegal value specified (min=0, max=4294967295)\n"},
        // Products of two large unsigned values are beyond 64 signed bits.
        {"4034014015u * 4100573939u;", "Error line 1: Ilegal value specified (min=0, max=4294967295)\n"},
        {"-01743352301 * 4100573939;", "Error line 1: Ilegal value specified (min=0, max=4294967295)\n"},
        // The one quotient of two ints that is no int.
        {"(-2147483647 - 1) / -1;", "Error line 1: Ilegal value specified (min=-2147483648, max=2147483647)\n"},
        {"10 / 0;", "Error line 1: Illegal division by zero\n"},
        {"10 % 0;", "Error line 1: Illegal division by zero\n"},
        {"1.0 / 0.0;", "Error line 1: Illegal division by zero\n"},
        {"1.5 % 2.0;", "Error line 1: illegal binary operation to `%'\n"},
        {"int p; p || 1.5 % 2;", "Error line 1: illegal binary operation to `%'\n"},
    };
    // The largest product that still fits: 65535 * 65537 is 65536 * 65536 - 1, exactly the upper
    // limit, so the range check must include its bounds.
    EXPECT_EQ(value_of("65535u * 65537u == 4294967295u;"), 1);
    // The quotient of these operands is refused, but the remainder is 0 and valid. An x86 signed
    // 32-bit divide traps on them, so folding must not simply hand both to that instruction.
    EXPECT_EQ(value_of("(-2147483647 - 1) % -1;"), 0);
    compiler.reset();
    for (const Case &c : cases)
        EXPECT_EQ(fresh_messages_of(c.text), c.message) << c.text;
}

TEST_F(CompilerFixture, LogicalChainsJumpToTheirEnd) {
    value_of("int a, b, c; a = 0; b = 0; c = 5; a || b || c;");
    std::string code = compiler->top_level_listing();
    // Three operands, three occurrences of opcode 411.
    EXPECT_EQ(opcode_count(code, 411), 3) << code;
    // The chain yields 1, not the 5 held by the operand that decided it.
    EXPECT_EQ(compiler->result_int(), 1);
    // Groups as (a && b) || (c && 2), that is 0 || 1; the 2 counts as true.
    EXPECT_EQ(value_of("a && b || c && 2;"), 1);
    EXPECT_EQ(value_of("a || b && c;"), 0);
    EXPECT_EQ(value_of("c > 4 && c < 6;"), 1);
    // The right side of && is not evaluated when the left is false.
    EXPECT_EQ(value_of("int n; n = 0; a && (n = 1); n;"), 0);
    // The mirror case: c is 5, so the right side of || is skipped and n keeps the 0 from the text
    // before. Variables declared at the top level carry over between the texts of a test.
    EXPECT_EQ(value_of("c || (n = 1); n;"), 0);
}

TEST_F(CompilerFixture, SizeofDoesNotDecayOrEvaluate) {
    // Three characters and the terminating zero.
    EXPECT_EQ(value_of("sizeof(\"abc\");"), 4);
    EXPECT_EQ(value_of("int a[10]; sizeof(a);"), 40);
    // A comma's or a conditional's value is no object: an array there is
    // its pointer.
    EXPECT_EQ(value_of("sizeof((0, a));"), 12);
    // A safe pointer takes 12 bytes, whereas the array itself would give 40.
    EXPECT_EQ(value_of("sizeof(a[0] ? a : a);"), 12);
    EXPECT_EQ(value_of("sizeof(int);"), 4);
    // Without parentheses sizeof still binds tighter than the division: 40 / 4.
    EXPECT_EQ(value_of("sizeof a / sizeof a[0];"), 10);
    EXPECT_EQ(value_of("char m[10][20]; sizeof m;"), 200);
    // The operand is only typed, never run, so the assignment of 9 leaves n at 3.
    EXPECT_EQ(value_of("int n; n = 3; sizeof(n = 9); n;"), 3);
    EXPECT_EQ(value_of("sizeof(long long);"), 4);
    // 8 + 2 * 10.
    EXPECT_EQ(value_of("sizeof(double) + sizeof(short) * 10;"), 28);
    EXPECT_EQ(messages_of("sizeof(void);"), "Error line 1: Invalid argument to sizeof\n");
}

TEST_F(CompilerFixture, AddressOfALocalIsOneInstruction) {
    // The function is compiled but not called; only its code is examined.
    compiler->compile("int *f(void) { int x; int *p; p = &x; *p = 3; return p; }");
    std::string code = function_listing("f");
    EXPECT_EQ(opcode_count(code, 418), 1) << code;
    Symbol *f = symbol_lookup(NAME_SPACE_ORDINARY, "f");
    CodeRecord *record = code_of_function(f);
    // The checks inside run only on a match, so the count of one asserted above is what keeps this
    // loop from passing without testing anything.
    for (int32_t i = 0; i < record->count; i++) {
        if (record->instructions[i].opcode == 418) {
            EXPECT_EQ(record->instructions[i].extra, 1);
            EXPECT_EQ(record->instructions[i].value.w[2], 4u);
        }
    }
    // Writes through p must show in v itself: 41 stored, 1 added, then v is read by name.
    EXPECT_EQ(value_of("int g(void) { int v; int *p; p = &v; *p = 41; *p += 1; return v; } g();"), 42);
}

TEST_F(CompilerFixture, MemberOffsetsAreAddedOnlyWhenNotZero) {
    // Member a lies at offset 0 and b at offset 4, behind one int; f and g differ in nothing else,
    // so their listings isolate the cost of the offset.
    compiler->compile("struct s { int a; int b; }; struct s v; int f(void) { return v.a; } int g(void) { return v.b; }");
    EXPECT_EQ(opcode_count(function_listing("f"), 628), 0) << function_listing("f");
    std::string g = function_listing("g");
    EXPECT_NE(g.find("401 471 628"), std::string::npos) << g;
    // With a = 3 and b = 4 this gives 34; a lost offset would make g read a and give 33.
    EXPECT_EQ(value_of("v.a = 3; v.b = 4; f() * 10 + g();"), 34);
}

// A member reached with -> is read-only when the struct pointed to is, not
// when the pointer value is: a const pointer, a call's result and a
// conditional's result each lead to a struct that may be written.
TEST_F(CompilerFixture, AMemberThroughAPointerIsReadOnlyWhenItsStructIs) {
    compiler->compile("struct p { int x; int y; } a, b; struct p *get(void) { return &b; }");
    // With c at 1 a.y becomes 5; with c at 0 b.y goes from its initial 0 to 3. 5 * 10 + 3 shows
    // that each write reached its own struct.
    EXPECT_EQ(value_of("int c; c = 1; (c ? &a : &b)->y = 5; c = 0; (c ? &a : &b)->y += 3; a.y * 10 + b.y;"), 53);
    EXPECT_EQ(value_of("get()->x = 4; get()->x++; b.x;"), 5);
    // Here const belongs to the pointer q, not to the struct it points to, so the member stays
    // writable.
    EXPECT_EQ(value_of("int f(void) { struct p * const q = &a; q->x = 7; return a.x; } f();"), 7);
    compiler.reset();
    struct Case {
        const char *text;
        const char *message;
    };
    // The const sits on the struct behind a local pointer, behind a global one, and on the member
    // itself; each is enough to refuse the write.
    const Case refused[] = {
        {"struct p { int x; } a; int f(void) { const struct p *q = &a; q->x = 1; return 0; }",
         "Error line 1: Illegal assignment operation\n"},
        {"struct p { int x; } a; const struct p *q; int f(void) { q = &a; q->x = 1; return 0; }",
         "Error line 1: Illegal assignment operation\n"},
        {"struct p { const int x; } a; int f(void) { struct p *q = &a; q->x = 1; return 0; }",
         "Error line 1: Illegal assignment operation\n"},
    };
    for (const Case &c : refused)
        EXPECT_EQ(fresh_messages_of(c.text), c.message) << c.text;
}

// An array of const elements converts to a pointer as an array does,
// without the const check, whether it is named or reached through a member
// (as the actor record's name is); a pointer to const data does not.
TEST_F(CompilerFixture, ConstArraysConvertAsArraysWhateverLvalueMadeThem) {
    // The first three terms each read 'a', which is 97, through a different conversion and are
    // spread over separate decimal places: 97000000 + 97000 + 97. The last two both read 'x' from
    // gname, one by argument and one by assignment, and cancel out.
    EXPECT_EQ(value_of("struct a { const char name[8]; int n; } ga = { \"abc\", 1 }; const char gname[4] = \"xyz\";"
                       "int first(char *s) { return s[0]; } char *back(struct a *p) { return p->name; }"
                       "char *p, *q; struct a *ap; ap = &ga; p = ap->name; q = gname;"
                       "*p * 1000000 + first(ga.name) * 1000 + *back(ap) + first(gname) - q[0];"),
              97097097);
    compiler.reset();
    // Assignment and argument passing report the lost const in different words, so both paths are
    // checked.
    EXPECT_EQ(fresh_messages_of("const char *cp; char *p; p = cp;"), "Error line 1: Assignment loses a const qualifier\n");
    EXPECT_EQ(fresh_messages_of("int f(char *s) { return 0; } const char *cp; f(cp);"),
              "Error line 1: Cast loses const qualifier\n");
}

TEST_F(CompilerFixture, ArgumentCountsOfCalls) {
    EXPECT_EQ(value_of("int f(void) { return 5; } f();"), 5);
    compiler.reset();
    struct Case {
        const char *text;
        const char *message;
    };
    // An empty expected message means that the call is accepted. A (void) list refuses an
    // argument, while an empty list, as in u(), takes the three given. A void expression is
    // refused as one of several arguments.
    const std::vector<Case> cases = {
        {"int f(int a, int b) { return a + b; } f(1);", "Error line 1: Wrong number of arguments for f\n"},
        {"int f(int a) { return a; } f(1, 2);", "Error line 1: Wrong number of arguments for f\n"},
        {"int f(void) { return 1; } f(2);", "Error line 1: Illegal parameter no. [1]\n"},
        {"void g(void) {} int f(int a, int b) { return a; } f(1, g());", "Error line 1: Illegal void parameter no [2]\n"},
        // A variadic prototype needs its fixed arguments.
        {"int v(int n, ...) { return n; } v();", "Error line 1: Wrong number of arguments for v\n"},
        {"int v(int n, ...) { return n; } v(1, 2, 3);", ""},
        {"int u() { return 3; } u(1, 2, 3);", ""},
        {"3(4);", "Error line 1: Function names cannot be constants\n"},
        {"int x; x(1);", "Error line 1: Incorrect function usage: x\n"},
        {"nothing(1);", "Error line 1: Undeclared identifier nothing\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fresh_messages_of(c.text), c.message) << c.text;
}

TEST_F(CompilerFixture, ArgumentsArrivePushedLastFirst) {
    // The first argument is nearest the frame; every argument in its place.
    EXPECT_EQ(value_of("int f(int a, int b, int c) { return a * 100 + b * 10 + c; } f(1, 2, 3);"), 123);
    // The parameters differ in size, so an argument placed at the wrong width would spoil those
    // next to it. The int arguments are converted to char and short: 1 + 0.5 + 1000.
    EXPECT_EQ(double_of("double g(char c, double d, short s) { return c + d + s; } g(1, 0.5, 1000);"), 1001.5);
    // Narrow parameters get their argument narrowed.
    EXPECT_EQ(value_of("int h(unsigned char c) { return c; } h(300);"), 44);
}

TEST_F(CompilerFixture, StructsArePassedAndReturnedByValue) {
    compiler->compile("struct v { int x, y, z; };"
                      "struct v make(int k) { struct v r; r.x = k; r.y = k * 2; r.z = k * 3; return r; }"
                      "int sum(struct v a) { a.x = 0; return a.y + a.z; }");
    // make(4) returns 4, 8 and 12. sum clears x in its own copy and returns 20; the 4 at the end
    // shows that the x of the caller's struct was untouched.
    EXPECT_EQ(value_of("struct v t; t = make(4); sum(t) * 100 + t.x;"), 2004);
    // A returned struct serves directly as an argument, with no variable in between: 2 + 3.
    EXPECT_EQ(value_of("sum(make(1));"), 5);
    EXPECT_EQ(value_of("make(7).z;"), 21);
}

TEST_F(CompilerFixture, TopLevelLiteralOutlivesTheText) {
    // The literal's text must stay valid after this compile ends, because kept still points to it
    // when the later texts run.
    compiler->compile("char *kept; kept = \"kept text\";");
    compiler->compile("char *other; other = \"other\";");
    EXPECT_EQ(output_of("out_s(kept); out_s(other);"), "kept text\nother\n");
    // A literal chosen by ?: at the top level stays too.
    compiler->compile("int which; which = 1; kept = which ? \"yes\" : \"no\";");
    EXPECT_EQ(output_of("out_s(kept);"), "yes\n");
}

// A script that writes into a kept literal changes its own copy only: the
// table keys on a host copy, so the text is still found (and shared) after.
TEST_F(CompilerFixture, AWrittenLiteralLeavesTheTableIntact) {
    compiler->compile("char *first; first = \"table key\"; first[0] = 'T';");
    compiler->compile("char *second; second = \"table key\";");
    // Equal addresses: the second text found the stored literal under its original spelling,
    // although the characters had been changed.
    EXPECT_EQ(value_of("first == second;"), 1);
    // Since both pointers share one copy, the T written through first shows up here as well.
    EXPECT_EQ(output_of("out_s(second);"), "Table key\n");
    // This spelling matches the changed characters but not the key, so it gets a literal of its
    // own.
    EXPECT_EQ(value_of("char *third; third = \"Table key\"; third == first;"), 0);
}

TEST_F(CompilerFixture, CastsConvertAtCompileTimeOrByCode) {
    EXPECT_EQ(value_of("(int)2.5;"), 2);
    EXPECT_EQ(compiler->top_level_listing(), "471 400");
    // Conversion cuts toward zero; rounding down would give -4.
    EXPECT_EQ(value_of("double d; d = -3.75; (int)d;"), -3);
    EXPECT_EQ(opcode_count(compiler->top_level_listing(), 465), 1);
    // Only the low byte is kept: 300 - 256 = 44.
    EXPECT_EQ(value_of("int x; x = 300; (unsigned char)x;"), 44);
    EXPECT_EQ(double_of("(double)x / 7;"), 300.0 / 7);
    // A trip through char * and back must leave the address intact, so the whole int is read again
    // and not one byte.
    EXPECT_EQ(value_of("char *p; int *q; p = (char *)&x; q = (int *)p; *q;"), 300);
}

// Out-of-range doubles convert alike whether the compiler folds them or the
// machine converts them: signed targets saturate to the int range, unsigned
// ones to [-2^31, 2^32).
TEST_F(CompilerFixture, OutOfRangeDoublesConvertAlikeFoldedAndRun) {
    // Held in variables, these values are converted at run time, while the same numbers written as
    // constants are folded; the lines below set the two against each other.
    compiler->compile("double big, low; big = 3e9; low = -5e9;");
    EXPECT_EQ(value_of("(int)3e9;"), INT32_MAX);
    EXPECT_EQ(value_of("(int)big;"), INT32_MAX);
    EXPECT_EQ(value_of("(long)3e9 == (long)big;"), 1);
    EXPECT_EQ(value_of("(int)-5e9 == (int)low;"), 1);
    EXPECT_EQ(value_of("(int)low;"), INT32_MIN);
    // 3e9 is past the int range but below 2^32, so the unsigned result is exact and not clamped.
    EXPECT_EQ(value_of("(unsigned)3e9 == 3000000000u;"), 1);
    EXPECT_EQ(value_of("(unsigned)big == 3000000000u;"), 1);
    // big + 2e9 is 5e9, beyond 2^32. The check is that both paths agree, not what value they agree
    // on.
    EXPECT_EQ(value_of("(unsigned long)5e9 == (unsigned long)(big + 2e9);"), 1);
    // The conversion made by an assignment must saturate just like the cast does.
    EXPECT_EQ(value_of("int i; i = big; i;"), INT32_MAX);
}

// A folded `-` of a char or short constant is the int that negating such a
// value computes: converted to floating it stays negative, and its size is
// an int's. Checked against the run-time negation and gcc -m32.
TEST_F(CompilerFixture, NegatedNarrowConstantsAreIntsAsNegatedValues) {
    // Written as a whole C program so that the same text serves both compilers; the script has to
    // call main itself, which is why the call is appended below.
    const std::string program =
        "const unsigned short k = 97; unsigned short us = 97; unsigned char uc = 9; char c = 9;"
        "int main(void) { float f = -k; double d = -(unsigned char)9;"
        "  out_i((int)(double)(-(unsigned short)97)); out_i((int)(double)(-us));"
        "  out_i((int)(double)(-(unsigned char)9)); out_i((int)(double)(-uc)); out_i((int)f); out_d(d);"
        "  out_d(-(unsigned short)97 * 0.5); out_d(-us * 0.5);"
        "  out_i(sizeof(-(unsigned char)1)); out_i(sizeof(-(char)1)); out_i(sizeof(-c));"
        "  out_i((-(unsigned char)93) % 1048577); out_u(-(unsigned short)5 + 0u); return 0; }";
    // The first six values would be large positive numbers if a negated constant stayed unsigned.
    // The last is 2^32 - 5: adding 0u makes the int -5 unsigned only then.
    const std::string expected = "-97\n-97\n-9\n-9\n-97\n-9\n-48.5\n-48.5\n4\n4\n4\n-93\n4294967291\n";
    EXPECT_EQ(output_of(program + " main();"), expected);
    if (gcc_oracle_available()) {
        EXPECT_EQ(gcc_oracle_run(program), std::optional<std::string>(expected));
    }
}

TEST_F(CompilerFixture, ConditionalExpressions) {
    EXPECT_EQ(value_of("int c; c = 1; c ? 10 : 20;"), 10);
    // An int and a double branch meet in double, so the chosen 2.5 is not cut to 2.
    EXPECT_EQ(double_of("c = 0; c ? 1 : 2.5;"), 2.5);
    // c is still 0 from the text before, so the null pointer p is chosen.
    EXPECT_EQ(value_of("int *p; p = 0; (c ? &c : p) == 0;"), 1);
    EXPECT_EQ(value_of("int x; x = 5; x + (c ? x : 2);"), 7);
    // The middle operand is a conditional itself: 3 > 2 holds, 3 > 3 does not, so the result is 2.
    EXPECT_EQ(value_of("c = 3; c > 2 ? c > 3 ? 1 : 2 : 3;"), 2);
}

TEST_F(CompilerFixture, IncrementAndDecrementForms) {
    compiler->compile("int f(void) { int i; i = 5; ++i; return i; }");
    std::string code = function_listing("f");
    EXPECT_NE(code.find("424 469 435"), std::string::npos) << code;
    compiler->compile("int *g(int *p) { --p; return p; }");
    // The same step on a pointer has its own opcode sequence, different from the one for an int.
    EXPECT_NE(function_listing("g").find("429 626 441"), std::string::npos) << function_listing("g");
    compiler->compile("int h(int *p) { ++*p; return *p; }");
    EXPECT_NE(function_listing("h").find("416"), std::string::npos) << function_listing("h");
    EXPECT_EQ(value_of("int v; v = 9; h(&v); v;"), 10);
    EXPECT_EQ(double_of("double d; d = 1.5; d++; d;"), 2.5);
    // The postfix form yields the value before the step; the next line reads the stored 1.5.
    EXPECT_EQ(double_of("d--;"), 2.5);
    EXPECT_EQ(double_of("d;"), 1.5);
}

TEST_F(CompilerFixture, UnaryOperatorMessages) {
    compiler.reset();
    struct Case {
        const char *text;
        const char *message;
    };
    // Errors and warnings stand side by side here. An int assigned to a pointer only warns, and an
    // explicit cast silences even that, hence the empty message.
    const std::vector<Case> cases = {
        {"const int c = 3; c++;", "Error line 1: increment of read-only variable c\n"},
        {"int f(const int c) { return --c; }", "Error line 1: decrement of read-only variable c\n"},
        {"struct s { int a; } v; -v;", "Error line 1: Illegal operand\n"},
        {"int x; *x;", "Error line 1: Must have pointer\n"},
        {"3 = 4;", "Error line 1: Illegal assignment operation\n"},
        {"int a[2]; &(a[0] + 1);", "Error line 1: Must have lvalue\n"},
        {"register int r;", "Error line 1: Illegal storage class usage\n"},
        {"const int *p; int f(void) { *p = 5; return 0; }", "Error line 1: Illegal assignment operation\n"},
        {"struct s { int a; } v; v.b;", "Error line 1: Illegal structure operation\n"},
        {"int i; i.a;", "Error line 1: Illegal structure operation\n"},
        {"int i; i->a;", "Error line 1: Pointer required\n"},
        {"int f(void) { return 1; } f;",
         "Warning line 1: Trying access a function without arguments. The function won't execute.\n"
         "Try use: function();\n"},
        {"int i; char *p; p = i;", "Warning line 1: Suspicious pointer conversion\n"},
        {"int i; char *p; p = (char *)i;", ""},
        {"char *p; int *q; q = p;", "Warning line 1: Trying convert from '* char' to '* int'\n"},
        {"struct s { int a; } v; int i; i = v;",
         "Error line 1: Incompatible types: cannot convert from 'struct' to 'int'\n"},
        {"int i; i + \"text\" * 2;", "Error line 1: Illegal pointer operation\n"},
        {"double d; int *p; p * d;", "Error line 1: Incompatible types\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fresh_messages_of(c.text), c.message) << c.text;
}

TEST_F(CompilerFixture, PointerArithmeticCode) {
    // Each function holds a single operation, so its listing shows the code of that form alone:
    // variable or constant count, int or char elements, pointer difference, and a plain unsigned
    // sum for contrast.
    compiler->compile("int *add(int *p, int n) { return p + n; } int *sub(int *p, int n) { return p - n; }"
                      "int *add3(int *p) { return p + 3; } int *sub3(int *p) { return p - 3; }"
                      "int diff(int *q, int *p) { return q - p; } char *cadd(char *p, int n) { return p + n; }"
                      "unsigned uadd(unsigned a, unsigned b) { return a + b; }");
    EXPECT_NE(function_listing("add").find("419"), std::string::npos);
    EXPECT_NE(function_listing("sub").find("419"), std::string::npos);
    EXPECT_NE(function_listing("add3").find("471 628"), std::string::npos) << function_listing("add3");
    EXPECT_NE(function_listing("sub3").find("471 419"), std::string::npos) << function_listing("sub3");
    EXPECT_NE(function_listing("diff").find("631 401 471 477"), std::string::npos) << function_listing("diff");
    EXPECT_NE(function_listing("cadd").find("628"), std::string::npos) << function_listing("cadd");
    // A char is one byte, so the index needs no scaling and the scaled form, opcode 419, must not
    // appear.
    EXPECT_EQ(opcode_count(function_listing("cadd"), 419), 0);
    EXPECT_NE(function_listing("uadd").find("568"), std::string::npos) << function_listing("uadd");
    Symbol *symbol = symbol_lookup(NAME_SPACE_ORDINARY, "sub");
    CodeRecord *code = code_of_function(symbol);
    for (int32_t i = 0; i < code->count; i++) {
        if (code->instructions[i].opcode == 419) {
            // The factor is the element size with its sign turned: n ints back is n * -4 bytes.
            EXPECT_EQ(code->instructions[i].value.i[0], -4);
        }
    }
    symbol = symbol_lookup(NAME_SPACE_ORDINARY, "sub3");
    code = code_of_function(symbol);
    for (int32_t i = 0; i < code->count; i++) {
        if (code->instructions[i].opcode == 419) {
            // With a constant count the scaling is done while compiling: the constant is 3 * 4 =
            // 12 bytes, checked below, and the factor only has to turn the sign.
            EXPECT_EQ(code->instructions[i].value.i[0], -1);
        }
        if (code->instructions[i].opcode == 471) {
            EXPECT_EQ(code->instructions[i].value.i[0], 12);
        }
    }
    // The addresses lie 20 bytes apart; the difference is counted in elements, 20 / 4.
    EXPECT_EQ(value_of("int a[10]; diff(&a[7], &a[2]);"), 5);
    // Both calls must arrive at a[4], one forward from 0 and one back from 6, so the 8 stored
    // through the first is read through the second.
    EXPECT_EQ(value_of("*add(a, 4) = 8; *sub(&a[6], 2);"), 8);
}
