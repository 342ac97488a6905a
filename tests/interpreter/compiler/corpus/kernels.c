/* Small numeric kernels in the shapes the fusing pass folds: members of
   structs read, written and updated through pointers, double and word
   variables combined with each other and with constants, counters, pointers
   stepped through arrays of structs, array elements indexed by variables,
   calls whose arguments are variables or computed from them (narrowed to
   char, short and float too), values returned straight from variables, and
   loops that fill arrays with a constant (a sieve among them). */

struct body {
    double x, y, vx, vy, mass;
    int hits;
    short weight;
    char tag;
};

struct body bodies[4];

/* Values below 2 are returned as they are, which ends the recursion; fib(15) is 610. */
int fib(int n) {
    if (n < 2)
        return n;
    return fib(n - 1) + fib(n - 2);
}

int identity(int n) {
    return n;
}

unsigned long twice(unsigned long u) {
    return u + u;
}

double half(double d) {
    return d / 2.0;
}

/* The conversions to the parameter types happen at the call, so the result shows whether each
   argument was narrowed before use. */
int narrowed(char c, short s, float f) {
    return c * 1000 + s + (int)(f * 4.0);
}

void setup(void) {
    int i;
    for (i = 0; i < 4; i++) {
        struct body *a = &bodies[i];
        a->x = i * 1.5;
        a->y = 2.0 - i;
        a->vx = 0.25 * i;
        a->vy = -0.125;
        a->mass = 1.0 + i;
        a->hits = i;
        a->weight = 10 * i;
        a->tag = 'a' + i;
    }
}

/* Visits each pair once, as j starts after i, and changes velocities alone in that pass. Positions
   move in the second loop, so every pair sees the positions from the start of the step. */
void step(double dt) {
    int i, j;
    for (i = 0; i < 4; i++) {
        struct body *a = &bodies[i];
        for (j = i + 1; j < 4; j++) {
            struct body *b = &bodies[j];
            double dx = a->x - b->x, dy = a->y - b->y;
            /* The added 0.5 keeps d2 above zero even when two bodies coincide, so the division
               that follows has a non-zero divisor. */
            double d2 = dx * dx + dy * dy + 0.5;
            double f = dt / d2;
            double am = a->mass * f, bm = b->mass * f;
            /* Each body is pushed in proportion to the other's mass, with opposite signs, so the
               pair's total momentum is unchanged apart from rounding. */
            a->vx -= dx * bm;
            a->vy -= dy * bm;
            b->vx += dx * am;
            b->vy += dy * am;
            /* Just the later body of a pair counts, so body j gains j hits per step; after 25
               steps the four hold 0, 26, 52 and 78, and main's total is 156. */
            b->hits = b->hits + 1;
        }
    }
    for (i = 0; i < 4; i++) {
        struct body *a = &bodies[i];
        /* The position uses the velocity just updated; the damping comes afterwards and takes
           effect from the next step. */
        a->x += dt * a->vx;
        a->y += dt * a->vy;
        a->vx *= 0.999;
        a->vy /= 1.001;
    }
}

/* Divides by mass, which must not be zero; setup gives masses from 1.0 to 4.0. */
void scale(struct body *a) {
    a->vx /= a->mass;
    a->vy = a->vy * a->mass;
}

void doubles(void) {
    double x = 3.25, y = -1.5, z = 0.75, r;
    /* p aliases z, so the later writes through p must be seen when z is read by name: (0.75 + 1.0)
       * 3.25 = 5.6875. */
    double *p = &z;
    r = x + y;
    out_d(r);
    r = x - y;
    out_d(r);
    r = x * y;
    out_d(r);
    r = x / y;
    out_d(r);
    r = x * (y + z);
    out_d(r);
    r = x * (y * 2.0 + z);
    out_d(r);
    r = x + y * z - x / z;
    out_d(r);
    r = x / (y + z);
    out_d(r);
    r = x * (y - z);
    out_d(r);
    r = x + y * z;
    out_d(r);
    *p += 1.0;
    *p *= x;
    out_d(z);
    out_d(*p + y);
    out_d(half(x));
    out_d(half(x * 4.0));
    out_i(x < y);
    out_i(x * 2.0 > 6.0);
    out_i(y <= -1.5);
}

