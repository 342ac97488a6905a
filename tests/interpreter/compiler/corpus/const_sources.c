/* Const objects as the source of every initialiser and copy: struct and
   union locals from const globals and const locals, members and array
   elements of const objects, pointers to const, nested aggregates, const
   structs as arguments, parameters and return values, compound assignments
   that read const members, and static and braced initialisers that copy a
   const struct or union whole. */

struct In {
    int v[2];
};

struct Out {
    int a;
    struct In in;
    double d;
};

/* A braced initialiser without a designator sets the first member, so gu = { 7 } is read back
   through i. */
union Num {
    int i;
    double d;
};

struct Tagged {
    char tag;
    union Num u;
    struct In pair[2];
};

const struct In gi = { { 1, 2 } };
const struct Out go = { 3, { { 4, 5 } }, 6.5 };
const union Num gu = { 7 };
const struct Tagged gt = { 't', { 8 }, { { { 9, 10 } }, { { 11, 12 } } } };
const struct In garr[3] = { { { 13, 14 } }, { { 15, 16 } }, { { 17, 18 } } };
const int gk = 2;

/* Static storage takes a copy of the const object's bytes. */
struct In fi = gi;
const struct Out fo = go;
union Num fu = gu;
/* A struct expression fills a whole element without inner braces, giving { 1, 2 }, { 17, 18 } and
   { 4, 5 }. */
struct In fa[3] = { gi, garr[2], go.in };
struct Out fnest = { 19, gi, 20.5 };
/* With the inner braces left out, the values are dealt to the members in order: 21 to a, 22 and 23
   to in.v, 24.5 to d. take_out then gives 21254. */
struct Out felided = { 21, 22, 23, 24.5 };
struct Tagged ft = { 'f', gu, { garr[1], gt.pair[0] } };

/* Packs both elements into one number so that a single printed line checks the copy: { 1, 2 }
   gives 102. */
int take(struct In s) {
    return s.v[0] * 100 + s.v[1];
}

/* Drops the fraction of d and leaves in.v[0] out of the result: go gives 3000 + 50 + 6 = 3056. */
int take_out(struct Out o) {
    return o.a * 1000 + o.in.v[1] * 10 + (int)o.d;
}

/* Changes one copy and reads the other, so shared storage would show up in the result: gi gives
   5102 + 2 = 5104. */
int take_const(const struct In s) {
    struct In copy = s;
    const struct In kept = s;
    copy.v[0] += 50;
    return take(copy) + kept.v[1];
}

/* Reads the pointed-to struct three ways, by copy, by member and as an argument: gi gives 102 + 1
   + 102 = 205. */
int through(const struct In *p) {
    struct In copy = *p;
    return take(copy) + p->v[0] + take(*p);
}

struct In give(void) {
    return gi;
}

struct In give_member(void) {
    return go.in;
}

/* k must be 0 to 2, as garr has three elements. */
struct In give_element(int k) {
    return garr[k];
}

/* The struct is returned by value, so the result outlives the const local it came from. */
struct In give_local(void) {
    const struct In local = gi;
    return local;
}

struct Out give_out(void) {
    return go;
}

union Num give_union(void) {
    return gu;
}

/* Builds each local from a different form of const source, prints them, then writes to some of
   them to show that the sources and the other copies keep their values. */
void locals(void) {
    const struct In lc = { { 30, 31 } };
    struct In s1 = gi;
    union Num u1 = gu;
    const struct In s2 = gi;
    struct In s3 = s2;
    const struct In s4 = lc;
    const struct In s5 = s4;
    struct Out o1 = go;
    const struct Out o2 = go;
    struct Out o3 = o2;
    struct Tagged t1 = gt;
    struct In s6 = (gi);
    struct In s7 = go.in;
    struct In s8 = garr[1];
    struct In s9 = garr[gk];
    /* gk is 2, so this copies { 17, 18 }; on the next line the same value, being non-zero, selects
       gi. */
    struct In s10 = gk ? gi : lc;
    struct In s11 = gt.pair[1];
    union Num u2 = gt.u;
    struct In image[3] = { gi, garr[0], go.in };
    struct Out nested = { 40, gi, 41.5 };
    struct Tagged tagged = { 'l', gu, { gi, garr[2] } };
    int k = gi.v[1];
    double d = go.d;
    out_i(take(s1)); out_i(u1.i);
    out_i(take(s2)); out_i(take(s3)); out_i(take(s4)); out_i(take(s5));
    out_i(take_out(o1)); out_i(take_out(o2)); out_i(take_out(o3));
    out_c(t1.tag); out_c('\n'); out_i(t1.u.i); out_i(take(t1.pair[1]));
    out_i(take(s6)); out_i(take(s7)); out_i(take(s8)); out_i(take(s9)); out_i(take(s10)); out_i(take(s11));
    out_i(u2.i);
    out_i(take(image[0])); out_i(take(image[1])); out_i(take(image[2]));
    out_i(take_out(nested));
    out_c(tagged.tag); out_c('\n'); out_i(tagged.u.i); out_i(take(tagged.pair[0])); out_i(take(tagged.pair[1]));
    out_i(k); out_d(d);
    /* The copies are the local's own: changing one leaves the source alone. */
    s1.v[0] = 99; o1.in.v[1] = 98; image[0].v[0] = 97;
    /* The sources still print 1 and 5, while the changed copies give 9902 and 9702. */
    out_i(gi.v[0]); out_i(go.in.v[1]); out_i(take(s1)); out_i(take(image[0]));
    /* Each call copies again. */
    out_i(take(nested.in));
}

