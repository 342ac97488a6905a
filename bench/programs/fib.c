/* Peer: fib.lua, a local recursive function in Lua 5.4. */
int fib(int n) {
    if (n < 2)
        return n;
    return fib(n - 1) + fib(n - 2);
}

int main(void) {
    int round, sum = 0;
    for (round = 0; round < 20; round++)
        sum += fib(27);
    printf("%d\n", sum);
    return 0;
}
