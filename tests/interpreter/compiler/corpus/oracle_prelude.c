/* The recording functions of the corpus, as the gcc build prints them. */
#include <stdio.h>

void out_i(long v) { printf("%ld\n", v); }
void out_u(unsigned long v) { printf("%lu\n", v); }
void out_d(double v) { printf("%.17g\n", v); }
void out_c(char c) { putchar(c); }
void out_s(char *s) { printf("%s\n", s); }