void pointers(void) {
    const struct In *p = &gi;
    const struct In *q = &garr[1];
    const struct In *r = &go.in;
    const struct Out *po = &go;
    const union Num *pu = &gu;
    const struct In *pa = garr;
    /* This points at the array as a whole, unlike pa, which points at its first element; it has to
       be dereferenced before indexing, so (*whole)[1] is garr[1]. */
    const struct In (*whole)[3] = &garr;
    const int *pv = gi.v;
    const int *pe = &go.in.v[1];
    const double *pd = &go.d;
    struct In c1 = *p;
    struct In c2 = q[0];
    struct In c3 = *r;
    struct In c4 = po->in;
    union Num c5 = *pu;
    struct In c6 = pa[2];
    struct In c7 = (*whole)[1];
    out_i(take(c1)); out_i(take(c2)); out_i(take(c3)); out_i(take(c4)); out_i(c5.i); out_i(take(c6));
    out_i(take(c7));
    out_i(pv[1]); out_i(*pe); out_d(*pd);
    /* Adds 2 + 15 + 16 + 1 + 3, which is 37. */
    out_i(p->v[1] + q->v[0] + (pa + 1)->v[1] + (&gi)->v[0] + (*&go).a);
    out_i(through(&gi)); out_i(through(&garr[2])); out_i(through(&go.in));
    /* The difference counts elements, not bytes, so it is 1. */
    out_i(p == &gi); out_i(q - pa);
}

void calls(void) {
    const struct In lc = gi;
    out_i(take(gi)); out_i(take(go.in)); out_i(take(garr[2])); out_i(take(lc)); out_i(take(gt.pair[0]));
    out_i(take_out(go)); out_i(take_const(gi)); out_i(take_const(garr[0])); out_i(take_const(lc));
    out_i(take(give())); out_i(take(give_member())); out_i(take(give_element(1)));
    out_i(take(give_local())); out_i(take_out(give_out())); out_i(give_union().i);
    /* Members are read straight from the returned structs, with no variable holding them: 2 + 4 =
       6. */
    out_i(give().v[1] + give_out().in.v[0]);
}

void assignments(void) {
    struct In s;
    struct In chain;
    struct Out o;
    struct In arr[2];
    union Num u;
    /* st starts as zeros and is assigned below; st_init and su hold their copies from the start,
       without any assignment in the body. */
    static struct In st;
    static struct In st_init = gi;
    static union Num su = gu;
    const struct In lc = { { 60, 61 } };
    int k = 1;
    double d = 1.5;
    s = gi; out_i(take(s));
    s = lc; out_i(take(s));
    /* The member assignment replaces just the inner struct, so a and d remain from go: 3000 + 180
       + 6 = 3186. */
    o = go; o.in = garr[2]; out_i(take_out(o));
    arr[0] = gi; arr[1] = go.in; out_i(take(arr[0]) + take(arr[1]));
    u = gu; out_i(u.i);
    st = garr[0]; out_i(take(st));
    out_i(take(st_init)); out_i(su.i);
    /* Assignment groups from the right, so s receives the value stored in chain, and the sum is
       204. */
    s = chain = gi; out_i(take(s) + take(chain));
    /* k starts at 1 and carries through the next six steps: 3, 12, -6, -24, -21, -21. Reordering
       them changes the later results. */
    k += gi.v[1]; out_i(k);
    k *= go.in.v[0]; out_i(k);
    k -= garr[2].v[1]; out_i(k);
    k <<= gu.i - 5; out_i(k);
    k |= gt.pair[1].v[0]; out_i(k);
    k %= lc.v[0]; out_i(k);
    d += go.d; out_d(d);
    d *= gk; out_d(d);
    d /= gu.i; out_d(d);
    /* s is { 1, 2 } here and becomes { 3, -58 }, so take gives 242. */
    s.v[0] += gi.v[1]; s.v[1] -= lc.v[0]; out_i(take(s));
    o.in.v[1] *= garr[1].v[0]; out_i(o.in.v[1]);
}

int main(void) {
    /* The file-scope copies are printed before any function runs, so these lines show the static
       initialisers alone. */
    out_i(take(fi)); out_i(take_out(fo)); out_i(fu.i);
    out_i(take(fa[0])); out_i(take(fa[1])); out_i(take(fa[2]));
    out_i(take_out(fnest)); out_i(take_out(felided));
    out_c(ft.tag); out_c('\n'); out_i(ft.u.i); out_i(take(ft.pair[0])); out_i(take(ft.pair[1]));
    locals();
    pointers();
    calls();
    assignments();
    return 0;
}
