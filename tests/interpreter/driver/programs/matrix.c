/* Matrices in two-dimensional arrays: products, Gaussian elimination with
   partial pivoting, and a structure that carries one. */
#define N 5

struct matrix {
    int rows;
    int columns;
    double cell[N][N];
};

void fill(struct matrix *m, int seed) {
    int i, j;
    m->rows = N;
    m->columns = N;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) {
            /* The new seed is in 0..100, so cells range from -5.0 to 5.0. From seed 3: (3 * 57 +
               13) % 101 is 83, giving 3.3 in the first cell. */
            seed = (seed * 57 + 13) % 101;
            m->cell[i][j] = (seed - 50) / 10.0;
        }
}

/* The loops run over N, not over the sizes carried in the structures, so both operands must be
   full N by N matrices as fill makes them. */
struct matrix multiply(struct matrix *a, struct matrix *b) {
    struct matrix c;
    int i, j, k;
    c.rows = a->rows;
    c.columns = b->columns;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) {
            double sum = 0.0;
            for (k = 0; k < N; k++)
                sum = sum + a->cell[i][k] * b->cell[k][j];
            c.cell[i][j] = sum;
        }
    return c;
}

double fabs_(double x) {
    return x < 0 ? -x : x;
}

/* m is passed by value, so the elimination below works on a copy and the caller's matrix keeps its
   cells; main prints a cell of a afterwards to show it. */
double determinant(struct matrix m) {
    double det = 1.0;
    int i, j, k;
    for (i = 0; i < N; i++) {
        /* The row with the largest absolute value in column i becomes the pivot, which keeps each
           factor within -1..1. */
        int pivot = i;
        for (j = i + 1; j < N; j++)
            if (fabs_(m.cell[j][i]) > fabs_(m.cell[pivot][i]))
                pivot = j;
        /* When even the largest candidate is zero, the matrix is singular. Returning here also
           keeps the division below from having a zero divisor. */
        if (m.cell[pivot][i] == 0.0)
            return 0.0;
        if (pivot != i) {
            for (k = 0; k < N; k++) {
                double t = m.cell[i][k];
                m.cell[i][k] = m.cell[pivot][k];
                m.cell[pivot][k] = t;
            }
            /* Swapping two rows flips the determinant's sign. */
            det = -det;
        }
        det = det * m.cell[i][i];
        for (j = i + 1; j < N; j++) {
            /* Computed before the inner loop, whose first step overwrites m.cell[j][i]. */
            double factor = m.cell[j][i] / m.cell[i][i];
            for (k = i; k < N; k++)
                m.cell[j][k] = m.cell[j][k] - factor * m.cell[i][k];
        }
    }
    return det;
}

void show(struct matrix *m) {
    int i, j;
    for (i = 0; i < m->rows; i++) {
        for (j = 0; j < m->columns; j++)
            printf("%9.3f", m->cell[i][j]);
        printf("\n");
    }
}

int main(void) {
    struct matrix a, b, c;
    int grid[4][6];
    int i, j, trace = 0;
    fill(&a, 3);
    fill(&b, 71);
    c = multiply(&a, &b);
    show(&c);
    printf("det a %.6f det b %.6f det ab %.6f\n", determinant(a), determinant(b), determinant(c));
    printf("a unchanged: %.1f\n", a.cell[0][0]);
    for (i = 0; i < 4; i++)
        for (j = 0; j < 6; j++)
            grid[i][j] = i * 10 + j;
    for (i = 0; i < 4; i++)
        trace = trace + grid[i][i];
    /* The diagonal 0 + 11 + 22 + 33 gives 66, the corner is 35 and the row sum is 20 + 25 = 45. */
    printf("trace %d corner %d row %d\n", trace, grid[3][5], grid[2][0] + grid[2][5]);
    return 0;
}
