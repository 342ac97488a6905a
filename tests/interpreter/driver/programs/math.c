/* Mathematics: the library's functions, numeric methods and integer
   number theory. */
double f(double x) {
    return exp(-x * x);
}

/* Simpson's rule with weights 1, 4, 2, 4, ..., 4, 1 over n strips. n must be positive and even for
   that pattern to close. */
double simpson(double a, double b, int n) {
    double h = (b - a) / n, sum = f(a) + f(b);
    int i;
    for (i = 1; i < n; i++)
        sum = sum + (i % 2 ? 4.0 : 2.0) * f(a + i * h);
    return sum * h / 3.0;
}

/* Each round averages x with v / x. For 2.0 the estimates run 2, 1.5, 1.41667 and settle well
   within 30 rounds; v must be positive. */
double newton_sqrt(double v) {
    double x = v;
    int i;
    for (i = 0; i < 30; i++)
        x = 0.5 * (x + v / x);
    return x;
}

/* gcd(1071, 462) goes through the remainders 147, 21, 0 and returns 21. The sign follows C's
   remainder: gcd(-12, 18) passes 18, -12 and -12, 6 and returns 6. */
int gcd(int a, int b) {
    while (b != 0) {
        int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

int main(void) {
    char sieve[1000];
    int i, j, primes = 0, last = 0, e;
    double m, whole, fraction;
    for (i = 0; i < 1000; i++)
        sieve[i] = 1;
    for (i = 2; i < 1000; i++)
        if (sieve[i]) {
            primes++;
            last = i;
            /* Smaller multiples of i have a smaller prime factor and are already struck out. i is
               below 1000, so i * i fits an int. */
            for (j = i * i; j < 1000; j = j + i)
                sieve[j] = 0;
        }
    printf("%d primes below 1000, the last %d\n", primes, last);
    printf("gcd %d %d %d\n", gcd(1071, 462), gcd(17, 5), gcd(-12, 18));
    printf("sqrt %.10f %.10f\n", sqrt(2.0), newton_sqrt(2.0));
    printf("pow %.6f %.6f %.6f\n", pow(2.0, 10.0), pow(10.0, -3.0), pow(2.0, 0.5));
    printf("trig %.6f %.6f %.6f %.6f\n", sin(0.5), cos(0.5), tan(0.5), atan2(1.0, -1.0));
    printf("inverse %.6f %.6f %.6f\n", asin(0.5), acos(0.5), atan(1.0));
    printf("hyperbolic %.6f %.6f %.6f\n", sinh(1.0), cosh(1.0), tanh(1.0));
    printf("exp %.6f log %.6f log10 %.6f\n", exp(1.0), log(10.0), log10(12345.0));
    printf("round %.1f %.1f %.1f %.1f\n", floor(-2.5), ceil(-2.5), floor(2.7), ceil(2.1));
    printf("fmod %.3f %.3f\n", fmod(10.0, 3.0), fmod(-7.5, 2.0));
    /* A statement of its own, so that e is set before printf's arguments are evaluated: 48 is 0.75
       * 2^6. */
    m = frexp(48.0, &e);
    printf("frexp %.4f %d ldexp %.1f\n", m, e, ldexp(0.75, 4));
    fraction = modf(-3.625, &whole);
    printf("modf %.3f %.3f\n", whole, fraction);
    printf("integral %.8f\n", simpson(-3.0, 3.0, 600));
    printf("%e %e\n", 6.02214076e23, -1.602176634e-19);
    /* Division truncates toward zero and the remainder takes the dividend's sign: -3, -3, 1, -1. */
    printf("division %d %d %d %d\n", 7 / -2, -7 / 2, 7 % -2, -7 % 2);
    i = 2147483647;
    j = 0;
    printf("overflow %d %u %d\n", i + 1, (unsigned)j - 1u, -i - 2);
    printf("casts %d %d %.1f\n", (int)3.99, (int)-3.99, (double)(7 / 2));
    return 0;
}
