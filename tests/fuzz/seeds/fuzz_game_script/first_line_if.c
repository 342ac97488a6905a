#if 1
x = 2;
#else
x = 3;
#endif
