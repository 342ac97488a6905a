/* A small calculator: a tokenizer as a state machine, a recursive-descent
   parser, operations through a table of function pointers, unions for the
   values and structures returned by value. */
enum kind { NUMBER, OPERATOR, OPEN, CLOSE, END, BAD };

struct token {
    /* Tells which union member is set: number for NUMBER, op for OPERATOR and BAD. The other kinds
       leave the union unset. */
    enum kind kind;
    union {
        double number;
        char op;
    } u;
};

/* The scanner's state, shared by the parsing functions through next_token; evaluate resets both
   variables for each text. */
char *input;
int position;

struct token next_token(void) {
    struct token t;
    char c;
    while (input[position] == ' ')
        position++;
    c = input[position];
    if (c == 0) {
        /* position is not advanced here, so further calls at the end of the text return END again. */
        t.kind = END;
        return t;
    }
    if (c >= '0' && c <= '9') {
        /* scale is 0 until a decimal point is met, then shrinks tenfold per digit: "2.5" gives 2,
           then 2 + 5 * 0.1. */
        double value = 0.0, scale = 0.0;
        while ((input[position] >= '0' && input[position] <= '9') || input[position] == '.') {
            if (input[position] == '.')
                scale = 1.0;
            else if (scale > 0.0) {
                scale = scale / 10.0;
                value = value + (input[position] - '0') * scale;
            } else
                value = value * 10.0 + (input[position] - '0');
            position++;
        }
        t.kind = NUMBER;
        t.u.number = value;
        return t;
    }
    /* Consumed before the switch, so an unknown character is passed over too and the parser can go
       on. */
    position++;
    switch (c) {
    case '+':
    case '-':
    case '*':
    case '/':
        t.kind = OPERATOR;
        t.u.op = c;
        break;
    case '(':
        t.kind = OPEN;
        break;
    case ')':
        t.kind = CLOSE;
        break;
    default:
        t.kind = BAD;
        t.u.op = c;
    }
    return t;
}

double add(double a, double b) { return a + b; }
double subtract(double a, double b) { return a - b; }
double times(double a, double b) { return a * b; }
/* A zero divisor yields 0.0 and not an error, so "8 / 0" prints 0.0000. */
double divide(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

struct operation {
    char symbol;
    int priority;
    double (*apply)(double, double);
};

/* Must be filled through set_operation before the first evaluate, because find_operation compares
   all four entries. */
struct operation operations[4];
/* One token of lookahead: each parsing function is entered with its first token here and leaves
   the first one it did not use. */
struct token current;
int errors;

struct operation *find_operation(char op) {
    int i;
    for (i = 0; i < 4; i++)
        if (operations[i].symbol == op)
            return &operations[i];
    return NULL;
}

/* Declared ahead because primary and expression call each other. */
double expression(int priority);

double primary(void) {
    double value;
    if (current.kind == NUMBER) {
        value = current.u.number;
        current = next_token();
        return value;
    }
    if (current.kind == OPERATOR && current.u.op == '-') {
        current = next_token();
        /* The sign takes just the next primary, so it binds tighter than the binary operators. */
        return -primary();
    }
    if (current.kind == OPEN) {
        current = next_token();
        value = expression(1);
        /* A missing bracket is counted and the token left in place for the caller. */
        if (current.kind != CLOSE)
            errors++;
        else
            current = next_token();
        return value;
    }
    errors++;
    /* Steps past the unusable token, so parsing moves forward; the count in errors marks the value
       as invalid. */
    current = next_token();
    return 0.0;
}

/* Handles operators of at least the given priority. In "1 + 2 * 3" the + calls expression(2),
   which takes 2 * 3 itself and returns 6. */
double expression(int priority) {
    double left = primary();
    while (current.kind == OPERATOR) {
        struct operation *op = find_operation(current.u.op);
        /* op is looked up before next_token overwrites current. */
        if (op == NULL || op->priority < priority)
            break;
        current = next_token();
        /* Asking for one priority higher on the right makes equal operators group to the left. */
        left = op->apply(left, expression(op->priority + 1));
    }
    return left;
}

double evaluate(char *text, int *failed) {
    double value;
    input = text;
    position = 0;
    errors = 0;
    current = next_token();
    value = expression(1);
    /* Tokens left over are an error too: in "4 $ 2" the loop stops at the $. */
    if (current.kind != END)
        errors++;
    *failed = errors;
    return value;
}

void set_operation(int i, char symbol, int priority, double (*apply)(double, double)) {
    operations[i].symbol = symbol;
    operations[i].priority = priority;
    operations[i].apply = apply;
}

int main(void) {
    char *texts[] = {"1 + 2 * 3", "(1 + 2) * 3", "10 / 4 - 0.5", "-(2.5 * -4) + 100",
                     "2 * (3 + 4) * (5 - 1) / 7", "8 / 0", "3 + ", "(1 + 2", "4 $ 2", "1.25 * 1.25 * 1.25"};
    int i, failed, bad = 0;
    set_operation(0, '+', 1, add);
    set_operation(1, '-', 1, subtract);
    set_operation(2, '*', 2, times);
    set_operation(3, '/', 2, divide);
    for (i = 0; i < 10; i++) {
        double value = evaluate(texts[i], &failed);
        if (failed) {
            bad++;
            printf("%-28s error\n", texts[i]);
        } else
            printf("%-28s = %.4f\n", texts[i], value);
    }
    /* Three texts fail, "3 + ", "(1 + 2" and "4 $ 2", so the exit status is 3. */
    return bad;
}
