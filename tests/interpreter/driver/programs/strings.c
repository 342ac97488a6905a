/* String processing: copying, joining, comparing, searching, tokenising,
   converting and scanning. */
void reverse(char *s) {
    /* The indices move inward and stop when they meet. For an empty text j is -1, so the loop does
       not run. */
    int i = 0, j = strlen(s) - 1;
    while (i < j) {
        char c = s[i];
        s[i] = s[j];
        s[j] = c;
        i++;
        j--;
    }
}

int is_palindrome(char *s) {
    /* Empty and one-character texts count as palindromes, since the loop is never entered; "abca"
       fails at b against c. */
    int i = 0, j = strlen(s) - 1;
    while (i < j)
        if (s[i++] != s[j--])
            return 0;
    return 1;
}

/* Reduces a comparison result to -1, 0 or 1, because C fixes just the sign of what strcmp returns. */
int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

/* c must not be 0: strchr would find the terminator and the next search would begin past the end. */
int count_char(char *s, int c) {
    int n = 0;
    char *p = strchr(s, c);
    while (p != NULL) {
        n++;
        p = strchr(p + 1, c);
    }
    return n;
}

int main(void) {
    char buffer[128];
    char other[64];
    char token[32];
    char *words[] = {"level", "rotor", "banana", "a", "", "abba", "abca"};
    char *line = "  alpha,beta,,gamma ,delta  ";
    int i, n, start, value;
    double real;
    long big;

    strcpy(buffer, "Hello");
    strcat(buffer, ", ");
    strcat(buffer, "world");
    strncat(buffer, "!!!!!", 2);
    printf("%s (%d)\n", buffer, (int)strlen(buffer));
    strncpy(other, buffer, 5);
    /* strncpy copied five characters of a longer text and so wrote no terminator. */
    other[5] = 0;
    printf("%s\n", other);
    reverse(buffer);
    printf("%s\n", buffer);

    for (i = 0; i < 7; i++)
        printf("%s:%d ", words[i], is_palindrome(words[i]));
    printf("\n");
    printf("%d %d %d %d %d\n", sign(strcmp("abc", "abd")), sign(strcmp("b", "a")), sign(strcmp("x", "x")),
           sign(strncmp("abcdef", "abcxyz", 3)), sign(strncmp("abcdef", "abcxyz", 4)));
    printf("a's in banana: %d\n", count_char("banana", 'a'));
    printf("found: %s\n", strchr("key=value", '='));

    n = 0;
    start = 0;
    /* There is no loop condition because the terminating 0 must still close the last token before
       the break. */
    for (i = 0;; i++) {
        if (line[i] == ',' || line[i] == 0) {
            /* Trims blanks from both ends of the range a..b, b excluded. The guards stop at a ==
               b, so the empty field between two commas becomes an empty token. */
            int a = start, b = i;
            while (a < b && line[a] == ' ')
                a++;
            while (b > a && line[b - 1] == ' ')
                b--;
            strncpy(token, line + a, b - a);
            token[b - a] = 0;
            printf("[%s]", token);
            n++;
            start = i + 1;
            if (line[i] == 0)
                break;
        }
    }
    printf(" %d tokens\n", n);

    printf("%d %d %d %d\n", atoi("1234"), atoi("  -56xyz"), atoi("junk"), atoi("+7"));
    printf("%ld %ld\n", atol("2147483647"), atol("-99"));
    printf("%.4f %.2f\n", atof("3.14159"), atof("-2.5e3"));
    /* %lf stores a double, and %31s leaves one of token's 32 bytes for the terminator. */
    n = sscanf("x=42 y=3.75 name=robot", "x=%d y=%lf name=%31s", &value, &real, token);
    printf("%d: %d %.2f %s\n", n, value, real, token);
    /* The third conversion fails at "thirty", so n is 2 and i keeps its value. */
    n = sscanf("10 20 thirty", "%d %ld %d", &value, &big, &i);
    printf("%d: %d %ld\n", n, value, big);
    n = sprintf(other, "%s-%04d-%c", "id", 77, 'z');
    printf("%s %d\n", other, n);
    for (i = 0; other[i] != 0; i++)
        if (other[i] >= 'a' && other[i] <= 'z')
            other[i] = (char)(other[i] - 32);
    puts(other);
    return 0;
}
