#define STEP(v) ((v) + 4)
x = STEP(x); y = __LINE__;
#undef STEP