/* Recursion: fib, Ackermann, the towers of Hanoi, mutual recursion through a
   prototype, recursion over an array, and deep recursion. */

int fib(int n) {
    /* Both base cases return n itself, so fib(0) is 0 and fib(1) is 1. */
    if (n < 2)
        return n;
    return fib(n - 1) + fib(n - 2);
}

int ackermann(int m, int n) {
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ackermann(m - 1, 1);
    /* The inner call has to finish first, as its result is the outer call's n; ackermann(2, 3)
       gives 9 and ackermann(3, 3) gives 61. */
    return ackermann(m - 1, ackermann(m, n - 1));
}

int moves;

/* Moving n disks takes 2^n - 1 moves, so hanoi(8, ...) leaves 255 in moves, which starts at zero
   as a global. Disk 5 moves 2^(8 - 5) = 8 times, and its first move prints 12. */
void hanoi(int n, int from, int to, int via) {
    if (n == 0)
        return;
    hanoi(n - 1, from, via, to);
    moves++;
    if (n == 5)
        out_i(from * 10 + to);
    hanoi(n - 1, via, to, from);
}

int is_odd(int n);

int is_even(int n) {
    if (n == 0)
        return 1;
    return is_odd(n - 1);
}

int is_odd(int n) {
    if (n == 0)
        return 0;
    return is_even(n - 1);
}

int max_of(int *v, int n) {
    int rest;
    /* One element is the smallest case, so n must be at least 1. */
    if (n == 1)
        return v[0];
    rest = max_of(v + 1, n - 1);
    return v[0] > rest ? v[0] : rest;
}

long depth(long n) {
    if (n == 0)
        return 0;
    return 1 + depth(n - 1);
}

double power(double x, int n) {
    double half;
    if (n == 0)
        return 1.0;
    /* The half power is computed once and squared, so the exponent 11 goes through 5, 2, 1 and 0
       only. */
    half = power(x, n / 2);
    if (n % 2)
        return half * half * x;
    return half * half;
}

int gcd(int a, int b) {
    /* gcd(1071, 462) goes on to (462, 147), (147, 21) and (21, 0), which gives 21. */
    return b == 0 ? a : gcd(b, a % b);
}

int main(void) {
    int values[7];
    int i;
    for (i = 0; i <= 20; i += 5)
        out_i(fib(i));
    out_i(ackermann(2, 3));
    out_i(ackermann(3, 3));
    hanoi(8, 1, 3, 2);
    out_i(moves);
    out_i(is_even(10));
    out_i(is_odd(7));
    out_i(is_even(7));
    values[0] = 4; values[1] = -9; values[2] = 17; values[3] = 3;
    values[4] = 16; values[5] = 0; values[6] = 8;
    out_i(max_of(values, 7));
    out_i(depth(3000));
    out_d(power(1.5, 11));
    out_i(gcd(1071, 462));
    return 0;
}
