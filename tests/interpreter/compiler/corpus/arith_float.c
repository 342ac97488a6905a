/* float and double: every arithmetic and comparison operator, conversions to
   and from the integer types, and compound assignment. The dialect computes
   float expressions in double precision, so float results are stored into a
   float variable after each single operation (where both agree exactly). */

void ops_double(double a, double b) {
    out_d(a + b); out_d(a - b); out_d(a * b);
    if (b != 0.0)
        out_d(a / b);
    out_i(a < b); out_i(a <= b); out_i(a == b); out_i(a != b); out_i(a > b); out_i(a >= b);
    out_i(a && b); out_i(a || b); out_i(!a); out_d(-a);
}

void ops_float(float a, float b) {
    float r;
    r = a + b; out_d(r);
    r = a - b; out_d(r);
    r = a * b; out_d(r);
    if (b != 0.0f) {
        r = a / b;
        out_d(r);
    }
    out_i(a < b); out_i(a == b); out_i(a >= b);
    r = -a; out_d(r);
}

void conversions(double d) {
    int i;
    long l;
    unsigned u;
    char c;
    short s;
    float f;
    i = d; out_i(i);
    l = d; out_i(l);
    f = d; out_d(f);
    c = i; out_i(c);
    s = i; out_i(s);
    if (d >= 0.0 && d < 4294967295.0) {
        u = d;
        out_u(u);
    }
    out_d(i);
    out_d((double)l * 2);
    out_d(i + 0.5);
    out_d(1 / 3.0 + i);
}

void compound(double d) {
    double x;
    float f;
    int i;
    x = d; x += 1.5; out_d(x);
    x = d; x -= 0.25; out_d(x);
    x = d; x *= -3; out_d(x);
    x = d; x /= 8; out_d(x);
    f = 2.5f; f += 1; out_d(f);
    f *= 3; out_d(f);
    if (d < 2e9) {
        i = 7; i += d; out_i(i);
    }
    i = 7; i *= 0.5; out_i(i);
    x = d; x++; out_d(x); x--; out_d(x);
    f = 1.5f; f++; out_d(f);
}

int main(void) {
    double values[7];
    int i, j;
    unsigned u;
    values[0] = 0.0; values[1] = 1.0; values[2] = -2.5; values[3] = 3.14159;
    values[4] = 1e10; values[5] = -7.25e-3; values[6] = 123456789.0;
    for (i = 0; i < 7; i++)
        for (j = 0; j < 7; j++)
            ops_double(values[i], values[j]);
    for (i = 0; i < 7; i++)
        for (j = 0; j < 7; j += 2)
            ops_float(values[i], values[j]);
    for (i = 0; i < 7; i++) {
        if (values[i] < 2e9) {
            conversions(values[i]);
            conversions(-values[i]);
        }
        compound(values[i]);
    }
    u = 4000000000u;
    out_d(u);
    out_d(u / 2.0);
    out_d(3 * 1.25);
    out_d(1.5e300 * 1e-300);
    out_d(0.1 + 0.2);
    out_d(2.0f);
    out_d(1.0 / 3);
    return 0;
}
