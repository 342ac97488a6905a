/* The magnitude, for csmith's floating helpers (unused unless it writes
   floating code), written out so that neither compiler needs a library. */
#define fabsf(x) ((x) < 0 ? -(x) : (x))
#define fabs(x) ((x) < 0 ? -(x) : (x))
