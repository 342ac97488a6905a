/* Text output: a formatted report with widths, flags and alignment. */
struct item {
    char name[16];
    int count;
    double price;
};

struct item stock[6];

/* name must fit 15 characters plus the terminator, since strcpy copies it whole. */
void set_item(int i, char *name, int count, double price) {
    strcpy(stock[i].name, name);
    stock[i].count = count;
    stock[i].price = price;
}

void rule(int width, char c) {
    int i;
    for (i = 0; i < width; i++)
        putchar(c);
    putchar('\n');
}

int main(void) {
    int i;
    double total = 0.0;
    char line[80];
    set_item(0, "apples", 12, 0.35);
    set_item(1, "bread", 3, 2.15);
    set_item(2, "cheese", 1, 7.8);
    set_item(3, "dates", 250, 0.021);
    set_item(4, "eggs", -6, 0.3);
    set_item(5, "flour", 0, 1.0);
    rule(44, '=');
    printf("%-10s|%6s|%9s|%12s\n", "item", "count", "price", "value");
    rule(44, '-');
    for (i = 0; i < 6; i++) {
        /* The count is converted to double first, so 250 at 0.021 gives 5.25, and the negative
           count of eggs lowers the total by 1.80. */
        double value = stock[i].count * stock[i].price;
        total = total + value;
        printf("%-10s|%6d|%9.3f|%12.2f\n", stock[i].name, stock[i].count, stock[i].price, value);
    }
    rule(44, '-');
    /* The empty texts are padded to the column widths and keep the total under the values. */
    printf("%-10s|%6s|%9s|%12.2f\n", "total", "", "", total);
    printf("[%+d] [%+d] [%d] [%05d] [%-5d] [%5s] [%.2s]\n", 7, -7, 42, -42, 3, "ab", "abcdef");
    printf("[%x] [%X] [%#x] [%o] [%#o] [%u] [%c%c]\n", 255, 48879, 255, 8, 8, 4000000000u, 'o', 'k');
    printf("[%10.4f] [%-10.1f] [%e] [%.3E] [%%]\n", 3.14159265, -2.5, 12345.678, 0.000123);
    /* Each * takes a width or precision from the arguments, ahead of the value: 6 and 12 print as
       12 in a field of 6, and 2 gives 0.33. */
    printf("[%*d] [%-*d] [%.*f]\n", 6, 12, 6, 12, 2, 1.0 / 3.0);
    printf("[%ld] [%lu] [%hd] [%li]\n", 2147483647L, 4294967295UL, 5, -2147483647L - 1);
    for (i = 0; i < 6; i++) {
        /* sprintf returns the length without the terminator, so "apples=12" gives 9. */
        int n = sprintf(line, "%s=%d", stock[i].name, stock[i].count);
        printf("%2d:%s:%d\n", i, line, n);
    }
    puts("done");
    return 0;
}