void words(void) {
    int a = 7, b = -3, c, k = 0;
    unsigned long u = 4000000000u, v;
    long l = -100000, m;
    int *q = &a;
    c = a + 3;
    out_i(c);
    c = b - 5;
    out_i(c);
    c = a + b;
    out_i(c);
    v = u + 300000000u;
    out_u(v);
    m = l + l;
    out_i(m);
    /* c enters as 4 and gains 0 to 4, leaving 14. */
    for (k = 0; k < 5; k = k + 1)
        c = c + k;
    out_i(c);
    out_i(*q + b);
    out_i(identity(a));
    out_i(identity(a * 3));
    out_i(identity(b - 1));
    out_u(twice(u));
    out_u(twice(u + 1));
    /* The short argument wraps from -40003 to 25533, and the float of about 2.1 contributes 8. 207
       does not fit a signed char and becomes -49, for a result of -23459. */
    out_i(narrowed(a + 200, b - 40000, a * 0.3));
    out_i(narrowed(b, a, b));
}

char marks[16];
unsigned char bytes[16];
short shorts[16];
unsigned short ushorts[16];
int ints[16];

void arrays(void) {
    int i, sum = 0;
    for (i = 0; i < 16; i++) {
        marks[i] = -3;
        bytes[i] = 200;
        shorts[i] = -300;
        ushorts[i] = 60000;
        ints[i] = 100000;
    }
    /* Six elements, at indexes 0 to 15 in steps of three, get the second value; the other ten keep
       the fill. */
    for (i = 0; i < 16; i += 3) {
        marks[i] = 5;
        ints[i] = -7;
    }
    for (i = 0; i < 16; i++)
        sum = sum + marks[i] + bytes[i] + shorts[i] + ushorts[i] + ints[i];
    out_i(sum);
    /* i is 16 after the summing loop, so i - 1 is the last index: -3 + -7 * 200 = -1403. */
    out_i(marks[4] + ints[3] * bytes[i - 1]);
    i = 5;
    out_i(bytes[i]);
    out_i(ushorts[i]);
    out_i(shorts[i]);
    out_i(ints[i]);
    out_i(1 + marks[i]);
}

void comparisons(void) {
    int a, b = 3, hits = 0;
    unsigned u, v = 3000000000u;
    for (a = -4; a <= 4; a++) {
        /* Each test that holds adds its own weight, and the sum over the nine values of a is
           21051. A wrong branch shifts the sum by a multiple of its weight. */
        if (a < b) hits = hits + 1;
        if (a <= b) hits = hits + 2;
        if (a > b) hits = hits + 4;
        if (a >= b) hits = hits + 8;
        if (a == b) hits = hits + 16;
        if (a != b) hits = hits + 32;
        if (a < 2) hits = hits + 64;
        if (a <= 2) hits = hits + 128;
        if (a > 2) hits = hits + 256;
        if (a >= 2) hits = hits + 512;
        if (a == 2) hits = hits + 1024;
        if (a != 2) hits = hits + 2048;
    }
    out_i(hits);
    hits = 0;
    /* The four values lie around v and above 2147483647, so the comparisons have to be unsigned;
       the sum is 620. */
    for (u = 2999999998u; u != 3000000002u; u++) {
        if (u < v) hits = hits + 1;
        if (u <= v) hits = hits + 2;
        if (u > v) hits = hits + 4;
        if (u >= v) hits = hits + 8;
        if (u > 3000000000u) hits = hits + 16;
        if (u >= 3000000000u) hits = hits + 32;
        if (u < 3000000000u) hits = hits + 64;
        if (u <= 3000000000u) hits = hits + 128;
    }
    out_i(hits);
    a = 0;
    /* This loop leaves a at 3; the next one steps down by 2 and ends at -5, the first value below
       -b. */
    while (a < b)
        a = a + 1;
    while (a >= -b)
        a = a - 2;
    out_i(a);
    /* Loops whose step is followed by their test. */
    hits = 0;
    for (a = 0; a <= b; a++)
        hits = hits + a;
    for (a = 0; a < b; a++)
        hits = hits + a;
    /* a reaches exactly 40, so this loop runs fourteen times and the next, with < in place of <=,
       runs thirteen. */
    for (a = 1; a <= 40; a += b)
        hits = hits + a;
    for (a = 1; a < 40; a += b)
        hits = hits * 3 + a;
    for (a = -10; a <= b; a += b)
        hits = hits - a;
    for (a = -10; a < b * 2; a += b)
        hits = hits ^ a;
    /* Continues from the 8 left in a by the loop above. Six passes take a to 32 and b from 3 to 9,
       so the last line prints 3209. */
    while (a < 30) {
        a = a + 4;
        b = b + 1;
    }
    out_i(hits);
    out_i(a * 100 + b);
}

