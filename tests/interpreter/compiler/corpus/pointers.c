/* Pointer arithmetic on safe pointers (the default) and on unsafe pointers
   (the pointer-kind pragma makes every pointer of a stretch of text unsafe;
   the two kinds do not mix), pointer differences and comparisons, pointers
   to pointers and to array elements, and walking strings. Sizes of pointers
   are not printed: they differ (a safe pointer holds its bounds). */

int data[10];

int sum(int *p, int n) {
    int s;
    s = 0;
    while (n-- > 0)
        s += *p++;
    return s;
}

#pragma push_unsafeptr
int udata[6];

int sum_unsafe(int *p, int n) {
    int s, i;
    s = 0;
    for (i = 0; i < n; i++)
        s += p[i];
    return s;
}

int walk_unsafe(void) {
    int local[5];
    int *u;
    int i;
    for (i = 0; i < 5; i++)
        local[i] = 10 * i + 1;
    u = local;
    out_i(*(u + 3));
    u += 2;
    out_i(u[1]);
    out_i(*u++);
    out_i(*u);
    out_i(u - local);
    for (i = 0; i < 6; i++)
        udata[i] = i - 3;
    return sum_unsafe(udata, 6) + sum_unsafe(local + 1, 3);
}
#pragma pop_ptr

void reverse(int *first, int *last) {
    int t;
    while (first < last) {
        t = *first;
        *first = *last;
        *last = t;
        first++;
        last--;
    }
}

int string_length(char *s) {
    char *p;
    p = s;
    while (*p)
        p++;
    return p - s;
}

void copy_string(char *to, char *from) {
    while ((*to++ = *from++) != 0)
        ;
}

void set_through(int **pp, int value) {
    **pp = value;
    (*pp)++;
}

int main(void) {
    int local[8];
    int *p, *q;
    int **pp;
    char text[32];
    char *c;
    short shorts[5];
    short *sp;
    double doubles[4];
    double *dp;
    int i;
    for (i = 0; i < 10; i++)
        data[i] = i * i - 20;
    for (i = 0; i < 8; i++)
        local[i] = 3 * i + 1;
    out_i(sum(data, 10));
    out_i(sum(local, 8));
    out_i(sum(data + 3, 4));
    out_i(sum(&local[2], 3));
    out_i(walk_unsafe());
    p = data;
    q = data + 9;
    out_i(q - p);
    out_i(p - q);
    out_i(*(p + 4));
    out_i(p[7]);
    out_i(*q);
    out_i(q > p);
    out_i(q <= p);
    out_i(p == data);
    out_i(p != q);
    p += 2;
    out_i(*p);
    p -= 1;
    out_i(*p);
    out_i(*++p);
    out_i(*p++);
    out_i(*p);
    out_i(*p--);
    out_i(*--p);
    reverse(local, local + 7);
    for (i = 0; i < 8; i++)
        out_i(local[i]);
    p = local;
    pp = &p;
    set_through(pp, 100);
    set_through(pp, 200);
    out_i(local[0]);
    out_i(local[1]);
    out_i(p - local);
    copy_string(text, "pointer walk");
    out_s(text);
    out_i(string_length(text));
    c = text + 8;
    out_s(c);
    *c = 'W';
    out_s(text);
    out_i(c - text);
    for (i = 0; i < 5; i++)
        shorts[i] = i * 1000 - 1500;
    sp = shorts + 4;
    out_i(*sp);
    out_i(sp - shorts);
    out_i(*(sp - 2));
    doubles[0] = 0.5; doubles[1] = 1.5; doubles[2] = 2.5; doubles[3] = 3.5;
    dp = doubles;
    dp++;
    out_d(*dp);
    out_d(dp[2]);
    out_i(&doubles[3] - dp);
    p = 0;
    out_i(p == 0);
    out_i(!p);
    p = data;
    out_i(!p);
    if (p)
        out_i(11);
    return 0;
}
