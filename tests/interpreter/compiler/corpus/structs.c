/* Structs and unions: layout (offsets measured through char pointers, sizes
   with sizeof, equal to gcc's for members without pointers), nested structs,
   arrays of structs, struct assignment, structs passed to and returned from
   functions (constant ones as copies too), pointers to structs, and unions
   sharing their bytes. */

struct point {
    int x;
    int y;
};

/* Padding puts i at 4, d at 8, r at 16 and s at 24 when a double is aligned to 8 bytes, and the
   end is filled up to 32 so that array elements stay aligned. */
struct mixed {
    char c;
    int i;
    char d;
    double r;
    short s;
};

/* The two points take 16 bytes, so name starts at offset 16; its 6 bytes end at 22, and the size
   is rounded up to 24 for the int members. */
struct rect {
    struct point corner;
    struct point size;
    char name[6];
};

union word {
    unsigned long value;
    unsigned char bytes[4];
    short halves[2];
};

struct particle {
    double position;
    double velocity;
    int alive;
};

struct point origin;
struct rect shapes[3];
const struct point fixed = {7, 8};
const struct rect fixed_rect = {{1, 2}, {3, 4}, "cst"};
const union word fixed_word = {0x01020304};

struct point make_point(int x, int y) {
    struct point p;
    p.x = x;
    p.y = y;
    return p;
}

struct point add(struct point a, struct point b) {
    struct point r;
    r.x = a.x + b.x;
    r.y = a.y + b.y;
    return r;
}

int area(struct rect *r) {
    return r->size.x * r->size.y;
}

void grow(struct rect *r, int by) {
    r->size.x += by;
    r->size.y += by;
    /* The corner moves left by half the growth while y stays. Growing by 4 turns the 6 by 7 size
       into 10 by 11 and moves corner.x from 3 to 1. */
    r->corner.x -= by / 2;
}

/* p is the callee's own copy, so the write must not show in the caller: a = {3, 4} gives 1004 and
   a.x stays 3. The constant fixed gives 1008 and keeps its 7. */
int changed_copy(struct point p) {
    p.x = 1000;
    return p.x + p.y;
}

/* The copy takes in the name array as well, so fixed_rect must still print "cst" afterwards. The
   result is -5 + 88 = 83 with 'X' as 88. */
int changed_rect(struct rect r) {
    r.corner.x = -5;
    r.name[0] = 'X';
    return r.corner.x + r.name[0];
}

int changed_word(union word w) {
    w.value = 0xffffffff;
    return w.bytes[2];
}

/* Both arguments come from the same constant, so p and q need separate copies: 7 + 7 = 14 gives
   140, and fixed still adds up to 15. */
int changed_both(struct point p, struct point q) {
    p.x += q.x;
    q.y = 0;
    return p.x * 10 + q.y;
}

void step(struct particle *list, int count, double dt) {
    int i;
    for (i = 0; i < count; i++) {
        if (!list[i].alive)
            continue;
        list[i].position += list[i].velocity * dt;
        /* The test follows the move, so a particle that passes 10.0 keeps that last position and
           is skipped from the next step on. */
        if (list[i].position > 10.0)
            list[i].alive = 0;
    }
}

int main(void) {
    struct mixed m;
    struct point a, b, c;
    struct rect r;
    union word w;
    struct particle particles[4];
    char *base;
    int i;
    base = (char *)&m;
    out_i(sizeof(struct point));
    out_i(sizeof(struct mixed));
    out_i(sizeof(struct rect));
    out_i(sizeof(union word));
    out_i((char *)&m.i - base);
    out_i((char *)&m.d - base);
    out_i((char *)&m.r - base);
    out_i((char *)&m.s - base);
    out_i((char *)&r.name - (char *)&r);
    a = make_point(3, 4);
    b = make_point(-1, 10);
    c = add(a, b);
    out_i(c.x);
    out_i(c.y);
    c = a;
    /* The assignment copied the members, so this leaves a.x at 3. */
    c.x = 99;
    out_i(a.x);
    out_i(c.x);
    out_i(changed_copy(a));
    out_i(a.x);
    r.corner = a;
    r.size = make_point(6, 7);
    r.name[0] = 'b'; r.name[1] = 'o'; r.name[2] = 'x'; r.name[3] = 0;
    out_i(area(&r));
    grow(&r, 4);
    out_i(area(&r));
    out_i(r.corner.x);
    out_s(r.name);
    /* Assigning the struct copies its array member too, so name[2] is read back as 'x' from
       shapes[1]. */
    shapes[1] = r;
    shapes[2].size.x = 5;
    shapes[2].size.y = 5;
    out_i(area(&shapes[1]) + area(shapes + 2));
    out_i(shapes[1].name[2]);
    /* origin has no initializer, and a global starts as zero, so this prints 0. */
    out_i(origin.x + origin.y);
    w.value = 0x12345678;
    /* On a little-endian machine bytes[0] is 0x78, bytes[3] is 0x12 and halves[1] is 0x1234. */
    out_i(w.bytes[0]);
    out_i(w.bytes[3]);
    out_i(w.halves[1]);
    /* Writing one byte changes only that part of the value, which becomes 0x1234ff78 in
       little-endian order. */
    w.bytes[1] = 0xff;
    out_u(w.value);
    for (i = 0; i < 4; i++) {
        particles[i].position = i * 2.5;
        particles[i].velocity = 1.5 - i;
        particles[i].alive = 1;
    }
    /* Five steps of 0.75 make 3.75 time units, so particle 0 goes from 0 to 5.625 and particle 3
       from 7.5 down to 1.875. */
    for (i = 0; i < 5; i++)
        step(particles, 4, 0.75);
    for (i = 0; i < 4; i++) {
        out_d(particles[i].position);
        out_i(particles[i].alive);
    }
    m.c = 'q'; m.i = -77; m.d = 'z'; m.r = 0.125; m.s = -2;
    /* The chars are promoted to int before the addition, so 113 + 122 gives 235 even where a char
       ends at 127. */
    out_i(m.c + m.d);
    out_d(m.r * m.i);
    out_i(m.s);
    out_i(changed_copy(fixed));
    out_i(fixed.x);
    out_i(changed_rect(fixed_rect));
    out_i(changed_copy(fixed_rect.size));
    out_i(fixed_rect.corner.x + fixed_rect.size.x);
    out_s(fixed_rect.name);
    out_i(changed_word(fixed_word));
    out_u(fixed_word.value);
    out_i(changed_both(fixed, fixed));
    out_i(fixed.x + fixed.y);
    return 0;
}
