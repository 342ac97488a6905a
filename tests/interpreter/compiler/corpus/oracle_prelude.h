/* Declarations of the recording functions for the gcc build of the corpus. */
void out_i(long v);
void out_u(unsigned long v);
void out_d(double v);
void out_c(char c);
void out_s(char *s);
