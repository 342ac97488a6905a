/* long long: every operator on values that fit 32 bits (the dialect's
   long long computes with 32-bit words; DialectTest shows where it differs
   from C's 64-bit type). */

void ops(long long a, long long b) {
    out_i(a + b); out_i(a - b); out_i(a * b);
    if (b != 0) {
        out_i(a / b);
        out_i(a % b);
    }
    out_i(a & b); out_i(a | b); out_i(a ^ b);
    out_i(a < b); out_i(a == b); out_i(a >= b);
    out_i(-a); out_i(~a); out_i(!a);
}

int main(void) {
    long long x, y;
    int i;
    x = 1000;
    y = -37;
    ops(x, y);
    ops(y, x);
    ops(123456, 789);
    for (i = 0; i < 5; i++) {
        x = x * 3 - i;
        out_i(x);
    }
    y = x / 7;
    out_i(y);
    y += 5;
    out_i(y);
    out_d(x * 0.5);
    return 0;
}
