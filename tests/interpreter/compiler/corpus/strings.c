/* Strings: literals, char arrays, escapes, hand-written string functions and
   a small formatter. */

int length(char *s) {
    int n;
    n = 0;
    while (s[n])
        n++;
    return n;
}

int compare(char *a, char *b) {
    /* Testing *a stops the loop at the end of equal strings. If b ends first, its terminator
       differs from *a and stops the loop as well. "apple" and "apply" part at 'e' - 'y', which is
       negative. */
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return *a - *b;
}

void copy(char *to, char *from) {
    int i;
    i = 0;
    /* The character is stored before it is tested, so the terminator is copied too and an empty
       source still ends the target. */
    do {
        to[i] = from[i];
    } while (from[i++]);
}

void append(char *to, char *from) {
    copy(to + length(to), from);
}

void reverse(char *s) {
    int i, j;
    char t;
    /* For an empty string j starts at -1, so nothing is swapped. */
    for (i = 0, j = length(s) - 1; i < j; i++, j--) {
        t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
}

void format_int(char *out, int v) {
    char digits[16];
    int n, negative;
    n = 0;
    negative = v < 0;
    if (negative)
        v = -v;
    /* Digits come out lowest first and are written back from the end of the array. Zero still
       passes once through the body and gives "0". */
    do {
        digits[n++] = '0' + v % 10;
        v /= 10;
    } while (v > 0);
    if (negative)
        *out++ = '-';
    while (n > 0)
        *out++ = digits[--n];
    *out = 0;
}

int count_char(char *s, char c) {
    int n;
    n = 0;
    for (; *s; s++)
        if (*s == c)
            n++;
    return n;
}

int main(void) {
    char buffer[64];
    char number[16];
    char *words;
    out_i(length("seven"));
    out_i(length(""));
    out_i(compare("apple", "apply") < 0);
    out_i(compare("same", "same"));
    out_i(compare("b", "a") > 0);
    copy(buffer, "game ");
    append(buffer, "script");
    out_s(buffer);
    reverse(buffer);
    out_s(buffer);
    format_int(number, -90210);
    out_s(number);
    format_int(number, 0);
    out_s(number);
    /* The octal and hex escapes stand for A and B. Each escape is one character, so the length is
       26. */
    words = "tab\there\nnew \"quoted\" \\ \101\x42";
    out_s(words);
    out_i(length(words));
    out_i(count_char("mississippi", 's'));
    out_i('\n');
    out_i('\'');
    out_i("abc"[1]);
    /* The array's size counts the terminator, so this is 5 where length would give 4. */
    out_i(sizeof("abcd"));
    return 0;
}
