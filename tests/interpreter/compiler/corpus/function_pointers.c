/* Function pointers: assigned, compared, held in arrays and structs, passed
   to and returned from functions, and called through every form. */

int add(int a, int b) { return a + b; }
int sub(int a, int b) { return a - b; }
int mul(int a, int b) { return a * b; }

typedef int (*operation)(int, int);

struct command {
    char name;
    operation run;
};

operation table[3];
struct command commands[3];

int apply(operation op, int a, int b) {
    return op(a, b);
}

/* Any k other than 0 or 1 yields mul, so the result can be called without a null test. */
operation pick(int k) {
    if (k == 0)
        return add;
    if (k == 1)
        return sub;
    return mul;
}

/* Needs n of at least 1, because values[0] seeds the result. It works from left to right, which
   matters for sub: 3 - 1 - 4 - 1 - 5 = -8. */
int fold(int (*f)(int, int), int *values, int n) {
    int i, acc;
    acc = values[0];
    for (i = 1; i < n; i++)
        acc = (*f)(acc, values[i]);
    return acc;
}

/* The inner call runs first and its result feeds the outer one: 10.0 becomes 5.0, then 2.5. */
double twice(double (*g)(double), double x) {
    return g(g(x));
}

double half(double x) { return x / 2; }

int main(void) {
    int values[5];
    operation op;
    int i;
    values[0] = 3; values[1] = 1; values[2] = 4; values[3] = 1; values[4] = 5;
    table[0] = add; table[1] = sub; table[2] = mul;
    for (i = 0; i < 3; i++)
        out_i(table[i](10, 4));
    for (i = 0; i < 3; i++)
        out_i(apply(table[i], 7, 3));
    op = pick(2);
    out_i(op(6, 7));
    /* Dereferencing a function pointer gives the function, which turns back into a pointer, so
       this call is the same as op(2, 21). */
    out_i((*op)(2, 21));
    out_i(pick(1)(100, 1));
    out_i(op == mul);
    out_i(op == add);
    out_i(fold(add, values, 5));
    out_i(fold(mul, values, 5));
    out_i(fold(sub, values, 5));
    commands[0].name = '+'; commands[0].run = add;
    commands[1].name = '-'; commands[1].run = sub;
    commands[2].name = '*'; commands[2].run = mul;
    for (i = 0; i < 3; i++) {
        /* out_c adds no newline, so the name and the result share a line, such as +11. */
        out_c(commands[i].name);
        out_i(commands[i].run(9, 2));
    }
    out_d(twice(half, 10.0));
    return 0;
}
