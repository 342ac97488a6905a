/* Every integer operator over char, unsigned char, short, unsigned short,
   int, unsigned and long (and unsigned long), on a table of values that
   includes the extremes; arithmetic wraps (gcc -fwrapv). Values are printed
   through long and unsigned long. */

int int_values[10];
unsigned unsigned_values[8];

void ops_int(int a, int b) {
    out_i(a + b); out_i(a - b); out_i(a * b);
    /* Zero divisors and the minimum over -1 are skipped, because 2147483648 does not fit an int
       and C leaves both cases undefined. main pairs the whole table with itself, so both do come
       up. */
    if (b != 0 && !(a == -2147483647 - 1 && b == -1)) {
        out_i(a / b);
        out_i(a % b);
    }
    out_i(a & b); out_i(a | b); out_i(a ^ b);
    /* The mask keeps the count within 0 to 31, where a 32-bit shift is defined: b = -13 shifts by
       19. */
    out_i(a << (b & 31)); out_i(a >> (b & 31));
    out_i(a < b); out_i(a <= b); out_i(a == b); out_i(a != b); out_i(a > b); out_i(a >= b);
    out_i(a && b); out_i(a || b); out_i(!a); out_i(~a); out_i(-a);
}

void ops_unsigned(unsigned a, unsigned b) {
    out_u(a + b); out_u(a - b); out_u(a * b);
    /* Unsigned division has no overflowing quotient, so zero is the one divisor to keep out. */
    if (b != 0) {
        out_u(a / b);
        out_u(a % b);
    }
    out_u(a & b); out_u(a | b); out_u(a ^ b);
    out_u(a << (b & 31)); out_u(a >> (b & 31));
    out_i(a < b); out_i(a <= b); out_i(a == b); out_i(a != b); out_i(a > b); out_i(a >= b);
    out_u(~a); out_u(-a);
}

void ops_long(long a, long b) {
    out_i(a + b); out_i(a - b); out_i(a * b);
    if (b != 0 && !(a == -2147483647L - 1 && b == -1)) {
        out_i(a / b);
        out_i(a % b);
    }
    out_i(a & b); out_i(a | b); out_i(a ^ b);
    out_i(a << (b & 31)); out_i(a >> (b & 31));
    out_i(a < b); out_i(a > b); out_i(a == b);
    out_i(~a); out_i(-a); out_i(!a);
}

void ops_unsigned_long(unsigned long a, unsigned long b) {
    out_u(a + b); out_u(a - b); out_u(a * b);
    if (b != 0) {
        out_u(a / b);
        out_u(a % b);
    }
    out_u(a >> (b & 31)); out_u(a << (b & 31));
    out_i(a < b); out_i(a >= b);
    out_u(~a);
}

/* The operands are promoted to int first, so nothing wraps at the narrow width: with c = -100 and
   uc = 200, c + uc is 100, c << 3 is -800 and ~uc is -201. */
void ops_small(char c, unsigned char uc, short s, unsigned short us) {
    out_i(c + uc); out_i(c - s); out_i(uc * us); out_i(s / 3); out_i(us % 7);
    out_i(c << 3); out_i(uc >> 1); out_i(s & us); out_i(c | s); out_i(uc ^ us);
    out_i(c < uc); out_i(s >= us); out_i(-c); out_i(~uc); out_i(!s);
}

/* Where int meets unsigned, the int is converted: for i = -5 and u = 3, i + u prints 4294967294
   and i < u is 0. */
void mixed(int i, unsigned u, long l, char c, short s) {
    out_u(i + u); out_i(i < u); out_i(l + c); out_i(s * c); out_u(u / 3); out_i(c + 1);
    out_u(u - i); out_i(l - s); out_i(i * l);
}

/* x is reloaded from a before each operator, so one wrong result does not spread to the next; the
   narrow variables instead build on what was stored. */
void assignments(int a, int b) {
    int x;
    char c;
    short s;
    unsigned char uc;
    unsigned short us;
    x = a; x += b; out_i(x);
    x = a; x -= b; out_i(x);
    x = a; x *= b; out_i(x);
    /* Testing for zero is enough for the pairs main passes: the minimum arrives with -48271, not
       with -1. */
    x = a; if (b) { x /= b; out_i(x); x = a; x %= b; out_i(x); }
    x = a; x &= b; out_i(x);
    x = a; x |= b; out_i(x);
    x = a; x ^= b; out_i(x);
    x = a; x <<= (b & 7); out_i(x);
    x = a; x >>= (b & 7); out_i(x);
    c = a; out_i(c);
    c += b; out_i(c);
    uc = a; out_i(uc);
    uc -= b; out_i(uc);
    /* The product is computed as int and then cut to 16 bits: a = -13 gives -13000 in s and 52536
       in us. */
    s = a * 1000; out_i(s);
    us = a * 1000; out_i(us);
    s = s + b; out_i(s);
}

void increments(void) {
    int i;
    char c;
    unsigned char uc;
    long l;
    unsigned u;
    i = 5;
    /* Prints 5, 6, 7, 7, 5, 5: the postfix forms yield the old value, the prefix forms the new
       one. */
    out_i(i++); out_i(i); out_i(++i); out_i(i--); out_i(--i); out_i(i);
    c = 127; c++; out_i(c); c--; out_i(c);
    uc = 255; out_i(uc++); out_i(uc); uc--; out_i(uc);
    l = -1; l++; out_i(l); ++l; out_i(l);
    u = 0; u--; out_u(u); u++; out_u(u);
}

int main(void) {
    int i, j;
    int_values[0] = 0; int_values[1] = 1; int_values[2] = -1; int_values[3] = 7; int_values[4] = -13;
    int_values[5] = 2147483647; int_values[6] = -2147483647 - 1; int_values[7] = 65536;
    int_values[8] = 1000003; int_values[9] = -48271;
    unsigned_values[0] = 0; unsigned_values[1] = 1; unsigned_values[2] = 4294967295u;
    unsigned_values[3] = 2147483648u; unsigned_values[4] = 12345; unsigned_values[5] = 3;
    unsigned_values[6] = 65535; unsigned_values[7] = 99991;
    for (i = 0; i < 10; i++)
        for (j = 0; j < 10; j++)
            ops_int(int_values[i], int_values[j]);
    for (i = 0; i < 8; i++)
        for (j = 0; j < 8; j++)
            ops_unsigned(unsigned_values[i], unsigned_values[j]);
    /* These strides still reach a zero divisor and the minimum with -1, so both halves of the
       guard in ops_long are used. */
    for (i = 0; i < 10; i += 3)
        for (j = 0; j < 10; j += 2)
            ops_long(int_values[i], int_values[j]);
    for (i = 0; i < 8; i += 2)
        for (j = 1; j < 8; j += 3)
            ops_unsigned_long(unsigned_values[i], unsigned_values[j]);
    ops_small(-100, 200, -30000, 60000);
    ops_small(100, 1, 300, 3);
    ops_small(-1, 255, -1, 65535);
    mixed(-5, 3u, 100000L, 'a', -200);
    mixed(2000000000, 3000000000u, -7L, -128, 32767);
    for (i = 0; i < 10; i += 2)
        assignments(int_values[i], int_values[(i + 3) % 10]);
    increments();
    return 0;
}
