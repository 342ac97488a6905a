/* Files: writing, reading back, seeking, appending and scanning. */
int write_numbers(char *name, int count) {
    FILE *f = fopen(name, "w");
    int i;
    if (f == NULL)
        return -1;
    for (i = 1; i <= count; i++)
        fprintf(f, "%d %d.%02d %s\n", i, i * i, i * 7 % 100, i % 2 ? "odd" : "even");
    fputs("end of numbers\n", f);
    fputc('!', f);
    fputc('\n', f);
    return fclose(f);
}

int main(void) {
    FILE *f;
    FILE *g;
    char line[64];
    char word[16];
    int a, total, lines, c, n;
    double d, sum;
    long size, position;
    int numbers[8];
    int back[8];

    printf("write: %d\n", write_numbers("numbers.txt", 9));

    f = fopen("numbers.txt", "r");
    lines = 0;
    while (fgets(line, sizeof(line), f) != NULL) {
        lines++;
        if (lines <= 3 || line[0] == 'e')
            printf("line %d: %s", lines, line);
    }
    printf("lines: %d eof: %d\n", lines, feof(f) != 0);
    fclose(f);

    f = fopen("numbers.txt", "r");
    total = 0;
    sum = 0.0;
    n = 0;
    while (fscanf(f, "%d %lf %15s", &a, &d, word) == 3) {
        total = total + a;
        sum = sum + d;
        n++;
    }
    printf("scanned %d records: total %d sum %.2f last word %s\n", n, total, sum, word);
    fclose(f);

    f = fopen("numbers.txt", "r");
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    fseek(f, -12, SEEK_END);
    position = ftell(f);
    c = fgetc(f);
    printf("size %ld, at %ld reads '%c'\n", size, position, c);
    fseek(f, 2, SEEK_SET);
    c = fgetc(f);
    printf("third byte '%c'\n", c);
    fclose(f);

    g = fopen("log.txt", "w");
    fprintf(g, "first\n");
    fclose(g);
    g = fopen("log.txt", "a");
    fprintf(g, "second %d\n", 2);
    fclose(g);
    g = fopen("log.txt", "r");
    while ((c = fgetc(g)) != EOF)
        putchar(c == '\n' ? '/' : c);
    putchar('\n');
    fclose(g);

    for (a = 0; a < 8; a++)
        numbers[a] = a * a * a - 20;
    f = fopen("binary.dat", "wb");
    printf("wrote %d items\n", (int)fwrite(numbers, sizeof(int), 8, f));
    fclose(f);
    f = fopen("binary.dat", "rb");
    n = (int)fread(back, sizeof(int), 8, f);
    printf("read %d items:", n);
    for (a = 0; a < n; a++)
        printf(" %d", back[a]);
    printf("\n");
    printf("more: %d\n", (int)fread(back, sizeof(int), 8, f));
    fclose(f);

    f = fopen("missing-file.txt", "r");
    printf("missing: %s\n", f == NULL ? "null" : "opened");
    return lines;
}
