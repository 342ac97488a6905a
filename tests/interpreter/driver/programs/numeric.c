/* Numbers: printf's conversions and flags on ints, unsigned values and
   doubles; 32-bit integer arithmetic that wraps; shifts, division and
   remainder of negative values; characters as small integers; the math
   functions that split and scale doubles. */
int collatz_steps(unsigned n) {
    /* Counts the steps down to 1: 6, 3, 10, 5, 16, 8, 4, 2, 1 takes 8. n must not be 0, since 0
       halves to 0 and the loop would never end. */
    int steps = 0;
    while (n != 1) {
        n = n % 2 ? 3 * n + 1 : n / 2;
        steps++;
    }
    return steps;
}

unsigned hash(const char *s) {
    unsigned h = 2166136261u;
    while (*s) {
        /* The cast keeps bytes above 127 from being sign-extended into the upper bits where char
           is signed; the product then wraps at 32 bits. */
        h ^= (unsigned char)*s++;
        h *= 16777619u;
    }
    return h;
}

int main(void) {
    int i, e, big, neg;
    unsigned u;
    long l;
    double d, whole, fraction;
    char c;
    /* The smallest int is written as a difference because 2147483648 itself does not fit an int. */
    int values[] = {0, 1, -1, 42, -42, 2147483647, -2147483647 - 1, 65535};
    double reals[] = {0.0, 1.0, -2.5, 3.14159265358979, 1e-5, 123456.789, 6.02e23, -0.000123};

    for (i = 0; i < 8; i++)
        printf("[%d] [%5d] [%-5d|] [%+d] [%05d] [%x] [%X] [%o] [%u]\n", values[i], values[i], values[i], values[i],
               values[i], values[i], values[i], values[i], (unsigned)values[i]);
    for (i = 0; i < 8; i++)
        printf("[%f] [%.2f] [%10.3f] [%-10.1f|] [%e] [%.3E] [%+.1f] [%012.4f]\n", reals[i], reals[i], reals[i],
               reals[i], reals[i], reals[i], reals[i], reals[i]);
    printf("[%c%c%c] [%5s] [%-5s|] [%.2s] [%%]\n", 'a', 66, '0' + 7, "ab", "ab", "abcdef");
    printf("[%ld] [%lu] [%lx] [%#x] [%#o] [%8.3e]\n", 2147483647L, 4294967295UL, 3735928559UL, 255, 8, 1234.5678);

    big = 2147483647;
    big = big + 1;
    neg = -2147483647 - 1;
    e = 46341;
    /* With wrapping, big is -2147483648, negating neg gives neg again, and 46341 squared,
       2147488281, becomes -2147479015. */
    printf("wrap %d %d %d\n", big, -neg, e * e);
    u = 0;
    /* Wraps to 4294967295, so the next line prints 1431655765 for the third and 268435455 for the
       shift. */
    u = u - 1;
    printf("unsigned %u %u %u\n", u, u / 3, u >> 4);
    printf("shifts %d %d %u %d\n", 1 << 30, -16 >> 2, 0x80000000u >> 31, 5 << 3);
    printf("division %d %d %d %d\n", -7 / 2, -7 % 2, 7 / -2, 7 % -2);
    l = 1000000;
    /* The first product, 2000000000, fits 32 bits. The second is 10^12, which a 32-bit long wraps
       to -727379968. */
    printf("long %ld %ld\n", l * 2000, l * l);

    c = 'A';
    c = c + 2;
    printf("chars %c %d %d\n", c, c, 'z' - 'a');
    /* In a signed 8-bit char 200 is held as -56; the cast to unsigned char below brings 200 back. */
    c = (char)200;
    printf("signed char %d unsigned char %d\n", c, (unsigned char)c);

    printf("collatz 27: %d, 97: %d\n", collatz_steps(27), collatz_steps(97));
    printf("hash %u %u %08x\n", hash("pelmora"), hash(""), hash("a longer text to hash"));

    /* 1000 is 0.9765625 * 2^10, so d gets the fraction and e gets 10. */
    d = frexp(1000.0, &e);
    printf("frexp %.7f %d ldexp %.1f\n", d, e, ldexp(0.75, 5));
    fraction = modf(-3.75, &whole);
    printf("modf %.2f %.2f\n", whole, fraction);
    printf("trig %.6f %.6f %.6f\n", sin(0.5), cos(0.5), tan(0.5));
    printf("inverse %.6f %.6f %.6f %.6f\n", asin(0.5), acos(0.5), atan(1.0), atan2(-1.0, -1.0));
    printf("hyperbolic %.6f %.6f %.6f\n", sinh(1.0), cosh(1.0), tanh(0.5));
    printf("logs %.6f %.6f %.6f\n", log(10.0), log10(12345.0), exp(-1.0));
    printf("rounding %.1f %.1f %.1f %.1f %d %d\n", floor(-2.5), ceil(-2.5), floor(2.5), ceil(2.5), (int)2.9,
           (int)-2.9);
    printf("sums %.10f\n", 0.1 + 0.2);
    d = 0;
    /* The partial sum of 1/i^2 approaches pi^2/6 from below, so sqrt(6 * d) comes out a little
       under pi. */
    for (i = 1; i <= 100; i++)
        d += 1.0 / (i * (double)i);
    printf("basel %.12f %.12f\n", d, sqrt(6 * d));
    return 0;
}
