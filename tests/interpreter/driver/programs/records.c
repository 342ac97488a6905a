/* Records: a small inventory kept in an array of structs, sorted by a
   hand-written quicksort through comparison functions, searched, saved to a
   file and read back byte by byte; tagged values in a union;
   an error path through goto. */
typedef struct {
    /* Room for 15 characters and the terminator. */
    char name[16];
    int count;
    long price; /* in cents */
} Item;

/* Negative, zero or positive as a sorts before, equal to or after b. quicksort tests just for a
   negative result. */
typedef int (*Compare)(const Item *a, const Item *b);

typedef struct {
    /* Names the union member stored last; print_tagged reads the one this selects. */
    int kind; /* 0 int, 1 double, 2 text */
    union {
        int i;
        double d;
        char text[12];
    } u;
} Tagged;

Item stock[12];
/* Both the number of items in use and the index add_item fills next, so it must stay within the 12
   elements of stock. */
int stock_count = 0;

void add_item(const char *name, int count, long price) {
    Item *item = &stock[stock_count++];
    /* strncpy writes no terminator when the name fills the limit, so the next line sets the last
       byte itself. */
    strncpy(item->name, name, sizeof(item->name) - 1);
    item->name[sizeof(item->name) - 1] = 0;
    item->count = count;
    item->price = price;
}

int by_name(const Item *a, const Item *b) { return strcmp(a->name, b->name); }
int by_value(const Item *a, const Item *b) {
    /* Orders by the value of the whole holding in cents, for example 500 nails at 3 make 1500.
       Equal values fall back to the name, which makes the order definite. */
    long va = a->price * a->count, vb = b->price * b->count;
    if (va != vb)
        return va < vb ? -1 : 1;
    return by_name(a, b);
}
/* Subtracting in reverse puts larger counts first; the difference has to fit an int. */
int by_count_desc(const Item *a, const Item *b) { return b->count - a->count; }

void swap_items(Item *a, Item *b) {
    Item t;
    memcpy(&t, a, sizeof(Item));
    memcpy(a, b, sizeof(Item));
    memcpy(b, &t, sizeof(Item));
}

/* Sorts items[low..high], both ends included, so an empty range is passed as high = low - 1. */
void quicksort(Item *items, int low, int high, Compare compare) {
    int i, last;
    if (low >= high)
        return;
    /* The middle item becomes the pivot and is parked at low, which divides already sorted input
       evenly. */
    swap_items(&items[low], &items[(low + high) / 2]);
    /* Items from low + 1 to last compare below the pivot; those after last, up to i, do not. */
    last = low;
    for (i = low + 1; i <= high; i++)
        if (compare(&items[i], &items[low]) < 0)
            swap_items(&items[++last], &items[i]);
    /* Puts the pivot between the two parts. It is in its final place and left out of both calls,
       so each range shrinks. */
    swap_items(&items[low], &items[last]);
    quicksort(items, low, last - 1, compare);
    quicksort(items, last + 1, high, compare);
}

/* A binary search, so stock must be sorted by name at this point. Returns the index, or -1 when
   low passes high, as it does at once for an empty stock. */
