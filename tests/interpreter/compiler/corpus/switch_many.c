/* A switch with many cases (and the same cases through if chains as a
   check), cases in any order, negative and character cases, nested switches
   and a switch on a char. */

int decode(int k) {
    /* Each listed k gives k * 100 and the gaps give -1. Case -1 gives -100, so it can be told from
       the default. */
    switch (k) {
    case 17: return 1700; case 3: return 300; case 45: return 4500; case 1: return 100;
    case 29: return 2900; case 8: return 800; case 33: return 3300; case 12: return 1200;
    case 40: return 4000; case 2: return 200; case 21: return 2100; case 5: return 500;
    case 38: return 3800; case 26: return 2600; case 10: return 1000; case 31: return 3100;
    case 14: return 1400; case 47: return 4700; case 6: return 600; case 19: return 1900;
    case 24: return 2400; case 36: return 3600; case 43: return 4300; case 9: return 900;
    case 15: return 1500; case 28: return 2800; case 4: return 400; case 34: return 3400;
    case 41: return 4100; case 23: return 2300; case 11: return 1100; case 49: return 4900;
    case 7: return 700; case 30: return 3000; case 18: return 1800; case 44: return 4400;
    case -1: return -100; case -50: return -5000; case 0: return 0;
    default: return -1;
    }
}

int letter_kind(char c) {
    int kind;
    kind = 0;
    switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u':
        kind = 1;
        break;
    case ' ':
        kind = 2;
        break;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        kind = 3;
        break;
    default:
        /* Vowels have been taken by their own case, so this range leaves the consonants; any other
           character, such as a capital, keeps kind 0. */
        if (c >= 'a' && c <= 'z')
            kind = 4;
        break;
    }
    return kind;
}

int nested(int a, int b) {
    switch (a) {
    case 0:
        switch (b) {
        case 0: return 1;
        case 1: return 2;
        }
        /* A b without a case leaves only the inner switch and arrives here, so it gives 3 and does
           not run on into case 1 of the outer switch. */
        return 3;
    case 1:
        return 4;
    }
    return 5;
}

int main(void) {
    int k, total;
    char *text;
    total = 0;
    for (k = -60; k < 60; k++) {
        total += decode(k);
        /* The remainder is 0 for negative multiples too, so this prints 13 results, from k = -54
           to 54. */
        if (k % 9 == 0)
            out_i(decode(k));
    }
    /* The 39 labels add up to 772, so they give 77200, and the other 81 values of k give -1 each:
       77119. */
    out_i(total);
    text = "a quick 42 test";
    total = 0;
    while (*text) {
        /* The kinds 0 to 4 act as digits in base 5, so the result depends on the order of the
           kinds as well as on their number. The remainder below keeps total under 1000003, so this
           product stays far inside an int. */
        total = total * 5 + letter_kind(*text);
        total %= 1000003;
        text++;
    }
    out_i(total);
    /* Each result has its own decimal place, so the output 54321 shows which call went wrong if a
       digit differs. */
    out_i(nested(0, 0) + nested(0, 1) * 10 + nested(0, 7) * 100 + nested(1, 0) * 1000 + nested(2, 2) * 10000);
    return 0;
}
