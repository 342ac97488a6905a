/* Peer: strings.lua, pieces made by string.format, joined by table.concat
   and summed through string.byte. Builds a text of 1,000 formatted pieces,
   200 times, and sums its bytes. */
char piece[64];
char text[32768];

int main(void) {
    int round, i, n, sum = 0;
    for (round = 0; round < 200; round++) {
        n = 0;
        for (i = 0; i < 1000; i++) {
            sprintf(piece, "item %d of round %d;", i, round);
            strcpy(text + n, piece);
            n += strlen(piece);
        }
        for (i = 0; i < n; i++)
            sum += text[i];
    }
    printf("%d\n", sum);
    return 0;
}
