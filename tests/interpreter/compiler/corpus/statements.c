/* Every statement kind: if/else, loops with break and continue, do-while,
   switch with fall-through and default anywhere, goto, early returns, and
   the comma and conditional operators in conditions. */

int sum_to(int n) {
    int i, s;
    s = 0;
    for (i = 1; i <= n; i++)
        s += i;
    return s;
}

int first_multiple(int start, int factor) {
    int i;
    /* The loop has no condition and ends only through the break; from 50 with factor 7 it stops at
       56. */
    for (i = start;; i++) {
        if (i % factor == 0)
            break;
    }
    return i;
}

int count_odd(int n) {
    int i, c;
    c = 0;
    i = 0;
    while (i < n) {
        /* The increment comes before the continue, so an even i still moves the loop on. For n =
           11 the odd values 1 to 11 count 6. */
        i++;
        if (i % 2 == 0)
            continue;
        c++;
    }
    return c;
}

int digits(int n) {
    int d;
    d = 0;
    /* The body runs before the test, so 0 counts as one digit. */
    do {
        d++;
        n /= 10;
    } while (n != 0);
    return d;
}

int do_break(int n) {
    int i;
    i = 0;
    do {
        /* i takes even values only. With n = 8 the break leaves at 8; with n = 7 it is not met,
           and the loop condition ends the run at 100. */
        if (i == n)
            break;
        i += 2;
    } while (i < 100);
    return i;
}

int classify(int k) {
    int r;
    r = 0;
    /* The default stands between the cases and falls into case 2. So 0 and 4 give 10 + 100 = 110,
       1 gives 111, 2 gives 100 and 3 gives -3. */
    switch (k) {
    case 1:
        r += 1;
    default:
        r += 10;
    case 2:
        r += 100;
        break;
    case 3:
        r = -3;
        break;
    }
    return r;
}

int grade(int score) {
    /* The limits are tested from the highest down, so each test needs only a lower bound: 75 fails
       at 90 and 80 and gives 2. */
    if (score >= 90)
        return 4;
    else if (score >= 80)
        return 3;
    else if (score >= 70)
        return 2;
    else if (score >= 60)
        return 1;
    return 0;
}

int find(int *values, int count, int wanted) {
    int i;
    for (i = 0; i < count; i++) {
        if (values[i] == wanted)
            goto found;
    }
    return -1;
/* The goto leaves the loop with i still at the match, so 21 gives index 3; a search that runs out
   returns -1 before the label. */
found:
    return i;
}

int nested(int n) {
    int i, j, total;
    total = 0;
    for (i = 0; i < n; i++) {
        for (j = 0; j < n; j++) {
            /* This break ends the inner loop only, and i goes on with its next value. */
            if (j > i)
                break;
            if ((i + j) % 3 == 0)
                continue;
            total += i * j;
        }
    }
    return total;
}

int countdown(int n) {
    int steps;
    steps = 0;
/* With n = 10 the jumps take n through 7, 4, 1 and -2, which makes 4 steps. */
again:
    if (n > 0) {
        n -= 3;
        steps++;
        goto again;
    }
    return steps;
}

int loop_with_comma(int n) {
    int i, j, s;
    s = 0;
    /* Both ends move inwards by one, so the gap shrinks by two: 10 + 8 + 6 + 4 + 2 = 30. */
    for (i = 0, j = n; i < j; i++, j--)
        s += j - i;
    return s;
}

void say(int v) {
    if (v < 0) {
        out_i(-1);
        return;
    }
    out_i(v);
}

int main(void) {
    int values[6];
    int k;
    values[0] = 5; values[1] = 8; values[2] = 13; values[3] = 21; values[4] = 34; values[5] = 55;
    out_i(sum_to(100));
    out_i(first_multiple(50, 7));
    out_i(count_odd(11));
    out_i(digits(0));
    out_i(digits(123456));
    out_i(do_break(8));
    out_i(do_break(7));
    for (k = 0; k < 5; k++)
        out_i(classify(k));
    for (k = 55; k <= 95; k += 10)
        out_i(grade(k));
    out_i(find(values, 6, 21));
    out_i(find(values, 6, 22));
    out_i(nested(10));
    out_i(countdown(10));
    out_i(loop_with_comma(10));
    say(-5);
    say(5);
    k = 3;
    out_i(k > 2 ? k * 2 : k - 2);
    out_i(k < 2 ? k * 2 : k - 2);
    /* && binds tighter than ||, so the first two tests form one operand, and it is true without k
       == 100. */
    if (k == 3 && sum_to(3) == 6 || k == 100)
        out_i(1);
    if (!(k == 3) || 0)
        out_i(0);
    else
        out_i(2);
    /* The test reads k before the decrement, so starting from 3 the body prints 2, 1 and 0. */
    while (k--)
        out_i(k);
    return 0;
}
