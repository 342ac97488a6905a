/* Arrays: global and local, one and two dimensions, arrays as parameters,
   sizeof of arrays (no decay), and arrays of chars. */

int grid[4][5];
double weights[6];
char names[3][8];

/* The row length must be in the parameter type, since rows[i] is found by stepping i * 5 ints; the
   number of rows is not known here, so count has to stay within the real array. */
void fill(int rows[][5], int count) {
    int i, j;
    for (i = 0; i < count; i++)
        for (j = 0; j < 5; j++)
            rows[i][j] = i * 10 + j;
}

/* Sums m[0][0] to m[3][3]; after fill these are 0, 11, 22 and 33, which makes 66. */
int trace(int m[4][5]) {
    int i, s;
    s = 0;
    for (i = 0; i < 4; i++)
        s += m[i][i];
    return s;
}

/* n must not be 0. The sum is a double, so the division keeps its fraction: 7.5 / 6 gives 1.25 for
   weights. */
double mean(double *v, int n) {
    double s;
    int i;
    s = 0;
    for (i = 0; i < n; i++)
        s += v[i];
    return s / n;
}

/* After pass i the largest i + 1 values sit at the end, so the inner loop stops earlier each time
   and a[j + 1] stays inside the array. */
void bubble(int a[], int n) {
    int i, j, t;
    for (i = 0; i < n - 1; i++)
        for (j = 0; j < n - 1 - i; j++)
            if (a[j] > a[j + 1]) {
                t = a[j];
                a[j] = a[j + 1];
                a[j + 1] = t;
            }
}

int main(void) {
    int local[10];
    int matrix[3][3];
    char word[6];
    int i, j;
    fill(grid, 4);
    out_i(trace(grid));
    out_i(grid[3][4]);
    out_i(grid[2][0] + grid[1][3]);
    for (i = 0; i < 6; i++)
        weights[i] = i * 0.5;
    out_d(mean(weights, 6));
    for (i = 0; i < 10; i++)
        local[i] = (i * 37) % 11;
    bubble(local, 10);
    for (i = 0; i < 10; i++)
        out_i(local[i]);
    for (i = 0; i < 3; i++)
        for (j = 0; j < 3; j++)
            matrix[i][j] = i == j;
    for (i = 0; i < 3; i++)
        out_i(matrix[i][0] + 2 * matrix[i][1] + 4 * matrix[i][2]);
    out_i(sizeof(local));
    out_i(sizeof(grid));
    out_i(sizeof(grid[0]));
    out_i(sizeof(matrix) / sizeof(matrix[0]));
    out_i(sizeof(weights));
    out_i(sizeof(names));
    word[0] = 'h'; word[1] = 'e'; word[2] = 'l'; word[3] = 'l'; word[4] = 'o'; word[5] = 0;
    out_s(word);
    for (i = 0; i < 3; i++) {
        names[i][0] = 'a' + i;
        names[i][1] = '0' + i;
        names[i][2] = 0;
    }
    out_s(names[1]);
    out_s(names[2]);
    out_i(names[0][0]);
    /* Both forms index by hand: the first is grid[2][3], or 23, and the second is grid[1][0], or
       10. */
    out_i(*(*(grid + 2) + 3));
    out_i(*grid[1]);
    return 0;
}
