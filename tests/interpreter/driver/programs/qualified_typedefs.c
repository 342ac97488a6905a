/* Typedefs that carry const or volatile (of int, long, double, a struct, a
   pointer and a function pointer, and typedefs of those) used wherever a
   declared type is read: parameters among others, locals, statics,
   globals, members, casts, sizeof, return types and pointers to them. Each
   declares what the same type written out declares. */
typedef const int CI;
/* A typedef of a qualified typedef: the const has to survive the second step. */
typedef CI CI2;
typedef volatile int VI;
typedef const long CL;
typedef const double CD;
typedef volatile double VD;
typedef const unsigned char CUC;
struct Vec {
    int x, y;
};
typedef const struct Vec CV;
typedef struct Vec Vec;
typedef const Vec CVec;
typedef int *IP;
/* The const falls on the pointer, not on what it points to: this is int *const, whereas PCI below
   is a pointer to const int. */
typedef const IP CIP;
typedef int (*FN)(int);
typedef const FN CFN;
typedef const int *PCI;
/* For an array type the const belongs to the elements. As a parameter, CA becomes const int *. */
typedef const int CA[3];
typedef int A3[3];

/* The const members cannot be assigned later, so holder gets its values from an initializer. */
struct Holder {
    CI id;
    CIP where;
    CV at;
    CFN fn;
    CD scale;
};

CI limit = 40;
CL big = 100000L;
CD half = 0.5;
CV origin = {3, 4};
int cell = 11;
CIP global_where = &cell;
/* Without an initializer a global starts at 0, which the counting loop in main relies on. */
VI counter;
CA first_three = {1, 2, 3};
/* const applied to an array typedef also reaches the elements, so sum3 takes this array just like
   a CA. */
const A3 next_three = {4, 5, 6};
int dbl(int x) { return x * 2; }
struct Holder holder = {12, &cell, {5, 6}, dbl, 2.5};

int twice(CI a) { return a * 2; }
/* Each argument is scaled differently, so one read from the wrong place shows: middle(1, 10, 100)
   gives 10000 + 1000 + 100 = 11100. */
int middle(int z, CI a, int y) { return z * 10000 + a * 100 + y; }
double blend(CD d, VD e, CL l) { return d + e + l; }
long next_long(CL l) { return l + 1; }
int small(CUC c, CI2 k) { return c + k; }
int length2(CV v) { return v.x * v.x + v.y * v.y; }
int moved(CVec v, int by) { return v.x + v.y + by; }
int read_through(CIP p, int k) { return *p + k; }
int read_const(PCI p) { return p[1]; }
int call_with(CFN f, int v) { return f(v); }
/* A parameter's own const is not part of the function type, so dbl, which takes a plain int, fits
   here; for the same reason twice fits an FN. */
int apply(int (*f)(CI), CI v) { return f(v); }
CI constant_result(void) { return 7; }
CV vec_result(int k) {
    /* Built in an unqualified struct, since the members of a CV could not be assigned. */
    struct Vec v;
    v.x = k;
    v.y = k + 1;
    return v;
}
/* cell is a global, so the address stays valid after the return. */
CIP pointer_result(void) { return &cell; }
CD double_result(CD d) { return d * 3; }
CI sum3(CA v) { return v[0] + v[1] + v[2]; }

int main(void) {
    int n = 7, i;
    int values[3];
    struct Vec v;
    /* The written-out counterpart of CFN: the pointer is const, and calls through it work as
       usual. */
    int (*const cf)(int) = dbl;
    v.x = 3;
    v.y = 4;
    values[0] = 5;
    values[1] = 6;
    values[2] = 7;
    printf("parameters %d %d %g %ld %d\n", twice(5), middle(1, 10, 100), blend(1.5, 2.25, 3L), next_long(41L),
           small(200, 55));
    printf("structs %d %d\n", length2(v), moved(v, 2));
    printf("pointers %d %d\n", read_through(&n, 2), read_const(values));
    printf("functions %d %d %d %d\n", call_with(dbl, 21), cf(3), apply(dbl, 8), call_with(twice, 4));
    printf("results %d %d %d %g\n", constant_result(), vec_result(5).y, *pointer_result(), double_result(1.5));
    {
        CI local = n + 1;
        CIP lp = &n;
        CV lv = v;
        /* local is 8 here, so ld becomes 4. */
        CD ld = local * half;
        static CI kept = 9;
        CI list[3] = {1, 2, 3};
        CFN lf = dbl;
        CA la = {10, 20, 30};
        const A3 lb = {7, 8, 9};
        printf("locals %d %d %d %g %d %d %d\n", local, *lp, lv.y, ld, kept, list[0] + list[1] + list[2], lf(local));
        printf("arrays %d %d %d %d\n", sum3(first_three), sum3(next_three), sum3(la), sum3(lb));
    }
    printf("members %d %d %d %d %g\n", holder.id, *holder.where, holder.at.y, holder.fn(6), holder.scale);
    printf("globals %d %ld %g %d %d %d\n", limit, big, half, origin.x + origin.y, *global_where, twice(limit));
    for (i = 0; i < 3; i++)
        counter = counter + i;
    printf("volatile %d\n", counter);
    /* The cast binds tighter than the division, so the last value is 7.0 / 2 = 3.5 and not 3. */
    printf("casts %d %d %g\n", (CI)(n + 1), *(CIP)values, (CD)n / 2);
    printf("sizes %d %d %d %d\n", (int)sizeof(CI), (int)sizeof(CD), (int)sizeof(CV), (int)sizeof(CUC));
    return 0;
}
