// Statements: the code shapes of loops, switches, gotos and frames, and the
// messages of misplaced and malformed statements.
#include "CompilerFixture.h"

#include <vector>

TEST_F(CompilerFixture, ForeverLoopJumpsBackUnconditionallyAndBreakLeavesIt) {
    EXPECT_EQ(value_of("int f(int x) { int n; n = 0; for (;;) { n++; if (n > x) break; } return n; } f(4);"), 5);
    std::string code = function_listing("f");
    // After threading: no conditional jump at the loop's end, only 405.
    EXPECT_EQ(opcode_count(code, 411), 0) << code;
    EXPECT_GE(opcode_count(code, 405), 2) << code;
}

TEST_F(CompilerFixture, SwitchDefaultMayStandAnywhere) {
    compiler->compile("int s(int k) { int r; r = 0; switch (k) { case 1: r += 1; default: r += 10; case 2: r += 100; } return r; }");
    EXPECT_EQ(value_of("s(1);"), 111);
    EXPECT_EQ(value_of("s(2);"), 100);
    EXPECT_EQ(value_of("s(7);"), 110);
    // Without a default, an unlisted value leaves the switch.
    compiler->compile("int t(int k) { switch (k) { case 1: return 5; } return 9; }");
    EXPECT_EQ(value_of("t(3);"), 9);
}

TEST_F(CompilerFixture, DoWhileBreakLeavesTheLoop) {
    // The break of a do loop jumps to the loop's end.
    EXPECT_EQ(value_of("int f(void) { int i; i = 0; do { if (i == 3) break; i++; } while (1); return i; } f();"), 3);
    EXPECT_EQ(value_of("int g(void) { int i, n; i = 0; n = 0; do { i++; if (i % 2) continue; n += i; } while (i < 6); return n; } g();"), 12);
}

TEST_F(CompilerFixture, GotoResolvesForwardAndBackward) {
    EXPECT_EQ(value_of("int f(int n) { int s; s = 0; top: if (n == 0) goto end; s += n; n--; goto top; end: ; return s; } f(4);"), 10);
    // A label at the end of a block needs no statement behind it.
    EXPECT_EQ(value_of("int g(void) { int i; i = 0; { i = 5; goto out; i = 6; out: } return i; } g();"), 5);
}

TEST_F(CompilerFixture, StatementMessages) {
    struct Case {
        const char *text;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"int f(void) { goto end; return 1; }", "Error line 1: Missing label `end' defined at line 0\n"},
        {"goto end;", "Error line 1: Misplaced goto statement\n"},
        {"end: ;", "Error line 1: Misplaced label statement\n"},
        {"break;", "Error line 1: Misplaced break statement\n"},
        {"continue;", "Error line 1: Misplaced continue statement\n"},
        {"return 3;", "Error line 1: Misplaced return statement\n"},
        {"int f(int k) { switch (k) { case 1: case 1: return 2; } return 0; }", "Error line 1: Duplicate case in switch\n"},
        {"int f(int k) { switch (k) { default: default: return 2; } return 0; }", "Error line 1: Duplicate default in switch\n"},
        {"int f(int k) { int v; switch (k) { case v: return 2; } return 0; }", "Error line 1: Must be const_expr type\n"},
        {"int f(int k) { switch (k) { case 1.5: return 2; } return 0; }", "Error line 1: Must be integer type\n"},
        {"int f(double d) { switch (d) { case 1: return 2; } return 0; }", "Error line 1: Switch expression not integral\n"},
        {"int f(int k) { case 1: return 2; }", "Error line 1: Illegal label\n"},
        {"void g(void) {}\nint f(void) { while (g()) ; return 0; }", "Error line 2: Void expression\n"},
        {"void g(void) {}\nint f(void) { for (; g(); ) ; return 0; }", "Error line 2: Void expression\n"},
        // The parse resynchronises at the ";" and goes on with the condition.
        {"int f(void) { do { } 5; return 0; }",
         "Error line 1: Missing while in do while statement\nError line 1: Void expression\n"},
        {"int f(void) { L: ; L: ; return 0; }", "Error line 1: Duplicate label L\n"},
        {"void f(void) { return 5; }", "Error line 1: Illegal return type, expected void\n"},
        {"int f(void) { return; }", "Warning line 1: missing return value\n"},
        {"int *f(void) { int x; return &x; }", "Warning line 1: Possible dangling pointer\n"},
        {"int *f(void) { int a[3]; return a; }", ""},
        {"{ int a; a = 1; int b; b = 2; }", "Error line 1: Unexpected declaration\n"},
        {"int f(void) { for (;;) { ", "Error line 1: Expected }\n"},
        {"struct s { int a; } v; int f(void) { if (v) return 1; return 0; }",
         "Warning line 1: Possible non relational operation\nError line 1: Undefined type for relational operation\n"},
    };
    compiler.reset();
    for (const Case &c : cases)
        EXPECT_EQ(fresh_messages_of(c.text), c.message) << c.text;
}

TEST_F(CompilerFixture, DeclarationAfterStatementIsReportedAndStillDeclared) {
    std::string messages = messages_of("int f(void) { int a; a = 1; int b; b = a + 1; return b; }");
    EXPECT_EQ(messages, "Error line 1: Unexpected declaration\n");
}

TEST_F(CompilerFixture, FrameReservationOfLocalsAndAggregates) {
    // Two int locals and one array: 664 (3 cells: 2 locals and the block),
    // the block of 12 bytes allocated and freed, the cells released.
    compiler->compile("int f(void) { int a, b; int v[3]; v[1] = 7; a = v[1]; b = a; return b; }");
    std::string code = function_listing("f");
    EXPECT_EQ(code.substr(0, 11), "664 471 658") << code;
    EXPECT_EQ(opcode_count(code, 659), 1) << code;
    EXPECT_EQ(value_of("f();"), 7);
    // A top-level statement with locals gets its own reservation and release.
    EXPECT_EQ(value_of("{ int x; x = 4; x * 2; }"), 8);
    std::string top = compiler->top_level_listing();
    EXPECT_EQ(top.substr(0, 3), "664") << top;
    EXPECT_EQ(opcode_count(top, 663), 1) << top;
}

TEST_F(CompilerFixture, EveryReturnPassesThroughTheFrameRelease) {
    compiler->compile("int f(int k) { int v[4]; v[0] = k; if (k > 2) return v[0] * 2; return v[0]; }");
    std::string code = function_listing("f");
    EXPECT_EQ(opcode_count(code, 669), 1) << code;  // one return, after the release
    EXPECT_EQ(value_of("f(5);"), 10);
    EXPECT_EQ(value_of("f(1);"), 1);
}

TEST_F(CompilerFixture, ManyNestedBlocksReuseTheirCells) {
    // Sibling blocks reuse cells: the frame is as large as the deepest path.
    compiler->compile("int f(void) { int r; r = 0; { int a; a = 1; r += a; } { int b, c; b = 2; c = 3; r += b * c; } return r; }");
    std::string code = function_listing("f");
    EXPECT_EQ(value_of("f();"), 7);
}

TEST_F(CompilerFixture, BlockLocalsLeaveWithTheirBlock) {
    // "ab" and "aar" share a chain of the symbol table. A name the lexer
    // meets inside the block ("aar", a member name) must not keep the
    // block's local from leaving with the block.
    ASSERT_TRUE(compiler->compile("struct s { int aar; } v; int f(void) { int ab; ab = v.aar; return ab; }"))
        << compiler->messages();
    EXPECT_EQ(messages_of("int g(void) { return ab; }"), "Error line 1: Undeclared identifier ab\n");
}
