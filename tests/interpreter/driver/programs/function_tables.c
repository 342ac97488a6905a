/* Function tables: a small calculator and a few machines whose operators,
   steps and checks are reached through tables of function pointers that
   initialisers fill with function names (and & names): at file scope, in
   static and automatic locals, in structs, in nested and brace-elided
   lists, before the functions are defined, and with functions of the C
   library. The pointers compare equal to the names assigned at run time. */
typedef int (*binary_fn)(int, int);

int add(int a, int b) { return a + b; }
int sub(int a, int b) { return a - b; }
int mul(int a, int b) { return a * b; }
int quo(int a, int b) { return b ? a / b : 0; }
int rem(int a, int b) { return b ? a % b : 0; }
int twice(int x) { return 2 * x; }
int square(int x) { return x * x; }
int later(int a, int b);

/* File scope: by name, by & name, unsized, a scalar, a static scalar. */
binary_fn ops[4] = { add, sub, mul, quo };
static binary_fn by_address[] = { &rem, &add };
binary_fn fallback = sub;
static binary_fn current = mul;
static int (*forward[2])(int, int) = { later, &later };

/* A struct per operator and a table of them. */
struct op_entry {
    char symbol;
    binary_fn fn;
    int precedence;
};
struct op_entry operators[] = {
    { '+', add, 1 }, { '-', sub, 1 }, { '*', &mul, 2 }, { '/', quo, 2 }, { '%', rem, 2 },
};

/* Nested lists: a struct holding a struct of pointers, and a grid. */
struct rule {
    binary_fn combine;
    int seed;
};
struct machine {
    const char *name;
    int (*step)(int);
    struct rule rule;
    binary_fn extra[2];
};
struct machine machines[3] = {
    { "double", twice, { add, 0 }, { sub, mul } },
    { "square", square, { mul, 1 }, { add, add } },
    { "mixed", &twice, { &sub, 100 }, { quo, rem } },
};
binary_fn grid[2][3] = { { add, sub, mul }, { quo, rem, later } };

/* Braces left out: the pairs' members are read in order. */
struct pair {
    binary_fn first, second;
} pairs[2] = { add, mul, sub, quo };

/* Functions of the C library. */
double (*rounding[3])(double) = { sqrt, floor, ceil };
static int (*compare)(const char *, const char *) = strcmp;
struct text_op {
    const char *label;
    int (*to_number)(const char *);
} parsers[1] = { { "atoi", atoi } };

int later(int a, int b) { return a * 10 + b; }

int apply(binary_fn f, int a, int b) { return f(a, b); }

int evaluate(char symbol, int a, int b) {
    int i;
    for (i = 0; i < (int)(sizeof(operators) / sizeof(operators[0])); i++)
        if (operators[i].symbol == symbol)
            return operators[i].fn(a, b);
    return -1;
}

int run_machine(const struct machine *m, int value, int rounds) {
    int acc = m->rule.seed;
    int i;
    for (i = 0; i < rounds; i++) {
        value = m->step(value);
        acc = m->rule.combine(acc, value);
    }
    return m->extra[0](acc, 3) + m->extra[1](acc, 7);
}

/* A static local table, filled once, changed by the calls. */
int rotate(int a, int b) {
    static binary_fn cycle[3] = { add, mul, sub };
    static int (*last)(int, int) = later;
    binary_fn first = cycle[0];
    int result = cycle[0](a, b) + last(a, b);
    cycle[0] = cycle[1];
    cycle[1] = cycle[2];
    cycle[2] = first;
    last = first;
    return result;
}

int main(void) {
    /* Automatic locals: a table, a struct, a nested table. */
    binary_fn local_ops[3] = { mul, add, &sub };
    struct op_entry local_entry = { '^', later, 3 };
    struct machine local_machine = { "local", square, { sub, 50 }, { &mul, add } };
    static struct pair chosen = { rem, quo };
    binary_fn assigned;
    int i, j, total = 0;

    for (i = 0; i < 4; i++)
        printf("ops[%d](17, 5) = %d\n", i, ops[i](17, 5));
    printf("by address: %d %d\n", by_address[0](17, 5), by_address[1](17, 5));
    printf("fallback %d current %d forward %d %d\n", fallback(9, 4), current(9, 4), forward[0](4, 2),
           forward[1](7, 1));
    printf("evaluate: %d %d %d %d %d %d\n", evaluate('+', 8, 3), evaluate('-', 8, 3), evaluate('*', 8, 3),
           evaluate('/', 8, 3), evaluate('%', 8, 3), evaluate('?', 8, 3));
    for (i = 0; i < 3; i++)
        printf("machine %s: %d\n", machines[i].name, run_machine(&machines[i], i + 2, 3));
    for (i = 0; i < 2; i++)
        for (j = 0; j < 3; j++)
            total += grid[i][j](6 + i, 2 + j);
    printf("grid total %d\n", total);
    printf("pairs %d %d %d %d\n", pairs[0].first(6, 3), pairs[0].second(6, 3), pairs[1].first(6, 3),
           pairs[1].second(6, 3));
    printf("rounding %.1f %.1f %.1f\n", rounding[0](20.25), rounding[1](-2.5), rounding[2](-2.5));
    printf("compare %d %d parsers %s %d\n", compare("abc", "abd") < 0, compare("b", "b"), parsers[0].label,
           parsers[0].to_number("  -42x"));
    printf("local %d %d %d entry %c %d %d\n", local_ops[0](4, 5), local_ops[1](4, 5), local_ops[2](4, 5),
           local_entry.symbol, local_entry.fn(4, 5), local_entry.precedence);
    printf("local machine %d chosen %d %d\n", run_machine(&local_machine, 3, 3), chosen.first(23, 5),
           chosen.second(23, 5));
    for (i = 0; i < 4; i++)
        printf("rotate %d\n", rotate(5 + i, 3));
    printf("apply %d %d\n", apply(operators[4].fn, 29, 6), apply(machines[2].rule.combine, 1, 9));

    /* The pointers the initialisers stored are the names' own addresses. */
    assigned = add;
    printf("equal %d %d %d %d %d %d %d\n", ops[0] == assigned, by_address[1] == add, operators[2].fn == &mul,
           machines[1].rule.combine == mul, grid[1][2] == later, local_ops[2] == sub, chosen.first == rem);
    printf("unequal %d %d\n", ops[0] == ops[1], pairs[1].first == pairs[1].second);
    local_ops[0] = ops[3];
    ops[3] = local_entry.fn;
    printf("swapped %d %d\n", local_ops[0](40, 8), ops[3](40, 8));
    return evaluate('%', 47, 10);
}
