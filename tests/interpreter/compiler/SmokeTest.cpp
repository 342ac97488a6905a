/*
 * Runs small scripts end to end, checking the last expression's value or the printed text.
 */
#include "CompilerFixture.h"

TEST_F(CompilerFixture, Smoke) {
    EXPECT_EQ(value_of("1 + 2;"), 3);
    EXPECT_EQ(value_of("int x; x = 5; x * 3;"), 15);
    EXPECT_EQ(value_of("int f(int a) { return a + 1; } f(41);"), 42);
    EXPECT_EQ(value_of("int fib(int n) { if (n < 2) return n; return fib(n-1) + fib(n-2); } fib(20);"), 6765);
    // Each print call ends its own line.
    EXPECT_EQ(output_of("out_i(7); out_d(1.5);"), "7\n1.5\n");
}