int find(const char *name) {
    int low = 0, high = stock_count - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        int c = strcmp(name, stock[middle].name);
        if (c == 0)
            return middle;
        if (c < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

void show(const char *title) {
    int i;
    /* Prices are in cents: 399 prints as 3.99, and %02ld keeps the zero of amounts such as 0.05. */
    printf("-- %s\n", title);
    for (i = 0; i < stock_count; i++)
        printf("%-10s %4d x %3ld.%02ld\n", stock[i].name, stock[i].count, stock[i].price / 100,
               stock[i].price % 100);
}

void print_tagged(const Tagged *t) {
    switch (t->kind) {
    case 0: printf("int %d\n", t->u.i); break;
    case 1: printf("double %.3f\n", t->u.d); break;
    case 2: printf("text [%s]\n", t->u.text); break;
    default: printf("unknown\n");
    }
}

/* Returns 0 on success and -1 on failure. close_and_fail runs on into failed, so a file that was
   opened is closed on both paths, while a failed fopen skips the close. */
int save(const char *name) {
    FILE *f = fopen(name, "w");
    int i;
    if (f == NULL)
        goto failed;
    for (i = 0; i < stock_count; i++)
        if (fprintf(f, "%s;%d;%ld\n", stock[i].name, stock[i].count, stock[i].price) < 0)
            goto close_and_fail;
    fclose(f);
    return 0;
close_and_fail:
    fclose(f);
failed:
    return -1;
}

int main(void) {
    const char *names[] = {"nails", "bolts", "washers", "screws", "hinges", "rivets", "brackets", "springs"};
    int counts[] = {500, 120, 800, 640, 24, 1000, 36, 90};
    long prices[] = {3, 45, 2, 5, 399, 1, 250, 75};
    Compare orders[3];
    const char *order_names[3];
    Tagged values[3];
    char buffer[64];
    char field[16];
    FILE *f;
    int i, c, lines, fields, at;
    long total;

    for (i = 0; i < 8; i++)
        add_item(names[i], counts[i], prices[i]);

    orders[0] = by_value;
    orders[1] = by_count_desc;
    /* The order by name comes last because find below depends on it. */
    orders[2] = by_name;
    order_names[0] = "by value";
    order_names[1] = "by count, most first";
    order_names[2] = "by name";
    for (i = 0; i < 3; i++) {
        quicksort(stock, 0, stock_count - 1, orders[i]);
        show(order_names[i]);
    }

    /* In name order screws stand at index 5; gears are not in stock, so that search gives -1. */
    at = find("screws");
    printf("screws at %d, gears at %d\n", at, find("gears"));
    /* Lowers screws from 640 to 600 before the total is taken, which then comes to 37826 cents,
       printed as 378.26. */
    stock[at].count -= 40;
    total = 0;
    for (i = 0; i < stock_count; i++)
        total += stock[i].price * stock[i].count;
    printf("stock value %ld.%02ld\n", total / 100, total % 100);

    /* Names: bounded copies, appends and comparisons. */
    strncpy(buffer, "bolt", sizeof(buffer));
    /* Appends at most two characters, "s ", and a terminator, giving "bolts " with a trailing
       blank. */
    strncat(buffer, "s and nuts", 2);
    printf("[%s] %d %d %d\n", buffer, strncmp(buffer, "bolts", 5) == 0, strncmp("abc", "abd", 2),
           strncmp("abc", "abd", 3) < 0);
    printf("memcmp %d %d\n", memcmp("abcd", "abce", 3) == 0, memcmp("abcd", "abce", 4) < 0);
    printf("atol %ld %ld %d\n", atol("123456789"), atol("  -42xyz"), atoi("+17"));

    values[0].kind = 0;
    values[0].u.i = -12345;
    values[1].kind = 1;
    values[1].u.d = 2.0 / 3.0;
    values[2].kind = 2;
    strcpy(values[2].u.text, "tagged");
    for (i = 0; i < 3; i++)
        print_tagged(&values[i]);
    /* The sizes include padding, so they depend on the platform: with double aligned to 8 bytes
       the 12-byte text makes a union of 16, with 4-byte alignment 12. */
    printf("union size %d, tagged size %d, item size %d\n", (int)sizeof(values[0].u), (int)sizeof(Tagged),
           (int)sizeof(Item));

    printf("save: %d\n", save("stock.txt"));
    f = fopen("missing.txt", "r");
    printf("missing file: %d\n", f == NULL);
    if (f != NULL)
        fclose(f);

    f = fopen("stock.txt", "r");
    lines = 0;
    fields = 0;
    i = 0;
    /* c is an int so that EOF stays distinct from each byte value. */
    while ((c = fgetc(f)) != EOF) {
        if (c == ';' || c == '\n') {
            /* A separator ends the field. fields % 3 is 0 for the name column, so this prints the
               names of the first three lines. */
            field[i] = 0;
            if (fields % 3 == 0 && lines < 3)
                printf("field [%s]\n", field);
            fields++;
            i = 0;
            if (c == '\n')
                lines++;
        } else if (i < 15) {
            /* Characters past the fifteenth are dropped, which leaves room for the terminator. */
            field[i++] = (char)c;
        }
    }
    printf("lines %d fields %d eof %d at %ld\n", lines, fields, feof(f) != 0, ftell(f));
    fclose(f);

    f = fopen("summary.txt", "w");
    for (i = 0; i < stock_count; i++) {
        fputc(stock[i].name[0], f);
        fputc(stock[i].count > 100 ? '+' : '-', f);
    }
    fputc('\n', f);
    fclose(f);
    /* The exit status is the item count, 8. */
    return stock_count;
}