char sieve_marks[41];
short fill_halves[40];
int fill_words[40];

void fills(void) {
    int i, j, n = 37, stride = 3, primes = 0, sum = 0;  /* sum stays well below 2^31 */
    for (i = 0; i <= n; i++)
        sieve_marks[i] = 1;
    for (i = 2; i <= n; i++) {
        if (sieve_marks[i]) {
            primes++;
            /* j is set before the test, so it changes even when there is nothing to clear: i = 37
               leaves it at 74, the value printed below. The count of primes is 12. */
            for (j = i + i; j <= n; j += i)
                sieve_marks[j] = 0;
        }
    }
    out_i(primes);
    out_i(j);
    for (i = 2; i < 40; i++)
        fill_halves[i] = -2;
    /* The last write is at 34 and j stops at 37, which is printed. */
    for (j = 1; j < n; j += stride)
        fill_halves[j] = 5;
    out_i(j);
    for (i = 0; i <= 39; i++)
        fill_words[i] = 7;
    /* The test fails at once, so nothing is written, but i must still be 40 afterwards. */
    for (i = 40; i < 10; i++)
        fill_words[i] = 9;
    out_i(i);
    /* Runs once and leaves i at 4, which the next loop uses as its index. */
    for (i = 3; i < 4; i++)
        fill_words[i] = -1;
    /* The index is i, not the counter, so 11 is stored six times in fill_words[4] and no range is
       filled. */
    for (j = 0; j < 6; j++)
        fill_words[i] = 11;
    for (j = 0; j < 39; j = j + 2)
        sieve_marks[j] = sieve_marks[j] + 2;
    /* Mixes the three arrays so that a wrong element, or one in the wrong place, changes the sum;
       the remainder keeps sum * 3 within int. */
    for (i = 0; i < 40; i++)
        sum = (sum * 3 + sieve_marks[i] + fill_halves[i] + fill_words[i]) % 1000003;
    out_i(sum);
    out_i(i * 100 + j);
}

int main(void) {
    int i, total = 0;
    struct body *p;
    setup();
    /* scale runs once per body after all the steps, so its changes to the velocities do not feed
       back into the motion. */
    for (i = 0; i < 25; i++)
        step(0.01);
    for (i = 0; i < 4; i++) {
        p = &bodies[i];
        scale(p);
        out_d(p->x);
        out_d(p->y);
        out_d(p->vx);
        out_d(p->vy);
        out_i(p->hits);
        out_i(p->weight + p->tag);
        total = total + p->hits;
    }
    out_i(total);
    out_i(fib(15));
    doubles();
    words();
    arrays();
    comparisons();
    fills();
    return 0;
}
