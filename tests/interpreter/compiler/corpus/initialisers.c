/* Initialisers of every kind: file-scope scalars, arrays (sized, unsized,
   two-dimensional without inner braces, partly filled), char arrays from
   string literals, structs (nested, with arrays), unions (first member),
   pointers to globals and into arrays, static locals, and local scalars,
   arrays and structs inside functions. */

struct item {
    int id;
    char tag[4];
    double price;
};

struct pair {
    struct item first;
    struct item second;
};

union number {
    int whole;
    double real;
};

int counter = 42;
char letter = 'G';
short small = -1234;
unsigned big = 4000000000u;
long negative = -987654L;
float ratio = 0.75f;
double pi = 3.14159265358979;
/* The element count comes from the list, here six, and main's loop over primes relies on it. */
int primes[] = { 2, 3, 5, 7, 11, 13 };
/* The five elements without a value are zero. */
int partly[8] = { 1, 2, 3 };
/* The flat list fills row by row, so square[1][0] is 4 and square[0][2] is 3. */
int square[2][3] = { 1, 2, 3, 4, 5, 6 };
/* The inner braces close the row early, so braced[1][1] is 0 and 5 starts the next row. */
int braced[3][2] = { { 1, 2 }, { 3 }, { 5, 6 } };
/* The size includes the terminating zero, so it is 6. */
char greeting[] = "hello";
char padded[10] = "pad";
struct item single = { 7, "abc", 9.5 };
struct item shelf[] = { { 1, "one", 1.25 }, { 2, "two", 2.5 }, { 3, "sx", 0.0 } };
struct pair couple = { { 10, "x", 1.0 }, { 20, "y", 2.0 } };
union number number = { 77 };
int *first_prime = primes;
int *third_prime = &primes[2];
int *counter_address = &counter;
char *message = "static text";
int derived = 6 * 7 + 1;

/* Both statics keep their values between calls, so the results are 109, 209, 309, 403 and 507. The
   fourth call replaces the 9 in history[3], and the fifth wraps round to history[0]. */
int count_calls(void) {
    static int calls = 0;
    static int history[4] = { 9, 9, 9, 9 };
    history[calls % 4] = calls;
    calls++;
    return calls * 100 + history[0] + history[3];
}

/* The automatic variables are set up afresh on each call, so the writes to values and word near
   the end must not show in the second call. k = 1 returns 2.5 + 4.0 = 6.5. */
double local_values(int k) {
    int i = k * 2;
    double d = i + 0.5;
    char c = 'a' + k;
    int values[4] = { 4, 3, 2, 1 };
    int more[] = { 10, 20, 30 };
    char word[] = "local";
    struct item it = { 5, "it", 4.0 };
    struct point_pair { int a, b; } pp = { 3, 4 };
    out_i(i);
    out_i(c);
    out_i(values[k % 4]);
    out_i(more[2] + sizeof(more));
    out_s(word);
    out_i(sizeof(word));
    out_i(it.id);
    out_s(it.tag);
    out_i(pp.a * pp.b);
    values[0] = 100;
    word[0] = 'L';
    out_s(word);
    return d + it.price;
}

int main(void) {
    int i;
    out_i(counter); out_i(letter); out_i(small); out_u(big); out_i(negative);
    out_d(ratio); out_d(pi);
    out_i(sizeof(primes));
    for (i = 0; i < 6; i++)
        out_i(primes[i]);
    for (i = 0; i < 8; i++)
        out_i(partly[i]);
    out_i(square[1][0]);
    out_i(square[0][2]);
    /* Gives 3 + 0 + 600 = 603; a missing zero in braced[1][1] would show in the tens. */
    out_i(braced[1][0] + braced[1][1] * 10 + braced[2][1] * 100);
    out_s(greeting);
    out_i(sizeof(greeting));
    out_s(padded);
    out_i(padded[5]);
    out_i(single.id); out_s(single.tag); out_d(single.price);
    out_i(sizeof(shelf) / sizeof(shelf[0]));
    for (i = 0; i < 3; i++) {
        out_i(shelf[i].id);
        out_s(shelf[i].tag);
        out_d(shelf[i].price);
    }
    out_i(couple.second.id);
    out_s(couple.first.tag);
    out_i(number.whole);
    out_i(*first_prime);
    out_i(*third_prime);
    /* Indexing starts from the pointer's own position, so this is primes[3], or 7. */
    out_i(third_prime[1]);
    out_i(*counter_address);
    *counter_address = 43;
    /* Prints 43: the write through the pointer must reach the global itself. */
    out_i(counter);
    out_s(message);
    out_i(derived);
    out_i(count_calls());
    out_i(count_calls());
    out_i(count_calls());
    out_i(count_calls());
    out_i(count_calls());
    out_d(local_values(1));
    out_d(local_values(2));
    return 0;
}
