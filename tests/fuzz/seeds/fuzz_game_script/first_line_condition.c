#define OVER(v) ((v) > 3)
OVER(x);