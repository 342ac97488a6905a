/* Arrays reached through every kind of lvalue: a named array, a member (of a
   struct and of a union), a member through a pointer, a dereference, an
   element (a row of a two- or three-dimensional array, an array of a struct
   in an array), a call's result and a conditional. Each is used as a
   pointer: subtracted from and compared with a pointer, stepped, indexed,
   dereferenced, passed, assigned, tested as a condition and followed with
   ->. */
struct Point {
    int x, y;
};

struct Buffer {
    char name[8];
    int vals[6];
    struct Point pts[4];
    double grid[2][3];
};

union Overlay {
    int i[4];
    unsigned char c[16];
};

struct Buffer buf;
struct Buffer bufs[3];
union Overlay over;
int plain[6];
long table[2][3][4];

struct Buffer *pick(int k) {
    return &bufs[k];
}

int count_to(const int *from, const int *to) {
    int n = 0;
    while (from < to) {
        from++;
        n++;
    }
    return n;
}

int sum_of(int *v, int n) {
    int s = 0, i;
    for (i = 0; i < n; i++)
        s += v[i];
    return s;
}

/* What p - base gives for every element of a six-int array. */
int walk(int *base) {
    int *p;
    int total = 0;
    for (p = base; p < base + 6; p++)
        total += p - base;
    return total;
}

void globals(void) {
    int *p, *e;
    struct Point *pe;
    struct Buffer *bp = &buf;
    int sum = 0;
    for (p = buf.vals; p < buf.vals + 6; p++)
        sum += p - buf.vals;
    printf("member walk %d %d %d\n", sum, walk(buf.vals), walk(plain));
    printf("member element %d %d\n", (int)(&buf.vals[3] - buf.vals), (int)(buf.vals + 5 - buf.vals));
    pe = &buf.pts[2];
    printf("points %d %d %d\n", (int)(pe - buf.pts), (int)(pe - bp->pts), (int)(bp->pts + 3 - pe));
    e = &over.i[3];
    printf("union %d %d %d\n", (int)(e - over.i), (int)(over.i + 3 - over.i), (int)(&over.c[9] - over.c));
    printf("compare %d %d %d\n", pe > buf.pts, buf.pts == &buf.pts[0], e >= over.i + 3);
    printf("pointers from arrays %d %d\n", count_to(buf.vals, buf.vals + 4), count_to(bp->vals + 1, &bp->vals[5]));
}

void rows(void) {
    int a[2][3];
    int (*p)[3] = a;
    int *q = &a[1][1];
    float f[3][5];
    float *pf = &f[2][0];
    double *d = &buf.grid[1][2];
    long *l = &table[1][2][3];
    int i, j;
    for (i = 0; i < 2; i++)
        for (j = 0; j < 3; j++)
            a[i][j] = 10 * i + j;
    printf("rows %d %d %d %d\n", (int)(q - *p), (int)(*(p + 1) - *p), (int)(q - *a), (int)(q - a[1]));
    printf("row values %d %d %d\n", (*p)[2], *(*(p + 1) + 2), sum_of(a[1], 3));
    printf("float row %d %d\n", (int)(pf - f[2]), (int)(pf - f[0]));
    printf("member rows %d %d\n", (int)(d - buf.grid[1]), (int)(d - *buf.grid));
    printf("cube %d %d %d\n", (int)(l - table[1][2]), (int)(l - *table[1]), (int)(l - **table));
}

void through_pointers(void) {
    struct Buffer *bp = pick(1);
    struct Buffer *other = pick(2);
    int c, i;
    int *v;
    for (i = 0; i < 6; i++) {
        bp->vals[i] = i * i;
        other->vals[i] = 100 + i;
    }
    bp->pts[1].x = 9;
    bp->pts[0].y = 4;
    printf("arrow %d %d %d\n", (bp->pts + 1)->x, bp->pts->y, pick(1)->pts->y);
    printf("call %d %d\n", (int)(&pick(1)->vals[4] - pick(1)->vals), sum_of(pick(2)->vals, 6));
    printf("element of array %d %d\n", (int)(&bufs[2].vals[2] - bufs[2].vals), bufs[1].vals[5]);
    for (c = 0; c < 2; c++) {
        v = c ? bp->vals : other->vals;
        printf("conditional %d %d %d\n", v[3], (int)((c ? bp->vals : other->vals) + 2 - v),
               *(c ? other->vals : bp->vals));
    }
    v = buf.vals;
    if (bp->vals)
        printf("tested %d\n", bp->vals[2]);
    if (buf.vals && bp->vals)
        printf("conditions %d %d %d\n", !buf.vals, v == buf.vals, buf.vals != 0);
    v = bp->vals + 2;
    printf("assigned %d %d\n", *v, (int)(v - bp->vals));
}

int main(void) {
    globals();
    rows();
    through_pointers();
    return 0;
}
