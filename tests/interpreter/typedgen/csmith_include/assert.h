/* Expands to nothing, so the argument of an assert is not evaluated. */
#define assert(x)
