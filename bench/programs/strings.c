/* Peer: strings.lua. Builds a text of 1,000 formatted pieces, 200 times,
   and sums its bytes. As in Lua, every piece is a string of its own, the
   pieces are held in a new array each round and joined into a new text
   (table.concat), and everything a round made is let go. */
char buffer[64];

int main(void) {
    int round, i, n, length, total, sum = 0;
    char **pieces;
    char *text;
    for (round = 0; round < 200; round++) {
        pieces = malloc(1000 * sizeof(char *));
        for (i = 0; i < 1000; i++) {
            length = sprintf(buffer, "item %d of round %d;", i, round);
            pieces[i] = malloc(length + 1);
            strcpy(pieces[i], buffer);
        }
        total = 0;
        for (i = 0; i < 1000; i++)
            total += strlen(pieces[i]);
        text = malloc(total + 1);
        n = 0;
        for (i = 0; i < 1000; i++) {
            strcpy(text + n, pieces[i]);
            n += strlen(pieces[i]);
        }
        for (i = 0; i < n; i++)
            sum += text[i];
        for (i = 0; i < 1000; i++)
            free(pieces[i]);
        free(pieces);
        free(text);
    }
    printf("%d\n", sum);
    return 0;
}
