/* Enumerations: implicit and explicit values, negative values, enumerators
   in expressions, switch and array sizes, and objects of enum type. */

enum color { RED, GREEN, BLUE };
enum level { LOW = -2, MIDDLE, HIGH = 10, TOP };
enum { COUNT = 5 };

int table[COUNT];

int weight(enum color c) {
    switch (c) {
    case RED: return 3;
    case GREEN: return 5;
    case BLUE: return 7;
    }
    return 0;
}

int main(void) {
    enum color c;
    enum level l;
    int i;
    out_i(RED); out_i(GREEN); out_i(BLUE);
    out_i(LOW); out_i(MIDDLE); out_i(HIGH); out_i(TOP);
    out_i(sizeof(table) / sizeof(table[0]));
    for (c = RED; c <= BLUE; c++)
        out_i(weight(c));
    l = HIGH;
    out_i(l + TOP * 2);
    l = LOW;
    out_i(l < MIDDLE);
    for (i = 0; i < COUNT; i++)
        table[i] = i * BLUE;
    out_i(table[COUNT - 1]);
    out_i(sizeof(enum color));
    return 0;
}
