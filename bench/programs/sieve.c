/* Peer: sieve.lua, a table of booleans indexed from 2, made once and reused
   by every call like this static array. */
char flags[1000001];

int sieve(int n) {
    int i, j, count = 0;
    for (i = 2; i <= n; i++)
        flags[i] = 1;
    for (i = 2; i <= n; i++) {
        if (flags[i]) {
            count++;
            for (j = i + i; j <= n; j += i)
                flags[j] = 0;
        }
    }
    return count;
}

int main(void) {
    int round, count = 0;
    for (round = 0; round < 10; round++)
        count = sieve(1000000);
    printf("%d\n", count);
    return 0;
}
